// A size target for a video (--max-size), turned into the bit rate its
// chunks are held to once the render's length is known. Data flows:
//   SizeBudget            the target and what the render holds: its length,
//                         frames, sound and cover
//   VideoBitrateForSize   the video's share of the bytes, as bits per second,
//                         after the sound's, the container's and a margin;
//                         UsageError naming the least size that can work
//   MinimumVideoBitrate   the least rate a frame size is encoded at (for
//                         --bitrate too)
#pragma once

#include <cstdint>
#include <string>

struct SizeBudget {
    int64_t maxBytes = 0;
    double seconds = 0;
    int64_t videoFrames = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    int audioBitrate = 0;  // bits per second
    int sampleRate = 0;
    int64_t coverBytes = 0;  // the cover picture copied from the music
};

int64_t MinimumVideoBitrate(int width, int height, double fps);

// option is the name the target came by (--max-size 100M), for the message.
int64_t VideoBitrateForSize(const SizeBudget& budget, const std::string& option);

// "12.3 MB", in the decimal units the options take.
std::string MegabytesText(int64_t bytes);
