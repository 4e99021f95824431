// --size, as render, demo, play and live all parse it: the names, WxH in
// either orientation and case, the one set of limits, and the forms refused.
#include <gtest/gtest.h>

#include <string>

#include "host/output/frame_size.h"
#include "host/system/host_error.h"

namespace {

struct SizeCase {
    const char* text;
    int width, height;  // 0: refused
};

constexpr SizeCase kSizeCases[] = {
    // The names, in any case.
    {"720p", 1280, 720},
    {"1080p", 1920, 1080},
    {"1440p", 2560, 1440},
    {"4k", 3840, 2160},
    {"4K", 3840, 2160},
    {"2160p", 3840, 2160},
    {"vertical", 1080, 1920},
    {"VERTICAL", 1080, 1920},
    // WIDTHxHEIGHT, either orientation, either x.
    {"1280x720", 1280, 720},
    {"1280X720", 1280, 720},
    {"800x600", 800, 600},
    {"96x64", 96, 64},
    {"1080x1920", 1080, 1920},
    // The limits: 16 a side, 7680x4320 pixels in either orientation.
    {"16x16", 16, 16},
    {"7680x4320", 7680, 4320},
    {"4320x7680", 4320, 7680},
    {"7680x16", 7680, 16},
    {"15x16", 0, 0},
    {"16x15", 0, 0},
    {"15x600", 0, 0},
    {"0x0", 0, 0},
    {"7681x100", 0, 0},
    {"800x7681", 0, 0},
    {"7680x7680", 0, 0},        // each side allowed, too many pixels
    {"16384x16384", 0, 0},
    {"100000x100000", 0, 0},
    {"99999999999x600", 0, 0},  // overflows int
    {"-1280x720", 0, 0},
    // Not a size at all.
    {"8k", 0, 0},
    {"720", 0, 0},
    {"p720", 0, 0},
    {"hd", 0, 0},
    {"800", 0, 0},
    {"800by600", 0, 0},
    {"1280x", 0, 0},
    {"x720", 0, 0},
    {"1280x720x3", 0, 0},
    {"1280 x 720", 0, 0},
    {" 800x600", 0, 0},
    {"+800x600", 0, 0},
    {"800.5x600", 0, 0},
    {"", 0, 0},
};

TEST(FrameSize, OneParserForEveryCommand) {
    for (const SizeCase& c : kSizeCases) {
        if (c.width == 0) {
            try {
                ParseFrameSize(c.text);
                ADD_FAILURE() << "accepted \"" << c.text << "\"";
            } catch (const UsageError& error) {
                EXPECT_NE(std::string(error.what()).find("--size " + std::string(c.text) + ":"), std::string::npos)
                    << "the message quotes \"" << c.text << "\": " << error.what();
            }
            continue;
        }
        EXPECT_EQ(ParseFrameSize(c.text), (FrameSize{c.width, c.height})) << c.text;
    }
}

TEST(FrameSize, SaysWhichFormsItTakesOrWhichLimitsItKeeps) {
    struct MessageCase {
        const char* text;
        const char* message;
    };
    const MessageCase cases[] = {
        {"800by600", "--size 800by600: expected WIDTHxHEIGHT, such as 1280x720, or one of 720p, 1080p, 1440p, 4k, "
                     "2160p, vertical"},
        {"8k", "--size 8k: expected WIDTHxHEIGHT, such as 1280x720, or one of 720p, 1080p, 1440p, 4k, 2160p, "
               "vertical"},
        {"16384x16384", "--size 16384x16384: frames must be between 16x16 and 7680x4320 pixels"},
        {"15x600", "--size 15x600: frames must be between 16x16 and 7680x4320 pixels"},
    };
    for (const MessageCase& c : cases) {
        try {
            ParseFrameSize(c.text);
            ADD_FAILURE() << "accepted \"" << c.text << "\"";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
