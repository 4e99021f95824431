// The fades' gains: ramps that start black and silent and end so, whole in
// between, and leave a frame untouched where the gain is whole.
#include <gtest/gtest.h>

#include <vector>

#include "host/output/fade.h"

TEST(Fade, PictureGainsRampFromBlackAndBackToIt) {
    const Fade fade{4, 2, 10};  // 4 frames in, 2 out, of 10
    const int expected[10] = {0, 64, 128, 192, 256, 256, 256, 256, 128, 0};
    for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(PictureGain(fade, frame), expected[frame]) << "frame " << frame;
    const Fade none{0, 0, 10};
    EXPECT_FALSE(none.Any());
    for (int frame = 0; frame < 10; ++frame) EXPECT_EQ(PictureGain(none, frame), kWholeGain);
    const Fade overlapping{10, 10, 10};  // both over the whole clip: their product
    EXPECT_EQ(PictureGain(overlapping, 5), 5 * 4 * 256 / 100);
}

TEST(Fade, APictureIsScaledChannelByChannelWithItsAlphaKept) {
    std::vector<uint32_t> pixels = {0xff804020u, 0x00ffffffu, 0x12010203u};
    const std::vector<uint32_t> whole = pixels;
    ApplyPictureGain(pixels, kWholeGain);
    EXPECT_EQ(pixels, whole) << "a whole gain leaves the bytes as they are";
    ApplyPictureGain(pixels, 128);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xff402010u, 0x00808080u, 0x12010102u})) << "halved, rounded to nearest";
    ApplyPictureGain(pixels, 0);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xff000000u, 0x00000000u, 0x12000000u}));
}

TEST(Fade, SoundRampsSampleBySampleTimesTheLoudnessGain) {
    const Fade fade{4, 4, 12};
    std::vector<float> samples(2 * 12, 1.0f);
    ApplySoundGain(samples, 0, fade, 0.5f);
    const float expected[12] = {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f, 0.25f, 0.125f, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(samples[2 * i], expected[i]) << "left " << i;
        EXPECT_FLOAT_EQ(samples[2 * i + 1], expected[i]) << "right " << i;
    }
    // A stretch from the middle of the clip gets the gains of its place.
    std::vector<float> tail(2 * 4, 1.0f);
    ApplySoundGain(tail, 8, fade, 1.0f);
    EXPECT_FLOAT_EQ(tail[0], 0.75f);
    EXPECT_FLOAT_EQ(tail[6], 0.0f);
    std::vector<float> untouched = {0.3f, -0.7f};
    ApplySoundGain(untouched, 0, Fade{}, 1.0f);
    EXPECT_EQ(untouched, (std::vector<float>{0.3f, -0.7f}));
}
