/*
 * Works in two steps around the command line's parsing. AddPictureOptions binds plain values
 * straight to the request and keeps those that a preset or a check must weigh in a
 * PictureCommandLine. Once parsing is done, ApplyPictureOptions combines the two, letting what was
 * typed win over the --look preset, and then settles the layout and the frame size. Both objects
 * are bound by reference, so they must outlive the parse.
 */
#include "host/cli/picture_options.h"

#include "host/system/host_error.h"
#include "host/render/render.h"

void AddPictureOptions(CLI::App& command, RenderRequest& request, PictureCommandLine& line) {
    // get_option throws for an option that was not added, so a wrong order of set-up shows at
    // start-up instead of as a null pointer later.
    line.size = command.get_option("--size");
    line.spectrum = command.get_option("--spectrum");
    line.minDb = command.get_option("--min-db");
    line.maxDb = command.get_option("--max-db");
    ComposeOptions& compose = request.compose;
    command.add_option("--look", line.look,
                       "a preset: plain (the plug-in's frame as it is) or publish (log spectrum, fitted range, "
                       "supersampled lines with a glow: survives a video site's compression)")
        ->check(CLI::IsMember({"plain", "publish"}))
        ->capture_default_str();
    command.add_option("--supersample", line.supersample,
                       "draw the plug-in's frame at 2 times the size and filter it down: smooth, thicker lines")
        ->check(CLI::IsMember({1, 2}));
    auto* glow = command.add_flag("--glow", line.glow, "a soft bloom around the lines");
    command.add_flag("--no-glow", line.noGlow, "no glow, even with --look publish")->excludes(glow);
    line.rangeOption = command.add_option("--range", line.range,
                       "the spectrum's decibel range: fixed (--min-db/--max-db) or auto (fitted to the track "
                       "in a first pass)")
        ->check(CLI::IsMember({"fixed", "auto"}))
        ->capture_default_str();
    command.add_option("--layout", line.layout,
                       "place the landscape with title, artist and cover: full, cover, vertical (1080x1920) "
                       "or square (1080x1080)")
        ->check(CLI::IsMember({"full", "cover", "vertical", "square"}));
    auto* title = command.add_option("--title", compose.title, "the title drawn (default: the music's title tag)");
    auto* artist = command.add_option("--artist", compose.artist, "the artist drawn (default: the music's artist tag)");
    command.add_flag("--no-text", compose.noText, "draw no title or artist")->excludes(title)->excludes(artist);
    command.add_option("--cover", compose.cover,
                       "cover art, PNG or JPEG (default: the picture in the music file, if any)");
    command.add_option("--background", compose.background,
                       "a PNG or JPEG behind the landscape, scaled to fill and dimmed");
    command.add_flag("--no-preroll", line.noPreroll,
                     "with --start, begin the plug-in at --start itself (an empty grid) rather than running it "
                     "over the seconds before");
    command.add_option("--thumbnail", request.thumbnail, "also write a JPEG still of the output (.jpg)");
    command.add_option("--thumbnail-at", request.thumbnailAt,
                       "the media time of the thumbnail (default: a third of the way into the render)")
        ->check(CLI::NonNegativeNumber);
}

void ApplyPictureOptions(const PictureCommandLine& line, RenderRequest& request) {
    ComposeOptions& compose = request.compose;
    const bool publish = line.look == "publish";
    // The optional tells "not typed" from a typed 1, so --look publish --supersample 1 stays at 1.
    compose.supersample = line.supersample.value_or(publish ? kSupersampleFactor : 1);
    // Typing both glow flags is already refused while parsing, so --no-glow only has to cancel the
    // preset's glow.
    compose.glow = line.glow || (publish && !line.noGlow);
    request.preroll = !line.noPreroll;
    // Counts how often the options were typed rather than comparing values, so typing the default
    // value still counts as a choice.
    const bool rangeTyped = line.minDb->count() > 0 || line.maxDb->count() > 0;
    if (line.range == "auto" && rangeTyped) {
        throw UsageError("--range auto fits the decibel range itself; leave out --min-db and --max-db");
    }
    // The preset fits the range only when nothing typed speaks against it: publish with --min-db
    // -80, or with --range fixed, keeps the fixed range.
    request.fitRange = line.range == "auto" || (publish && !rangeTyped && line.rangeOption->count() == 0);
    if (publish && line.spectrum->count() == 0) request.analyser.scale = SpectrumScale::kLog;

    // The first match wins: a typed layout, then a title, artist or background, which imply the
    // full layout, then a cover alone. A title together with a cover therefore gives full, not
    // cover. With none of these the layout is left as it was.
    if (!line.layout.empty()) {
        compose.layout = ParseLayout(line.layout);
    } else if (compose.title || compose.artist || !compose.background.empty()) {
        compose.layout = LayoutName::kFull;
    } else if (!compose.cover.empty()) {
        compose.layout = LayoutName::kCover;
    }
    // Has to follow the choice above, since the size depends on the layout. A typed --size is
    // kept.
    if (compose.layout && line.size->count() == 0) DefaultFrameSize(*compose.layout, request.width, request.height);
    // The comparison is case sensitive and takes .jpg and .jpeg only, so a name ending in .JPG is
    // refused.
    if (!request.thumbnail.empty() && request.thumbnail.extension() != ".jpg" &&
        request.thumbnail.extension() != ".jpeg") {
        throw UsageError("--thumbnail " + request.thumbnail.string() + ": name a .jpg file");
    }
    if (request.thumbnailAt && request.thumbnail.empty()) throw UsageError("--thumbnail-at needs --thumbnail FILE.jpg");
}
