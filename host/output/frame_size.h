// The size of the frames a command draws, as --size gives it to render,
// demo, play, live and stream alike:
//   FrameSize       width and height in pixels
//   ParseFrameSize  "WIDTHxHEIGHT" within the limits below, or a name: 720p ...
#pragma once

#include <string>

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

// Frames from 16x16 up to 7680x4320 pixels (or 4320x7680): beyond that no
// encoder or screen would take them, and the buffers alone would run to
// gigabytes.
inline constexpr int kMinFrameSide = 16;
inline constexpr int kMaxFrameSide = 7680;
inline constexpr long long kMaxFramePixels = 7680LL * 4320;

// An upper-case X, or a name in upper case, is taken too. Throws UsageError
// quoting the text and saying what was expected.
FrameSize ParseFrameSize(const std::string& text);
