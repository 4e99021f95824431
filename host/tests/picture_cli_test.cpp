// gridwhirl render with the picture options, as a user runs it: bad images
// and texts refused before any work, the layouts' frame sizes, the cover
// found in the music, a pre-roll that forms the landscape, the thumbnail.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/compose/compose.h"
#include "host/system/child_process.h"
#include "host/system/tests/test_support.h"

namespace {

// Runs ffmpeg to make a test's input; fails the test when it fails.
void Ffmpeg(const std::vector<std::string>& arguments) {
    // -nostdin keeps ffmpeg from reading the terminal of whoever runs the tests, and -y lets it
    // replace a file without asking, so it can't stop to wait for an answer.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess ffmpeg(argv, {}, "ffmpeg was not found");
    const ChildProcess::Result result = ffmpeg.Wait();
    // A failed ASSERT leaves only the function it stands in, and that function must return void.
    // The calling test notes the failure and goes on to its next line.
    ASSERT_EQ(result.exitCode, 0) << result.Reason();
}

Image ReadImage(const std::filesystem::path& path) { return LoadImageFile(path, "the test's output"); }

// The music is fixed as song.wav, so a test must write that file into the folder first. Tests that
// need another input, or two, call RunGridwhirl themselves.
RunResult Render(const ScratchFolder& folder, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"render", "song.wav", "-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunGridwhirl(arguments, folder.Path(), IsolatedEnvironment(folder));
}

}  // namespace

// The song is a valid one-second file, so a refusal can come only from the options under test.
TEST(PictureCli, BadImagesAndTextsAreRefusedBeforeAnyWorkWithNothingWritten) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    std::ofstream(folder / "notes.txt") << "not a picture\n";
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // Each message is a fragment looked for in the error output, not the whole text. The numbers
    // follow from the options: supersampling 7680x4320 by 2 gives 15360x8640, and 30 s lies past
    // the end of a 1 s song. The four escaped bytes after "Band" are the UTF-8 form of U+1F3B8.
    const Case cases[] = {
        {{"--cover", "missing.png"}, "--cover missing.png: no such file"},
        {{"--background", "notes.txt"}, "--background notes.txt: not a PNG or JPEG image"},
        {{"--title", std::string(10000, 'x')}, "--title: 10000 characters"},
        {{"--title", "שלום"}, "right-to-left text"},
        {{"--artist", "Band \xF0\x9F\x8E\xB8"}, "--artist holds U+1F3B8"},
        {{"--supersample", "2", "--size", "7680x4320"}, "would draw 15360x8640 frames"},
        {{"--range", "auto", "--max-db", "-20"}, "leave out --min-db and --max-db"},
        {{"--thumbnail", "still.png"}, "name a .jpg file"},
        {{"--thumbnail-at", "1"}, "--thumbnail-at needs --thumbnail"},
        {{"--thumbnail", "still.jpg", "--thumbnail-at", "30"}, "--thumbnail-at 30 s lies outside"},
        {{"--layout", "square", "--size", "40x20"}, "choose a larger --size"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = {"-o", "out.mp4"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult run = Render(folder, options);
        EXPECT_EQ(run.exitCode, kExitUsage) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The exact list is compared, hidden names included, so a temporary file left behind fails
        // the case just as a finished out.mp4 would. The cases share one folder, so such a file
        // would fail the later cases too.
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"notes.txt", "song.wav"})) << c.message;
    }
}

