// The video options on their own: frame rates, sizes and the encoder choice
// against each container, and frame plans at fractional rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/output/frame_plan.h"
#include "host/system/host_error.h"
#include "host/cli/render_options.h"
#include "host/output/video/video_encoding.h"

// Decimals near an NTSC rate must become its exact fraction, so 23.976 and 23.98 both give
// 24000/1001, while 25.0 and 12.5 stay plain fractions.
TEST(FrameRateOption, TakesWholeFractionalAndNtscRates) {
    struct Case {
        const char* text;
        FrameRate rate;
    };
    const Case cases[] = {
        {"60", {60, 1}},           {"1", {1, 1}},
        {"240", {240, 1}},         {"30000/1001", {30000, 1001}},
        {"60000/2002", {30000, 1001}},  // reduced
        {"29.97", {30000, 1001}},  {"59.94", {60000, 1001}},
        {"23.976", {24000, 1001}}, {"23.98", {24000, 1001}},
        {"119.88", {120000, 1001}}, {"25.0", {25, 1}},
        {"12.5", {25, 2}},         {"48/2", {24, 1}},
        {"240000/1001", {240000, 1001}},
    };
    for (const Case& c : cases) {
        const FrameRate rate = ParseFrameRate(c.text);
        EXPECT_EQ(rate, c.rate) << c.text << " gave " << rate.Text();
    }
    // A whole rate prints without its denominator.
    EXPECT_EQ(ParseFrameRate("29.97").Text(), "30000/1001");
    EXPECT_EQ(ParseFrameRate("50").Text(), "50");
}

// The range is 1 to 240, so 0.5 and 240.5 fall just outside it. The rest are malformed: stray
// spaces, an exponent, a decimal comma, a missing side of the slash or of the point.
TEST(FrameRateOption, RefusesRatesOutOfRangeOrMalformed) {
    for (const char* bad : {"0", "241", "0.5", "240.5", "1/0", "0/1", "-5", "-30000/1001", "29.97.1", "abc", "",
                            " 60", "60 ", "1e2", "30000/", "/1001", "29,97", "9999999999", "1/2/3", ".5", "5."}) {
        try {
            ParseFrameRate(bad);
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const UsageError& error) {
            // The message must name the option, so that the user knows which argument to mend.
            EXPECT_NE(std::string(error.what()).find("--fps"), std::string::npos) << error.what();
        }
    }
}

TEST(FramePlan, FollowsFractionalRatesExactly) {
    // 1001 s of music at 29.97 fps is exactly 30000 frames.
    const FramePlan ntsc = PlanFrames(48000, int64_t{48000} * 1001, FrameRate(30000, 1001), 0, std::nullopt);
    EXPECT_EQ(ntsc.frameCount, 30000);
    // The end of the last frame falls on the last sample of the music, with nothing lost to
    // rounding.
    EXPECT_EQ(ntsc.EndSample(30000), int64_t{48000} * 1001);
    EXPECT_EQ(ntsc.SamplesFor(1), 1601);  // 1601.6 samples: the frame shows the time it starts at
    EXPECT_EQ(ntsc.SamplesFor(5), 8008);  // exact every five frames
    // Frame 30 starts at 30 * 1001 / 30000 = 1.001 s.
    EXPECT_EQ(ntsc.TimestampMs(30), 1001);
    EXPECT_EQ(ntsc.TimestampMs(30000), 1001000);
    EXPECT_EQ(FrameAt(ntsc, 1.001), 30);
    // 1.0009 s is 29.997 frames in, and a frame shows until the next one starts, so this rounds
    // down to 29.
    EXPECT_EQ(FrameAt(ntsc, 1.0009), 29);

    // An hour at 59.94 fps and 44.1 kHz: no drift at the end.
    const FramePlan hour = PlanFrames(44100, int64_t{44100} * 3600, FrameRate(60000, 1001), 0, std::nullopt);
    EXPECT_EQ(hour.frameCount, 215784);  // 3600 * 60000 / 1001, rounded down
    // 60000 frames at 60000/1001 last exactly 1001 s, a whole number of samples.
    EXPECT_EQ(hour.SamplesFor(60000), int64_t{44100} * 1001);

    // Two seconds at 12.5 frames per second.
    EXPECT_EQ(PlanFrames(48000, 48000 * 2, FrameRate(25, 2), 0, std::nullopt).frameCount, 25);
}

