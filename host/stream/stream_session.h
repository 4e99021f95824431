// gridwhirl stream: a playlist played in real time, its picture and sound
// pushed live to a server or written as HLS. Data flows, per frame:
//   playlist   the next track, decoded at 48 kHz (again from the first with --loop)
//   analysis   the spectrum of the samples that end at the frame's time
//   plug-in    VisRender into one buffer
//   pacing     the frame waits for its time on the clock, counted from the
//              stream's start, so the stream never runs ahead or drifts
//   encoder    one ffmpeg for the whole stream: frames on one pipe, sound on
//              a second; track changes do not reach it, so its
//              timestamps run on without a gap
// When a live server drops the connection the encoder is started again
// after a back-off (1, 2, 4 ... 30 s), the playlist going on where it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/output/frame_plan.h"
#include "host/spectrum/spectrum_analyser.h"
#include "host/stream/stream_target.h"

struct StreamRequest {
    std::vector<std::filesystem::path> tracks;  // in playing order
    bool loop = false;                          // the playlist again from its first track, until stopped
    StreamTarget target;
    HlsWindow window;
    int width = 1280;
    int height = 720;
    FrameRate fps{30};
    int videoKbps = 4500;   // constant bit rate, as live servers expect
    int audioKbps = 160;
    std::string preset = "veryfast";
    std::filesystem::path plugin;                    // empty: the default
    std::optional<std::filesystem::path> settings;   // else the user's settings file
    bool defaults = false;                           // the plug-in's defaults instead
    AnalyserOptions analyser;
    std::optional<std::filesystem::path> nowPlaying;  // a text file holding the current track's title
    int retries = 10;        // connection attempts in a row before giving up
    bool overwrite = false;  // an existing HLS playlist may be replaced
    bool quiet = false;
};

// Seconds between connection attempts: doubling from 1 up to 30.
double BackoffSeconds(int failedAttempts);

// The title a track is announced by: "Artist - Title" from its tags, else its name.
std::string NowPlayingTitle(const std::filesystem::path& track);

// Streams until the playlist ends (never with --loop), Ctrl-C or a
// connection that cannot be made again. Throws UsageError for what is
// wrong before any work, HostError when the stream cannot go on, and
// Interrupted once a stop request has ended the stream cleanly.
void RunStream(const StreamRequest& request);
