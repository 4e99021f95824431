// gridwhirl render (and demo): music in, a video or PNG frames out. Data flows:
//   RenderRequest   what the user asked for, options already range-checked
//   OutputName      the output's kind, folder and frame names, read once
//                   (host/render/output_name.h)
//   CheckBeforeRendering  everything that can be refused before the music opens
//   CheckOutputNames      every name the render will write, once its frames are known
//   RemoveLeftoversOfKilledRenders  what a render killed with -9 left in the output's folder
//   RenderToFile    audio -> plan -> settings -> plug-in -> pipeline -> file
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/compose/compose.h"
#include "host/music/audio_file.h"
#include "host/output/video/video_encoding.h"
#include "host/render/frame_pipeline.h"
#include "host/render/output_name.h"
#include "host/settings/settings_override.h"
#include "host/spectrum/spectrum_analyser.h"

// How the finished video is shaped for delivery, after the plug-in: fades,
// the sound's loudness, a size target or bit rate. All absent: today's render exactly.
struct DeliveryRequest {
    double fadeIn = 0;               // seconds from black and silence
    double fadeOut = 0;              // seconds to black and silence at the end
    std::optional<double> loudness;  // the sound's integrated loudness, LUFS; the spectrum keeps the music's own
    std::optional<int64_t> maxSize;       // bytes the whole video file may take
    std::string maxSizeText;              // as typed, for messages
    std::optional<int64_t> videoBitrate;  // bits per second of the video, instead of a constant quality
};

struct RenderRequest {
    std::filesystem::path input;      // the music file (a video's title and artist come from it); empty for built-in music
    std::filesystem::path output;
    int width = 1280;
    int height = 720;
    FrameRate fps{60};
    double start = 0;                 // seconds into the music
    std::optional<double> duration;   // seconds; to the end when absent
    std::optional<double> at;         // the time of a single PNG frame
    std::vector<Click> clicks;
    std::filesystem::path plugin;     // empty: the default beside the executable
    std::optional<std::filesystem::path> settings;  // else DefaultSettingsPath()
    bool defaults = false;                           // no settings file: the plug-in's defaults
    std::vector<SettingOverride> overrides;          // as typed; checked once the plug-in is known
    AnalyserOptions analyser;
    EncodingRequest encoding;
    DeliveryRequest delivery;
    bool overwrite = false;           // replace an existing output
    bool quiet = false;
    // The picture: what the host draws after the plug-in, and how the
    // plug-in's history is formed.
    ComposeOptions compose;
    bool fitRange = false;                     // the analyser's range fitted to the music first
    bool preroll = true;                       // the plug-in runs over the seconds before start
    std::filesystem::path thumbnail;           // a JPEG still written beside the output; empty: none
    std::optional<double> thumbnailAt;         // its media time; default: a third into the render
};

// Opens the music afresh, from its start; called once for the spectra and
// once more for a video's soundtrack.
using SourceOpener = std::function<std::unique_ptr<StereoSource>()>;

// Every check that needs no music: the options against the output's type,
// its folder, an existing output, the installed encoders. Throws UsageError
// or HostError; returns a video's encoding.
Encoding CheckBeforeRendering(const RenderRequest& request);

// Throws HostError when a name the render writes (every frame of a
// sequence) is a folder or one of the music files read (a hard or symbolic
// link to one included), whatever -y says; UsageError when one exists and
// -y was not given.
void CheckOutputNames(const RenderRequest& request, int64_t frameCount,
                      const std::vector<std::filesystem::path>& music);

// Removes what killed renders left in folder (RemoveLeftovers) and says
// so on standard error unless quiet.
void RemoveLeftoversOfKilledRenders(const std::filesystem::path& folder, bool quiet);

// Frames written so far, for a progress display shared by several renders.
using ProgressReport = std::function<void(int64_t framesWritten)>;

// Renders the request, with a progress bar of its own unless report is
// given. Throws UsageError for options that cannot work (before any work),
// HostError (nothing left behind) on any fault, and Interrupted after a
// Ctrl-C once the shortened output is closed.
void RenderToFile(const RenderRequest& request, const SourceOpener& openSource, const ProgressReport& report = {});