// The request's fields are, in order, codec, CRF, preset, tune and audio bit rate; an empty one
// takes the default. Extensions, codecs, presets and tunes are matched whatever their case, hence
// a.MKV, AV1 and Placebo. A nullopt CRF or null preset in a case means that the default chosen is
// not checked. The CRFs of 0, 51 and 63 sit on the limits of their codecs.
TEST(Encoding, FollowsTheContainerAndTakesEachCodecsOwnValues) {
    struct Case {
        const char* output;
        EncodingRequest request;
        const char* encoder;
        const char* muxer;
        const char* audio;
        std::optional<int> crf;
        const char* preset;
    };
    const Case cases[] = {
        {"a.mp4", {}, "libx264", "mp4", "aac", std::nullopt, nullptr},
        {"a.MKV", {}, "libx264", "matroska", "aac", std::nullopt, nullptr},
        {"a.mov", {"hevc", 28, "slow", "", ""}, "libx265", "mov", "aac", 28, "slow"},
        {"a.webm", {}, "libvpx-vp9", "webm", "libopus", std::nullopt, nullptr},
        {"a.webm", {"AV1", 50, "10", "", "96k"}, "libsvtav1", "webm", "libopus", 50, "10"},
        {"a.mp4", {"av1", 63, "", "", ""}, "libsvtav1", "mp4", "aac", 63, nullptr},
        {"a.mkv", {"vp9", 0, "8", "", ""}, "libvpx-vp9", "matroska", "aac", 0, "8"},
        {"a.mp4", {"h264", 0, "ultrafast", "none", ""}, "libx264", "mp4", "aac", 0, "ultrafast"},
        {"a.mp4", {"h264", 51, "Placebo", "Animation", ""}, "libx264", "mp4", "aac", 51, "placebo"},
    };
    for (const Case& c : cases) {
        const Encoding encoding = ChooseEncoding(c.request, c.output);
        EXPECT_EQ(encoding.encoder, c.encoder) << c.output << " " << c.request.codec;
        EXPECT_EQ(encoding.muxer, c.muxer) << c.output;
        EXPECT_EQ(encoding.audioEncoder, c.audio) << c.output;
        if (c.crf) {
            EXPECT_EQ(encoding.crf, *c.crf) << c.output;
        }
        if (c.preset) {
            EXPECT_EQ(encoding.preset, c.preset) << c.output;
        }
    }
    EXPECT_EQ(ChooseEncoding({"h264", 20, "", "Animation", ""}, "a.mp4").tune, "animation");
    // "none" is turned into an empty tune, which leaves -tune off the encoder's command line.
    EXPECT_EQ(ChooseEncoding({"h264", 20, "", "none", ""}, "a.mp4").tune, "");
    // A k suffix multiplies by 1000, not 1024; without it the number is bits per second as it
    // stands.
    EXPECT_EQ(ChooseEncoding({"", {}, "", "", "160k"}, "a.mp4").audioBitrate, 160000);
    EXPECT_EQ(ChooseEncoding({"", {}, "", "", "96000"}, "a.mp4").audioBitrate, 96000);
}