TEST(PictureCli, EachLayoutMakesItsOwnFrameSizeUnlessOneIsGiven) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    // The last row repeats the vertical layout with a size of its own, which must win over the
    // 1080x1920 of the row without one.
    const std::tuple<std::string, std::vector<std::string>, int, int> cases[] = {
        {"full", {}, 1280, 720},
        {"cover", {}, 1280, 720},
        {"vertical", {}, 1080, 1920},
        {"square", {}, 1080, 1080},
        {"vertical", {"--size", "720x1280"}, 720, 1280},
    };
    for (const auto& [layout, extra, width, height] : cases) {
        // Every case writes the same still.png, so -y is needed from the second case on; without
        // it the existing file would be refused.
        std::vector<std::string> options = {"-o", "still.png", "-y", "--at", "0.5", "--layout", layout,
                                            "--title", "Title", "--artist", "Artist"};
        options.insert(options.end(), extra.begin(), extra.end());
        const RunResult run = Render(folder, options);
        // This has to be an ASSERT: after a failed run, the still read below could be the one the
        // previous case wrote.
        ASSERT_EQ(run.exitCode, 0) << layout << ": " << run.err;
        const Image still = ReadImage(folder / "still.png");
        EXPECT_EQ(still.width, width) << layout;
        EXPECT_EQ(still.height, height) << layout;
    }
}

TEST(PictureCli, TheCoverEmbeddedInTheMusicIsDrawnAndAMusicWithoutOneLeavesItsPlaceEmpty) {
    ScratchFolder folder;
    WriteAudio(folder / "plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    Ffmpeg({"-f", "lavfi", "-i", "color=c=0xFF0000:s=64x64", "-frames:v", "1", (folder / "red.png").string()});
    // Both inputs are mapped so that the FLAC holds the sound and the picture. The attached_pic
    // disposition marks the picture as cover art rather than as a video track.
    Ffmpeg({"-i", (folder / "plain.wav").string(), "-i", (folder / "red.png").string(), "-map", "0", "-map", "1",
            "-c:a", "flac", "-c:v", "png", "-disposition:v", "attached_pic", "-metadata", "title=Song",
            (folder / "song.flac").string()});
    const RunResult run = RunGridwhirl({"render", "song.flac", "-o", "still.png", "--at", "0.5", "--layout", "cover", "-q"},
                                       folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image still = ReadImage(folder / "still.png");
    // The cover's place is computed from the size of the still, so the test holds no coordinates
    // that would break when the layout is changed.
    const PlacedLayout placed = PlaceLayout(LayoutName::kCover, still.width, still.height, true);
    // Pixels lie row by row: a cover at 100,60 of 200x200 in a 1280 wide frame has its centre in
    // row 160, column 200, at index 160 * 1280 + 200 = 205000. Red sits in bits 16 to 23, green
    // below it and blue lowest.
    const uint32_t centre = still.pixels[static_cast<size_t>(placed.cover.y + placed.cover.height / 2) * still.width +
                                         placed.cover.x + placed.cover.width / 2];
    // ffmpeg's colour source is YUV: its red comes back within a few steps.
    EXPECT_GE((centre >> 16) & 0xFF, 0xF0u) << std::hex << centre;
    EXPECT_LE(centre & 0xFFFF, 0x1010u) << std::hex << centre;

    // The same music without its picture: nothing in the cover's place, the
    // title alone.
    const RunResult bare = RunGridwhirl({"render", "plain.wav", "-o", "bare.png", "--at", "0.5", "--layout", "cover", "-q"},
                                        folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    const Image without = ReadImage(folder / "bare.png");
    // The place found for the first still serves here too, since both renders use the same layout
    // and default size. The mask drops the alpha byte, so opaque black counts as empty.
    EXPECT_EQ(without.pixels[static_cast<size_t>(placed.cover.y + placed.cover.height / 2) * without.width +
                             placed.cover.x + placed.cover.width / 2] & 0xFFFFFF, 0u);
}

TEST(PictureCli, APreRollShowsAtTheStartWhatARenderFromBeforeItShowsThere) {
    // 160 frames at 60 fps are 2 2/3 s: a render from 1/3 s reaches 3 s at
    // the very frame the pre-roll of a --start 3 render ends on.
    ScratchFolder folder;
    // Four seconds of music leave one second after the start at 3 s, which the clip at the end of
    // this test counts on.
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4.0, TestMusic);
    ASSERT_EQ(Render(folder, {"-o", "preroll.png", "--start", "3", "--size", "320x240"}).exitCode, 0);
    ASSERT_EQ(Render(folder, {"-o", "early.png", "--start", "0.33333333", "--at", "3", "--no-preroll", "--size",
                              "320x240"}).exitCode, 0);
    ASSERT_EQ(Render(folder, {"-o", "cold.png", "--start", "3", "--no-preroll", "--size", "320x240"}).exitCode, 0);
    EXPECT_EQ(ReadImage(folder / "preroll.png").pixels, ReadImage(folder / "early.png").pixels);
    // The cold render shows that the history matters: if earlier frames left no trace in the
    // picture, the equality above would hold even with no pre-roll at all.
    EXPECT_NE(ReadImage(folder / "preroll.png").pixels, ReadImage(folder / "cold.png").pixels);

    // A video with a pre-roll still has exactly its own frames.
    ASSERT_EQ(Render(folder, {"-o", "clip.mp4", "--start", "3", "--size", "320x240", "--fps", "30"}).exitCode, 0);
    // From 3 s to the end at 4 s is one second, so 30 frames at 30 fps; pre-roll frames written to
    // the file would raise the count.
    EXPECT_EQ(Probe(folder / "clip.mp4", "frames", "v:0"), "30");
}

TEST(PictureCli, AThumbnailIsAJpegOfTheComposedFrameBesideTheVideo) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const RunResult run = Render(folder, {"-o", "song.mp4", "--layout", "square", "--size", "320x320", "--title",
                                          "Thumb", "--thumbnail", "thumb.jpg", "--thumbnail-at", "1.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"song.mp4", "song.wav", "thumb.jpg"}));
    const Image thumbnail = ReadImage(folder / "thumb.jpg");
    EXPECT_EQ(thumbnail.width, 320);
    EXPECT_EQ(thumbnail.height, 320);
    // The frame at 1.5 s as a PNG is the same picture, up to JPEG's loss.
    ASSERT_EQ(Render(folder, {"-o", "still.png", "--layout", "square", "--size", "320x320", "--title", "Thumb", "--at",
                              "1.5"}).exitCode, 0);
    const Image still = ReadImage(folder / "still.png");
    double difference = 0;
    // One index serves both images, so they must be of equal size: each render asks for 320x320,
    // which is 102400 pixels.
    for (size_t i = 0; i < still.pixels.size(); ++i) {
        // Shifts of 0, 8 and 16 visit blue, green and red. Alpha is left out, as JPEG doesn't
        // store it.
        for (int shift = 0; shift <= 16; shift += 8) {
            // The casts come before the subtraction because unsigned values would wrap: 10 less 12
            // must give 2 after abs, not a number near four thousand million.
            difference += std::abs(static_cast<int>((still.pixels[i] >> shift) & 0xFF) -
                                   static_cast<int>((thumbnail.pixels[i] >> shift) & 0xFF));
        }
    }
    // The sum is divided by 3 * 102400 = 307200 channel values. A mean leaves room for larger
    // errors at the sharp edges of the title, while a different frame should move far more of the
    // picture.
    EXPECT_LT(difference / (3.0 * static_cast<double>(still.pixels.size())), 4.0) << "mean difference per channel";

    // Two tracks make two videos, and a single thumbnail name can't serve both.
    const RunResult album = RunGridwhirl({"render", "song.wav", "song.wav", "-o", "videos/", "--thumbnail", "t.jpg"},
                                         folder.Path(), IsolatedEnvironment(folder));
    EXPECT_EQ(album.exitCode, kExitUsage);
    EXPECT_NE(album.err.find("--thumbnail names one file"), std::string::npos) << album.err;

    // The first render left thumb.jpg in the folder and no -y is given, while other.mp4 is a new
    // name, so the thumbnail alone must cause the refusal.
    const RunResult again = Render(folder, {"-o", "other.mp4", "--thumbnail", "thumb.jpg"});
    EXPECT_EQ(again.exitCode, kExitUsage);
    EXPECT_NE(again.err.find("thumb.jpg already exists"), std::string::npos) << again.err;
}