// Only the H.264 default brings encoder options of its own, and only as
// x264's; a preset named on the command line, even the default's, is the
// encoder's own.
TEST(Encoding, OnlyTheH264DefaultAddsEncoderOptions) {
    struct Case {
        const char* output;
        EncodingRequest request;
        bool options;
    };
    const Case cases[] = {
        {"a.mp4", {}, true},
        {"a.mp4", {"h264", 18, "", "animation", ""}, true},
        {"a.mp4", {"h264", {}, "ultrafast", "", ""}, false},
        {"a.mp4", {"h264", {}, "superfast", "", ""}, false},
        {"a.mov", {"hevc", {}, "", "", ""}, false},
        {"a.webm", {}, false},
        {"a.webm", {"av1", {}, "", "", ""}, false},
    };
    for (const Case& c : cases) {
        const Encoding encoding = ChooseEncoding(c.request, c.output);
        // ChooseEncoding copies the codec's default options only when the request's preset is
        // empty, so naming ultrafast drops them although it is the default's own name. A CRF or
        // tune of the user's leaves them in place.
        EXPECT_EQ(!encoding.encoderOptions.empty(), c.options) << c.output << " " << c.request.preset;
        // 120 is the keyframe interval, which has no bearing on these options.
        const std::vector<std::string> args = VideoEncoderArguments(encoding, 120);
        const auto named = std::find(args.begin(), args.end(), "-x264-params");
        // The argument must be there exactly when options are expected, so an HEVC, VP9 or AV1
        // command never carries x264's.
        ASSERT_EQ(named != args.end(), c.options) << c.output << " " << c.request.preset;
        if (c.options) {
            // Stops the test before the next line would read past the end of the arguments.
            ASSERT_NE(named + 1, args.end());
            EXPECT_EQ(*(named + 1), encoding.encoderOptions);
        }
    }
}

// ChooseEncoding throws at the first fault it meets, going from container to codec, CRF, preset,
// tune and audio bit rate, so each case holds a single bad value. Some values are bad only for
// their codec: CRF 0 suits vp9 but av1 starts at 1, and film is a tune of x264 but not of x265. Of
// the bit rates, 10k is under the least of 32k, 1000k over the most of 512k, and 99999999999k does
// not fit an int even before it is scaled.
TEST(Encoding, RefusesWhatTheCodecOrContainerCannotTake) {
    struct Case {
        const char* output;
        EncodingRequest request;
        const char* message;  // a piece of the expected message
    };
    const Case cases[] = {
        {"a.webm", {"hevc", {}, "", "", ""}, "holds vp9 or av1"},
        {"a.webm", {"h264", {}, "", "", ""}, "WebM"},
        {"a.mov", {"vp9", {}, "", "", ""}, "holds h264 or hevc"},
        {"a.mp4", {"mpeg2", {}, "", "", ""}, "--codec mpeg2: expected one of h264 hevc vp9 av1"},
        {"a.mp4", {"", 52, "", "", ""}, "--crf 52: h264 takes 0 (best) to 51"},
        {"a.mp4", {"", -1, "", "", ""}, "--crf -1"},
        {"a.webm", {"vp9", 64, "", "", ""}, "--crf 64: vp9 takes 0"},
        {"a.webm", {"av1", 0, "", "", ""}, "--crf 0: av1 takes 1"},
        {"a.mp4", {"", {}, "slowest", "", ""}, "--preset slowest: h264 takes ultrafast"},
        {"a.mp4", {"", {}, "5", "", ""}, "--preset 5"},
        {"a.webm", {"vp9", {}, "9", "", ""}, "--preset 9: vp9 takes 0 1 2"},
        {"a.webm", {"av1", {}, "medium", "", ""}, "--preset medium: av1"},
        {"a.mp4", {"", {}, "", "cartoon", ""}, "--tune cartoon"},
        {"a.mp4", {"hevc", {}, "", "film", ""}, "--tune film"},
        {"a.webm", {"", {}, "", "animation", ""}, "vp9 has no tunings"},
        {"a.mp4", {"", {}, "", "", "10k"}, "--audio-bitrate 10k"},
        {"a.mp4", {"", {}, "", "", "1000k"}, "--audio-bitrate 1000k"},
        {"a.mp4", {"", {}, "", "", "99999999999k"}, "--audio-bitrate"},
        {"a.mp4", {"", {}, "", "", "fast"}, "--audio-bitrate fast"},
        {"a.mp4", {"", {}, "", "", "k"}, "--audio-bitrate k"},
        {"a.avi", {}, "unknown video type"},
    };
    for (const Case& c : cases) {
        // Only a UsageError passes: any other exception leaves the try block and fails the test.
        try {
            ChooseEncoding(c.request, c.output);
            ADD_FAILURE() << c.output << ": accepted, expected \"" << c.message << "\"";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}
