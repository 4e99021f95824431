// The mixer between the decoded file and the sound device: plain playback,
// the gain ramps around a pause, a seek and the fade-out, and the end.
#include <gtest/gtest.h>

#include <vector>

#include "host/live/audio/music_buffer.h"
#include "host/live/audio/playback_mixer.h"

namespace {

constexpr int kRate = 1000;   // one frame a millisecond keeps the numbers readable
constexpr int kRamp = 4;

// Frames first.. of a file whose left sample is 1 + the frame number and
// right sample the negative.
std::vector<float> NumberedFrames(int64_t first, int64_t count) {
    std::vector<float> frames;
    for (int64_t i = first; i < first + count; ++i) {
        frames.push_back(static_cast<float>(i + 1));
        frames.push_back(-static_cast<float>(i + 1));
    }
    return frames;
}

// The whole numbered file, decoded.
MusicBuffer NumberedMusic(int frames) {
    MusicBuffer music(kRate, frames, frames);
    music.Append(NumberedFrames(0, frames));
    return music;
}

// The left channel of the next `frames` mixed frames.
std::vector<float> MixLeft(PlaybackMixer& mixer, int frames) {
    std::vector<float> out(static_cast<size_t>(2 * frames));
    mixer.Mix(out);
    std::vector<float> left;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(out[static_cast<size_t>(2 * i)], -out[static_cast<size_t>(2 * i + 1)]);
        left.push_back(out[static_cast<size_t>(2 * i)]);
    }
    return left;
}

TEST(PlaybackMixer, PlaysTheFileUnchangedThenSilence) {
    PlaybackMixer mixer(NumberedMusic(5), kRamp);
    EXPECT_EQ(MixLeft(mixer, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(mixer.ReachedEnd());
    EXPECT_EQ(MixLeft(mixer, 4), (std::vector<float>{4, 5, 0, 0}));
    EXPECT_TRUE(mixer.ReachedEnd());
    EXPECT_EQ(mixer.Position(), 5);
}

TEST(PlaybackMixer, PauseRampsDownHoldsThePlaceAndRampsUpFromThere) {
    PlaybackMixer mixer(NumberedMusic(100), kRamp);
    MixLeft(mixer, 10);  // frames 1..10 heard
    mixer.TogglePause();
    // Gain 4/4, 3/4, 2/4, 1/4 on frames 11..14, then nothing moves.
    EXPECT_EQ(MixLeft(mixer, 6), (std::vector<float>{11, 12 * 0.75f, 13 * 0.5f, 14 * 0.25f, 0, 0}));
    EXPECT_EQ(mixer.Position(), 14);
    EXPECT_EQ(MixLeft(mixer, 3), (std::vector<float>{0, 0, 0})) << "paused";
    EXPECT_EQ(mixer.Position(), 14) << "a paused player keeps its place";
    mixer.TogglePause();
    EXPECT_EQ(MixLeft(mixer, 6), (std::vector<float>{15 * 0.25f, 16 * 0.5f, 17 * 0.75f, 18, 19, 20}))
        << "resumes right after the last frame played, ramping up";
}

TEST(PlaybackMixer, SeekRampsDownJumpsAndRampsUp) {
    PlaybackMixer mixer(NumberedMusic(10000), kRamp);
    MixLeft(mixer, 10);
    mixer.SeekBy(5.0);  // 5000 frames on from frame 10
    EXPECT_EQ(mixer.Position(), 5010) << "the target shows at once";
    const std::vector<float> around = MixLeft(mixer, 8);
    EXPECT_EQ(around, (std::vector<float>{11, 12 * 0.75f, 13 * 0.5f, 14 * 0.25f,
                                          5011 * 0.25f, 5012 * 0.5f, 5013 * 0.75f, 5014}));
}

TEST(PlaybackMixer, SeeksStayWithinTheFileAndAddUp) {
    struct Case {
        const char* what;
        std::vector<double> seeks;
        int64_t position;
    };
    const Case cases[] = {
        {"back past the start", {-5.0}, 0},
        {"on past the end", {5.0, 5.0, 5.0}, 10000},
        {"two presses before the mixer ran", {5.0, 2.5}, 7510},
        {"on and back", {5.0, -5.0}, 10},
    };
    for (const Case& c : cases) {
        PlaybackMixer mixer(NumberedMusic(10000), kRamp);
        MixLeft(mixer, 10);
        for (double seconds : c.seeks) mixer.SeekBy(seconds);
        EXPECT_EQ(mixer.Position(), c.position) << c.what;
    }
}

TEST(PlaybackMixer, SeekToTheEndEndsThePlayback) {
    PlaybackMixer mixer(NumberedMusic(10000), kRamp);
    mixer.SeekBy(20.0);
    EXPECT_FALSE(mixer.ReachedEnd()) << "not before the jump has happened";
    MixLeft(mixer, 2 * kRamp);
    EXPECT_TRUE(mixer.ReachedEnd());
}

TEST(PlaybackMixer, APausedPlayerSeeksSilently) {
    PlaybackMixer mixer(NumberedMusic(10000), kRamp);
    mixer.TogglePause();
    MixLeft(mixer, kRamp);
    mixer.SeekBy(5.0);
    EXPECT_EQ(MixLeft(mixer, 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(mixer.Position(), 5000 + kRamp);
    EXPECT_TRUE(mixer.Paused());
}

TEST(PlaybackMixer, FadeOutEndsInSilence) {
    PlaybackMixer mixer(NumberedMusic(100), kRamp);
    MixLeft(mixer, 2);
    mixer.FadeOut();
    EXPECT_FALSE(mixer.FadedOut());
    EXPECT_EQ(MixLeft(mixer, 6), (std::vector<float>{3, 4 * 0.75f, 5 * 0.5f, 6 * 0.25f, 0, 0}));
    EXPECT_TRUE(mixer.FadedOut());
    mixer.TogglePause();  // a key pressed while closing changes nothing
    EXPECT_EQ(MixLeft(mixer, 3), (std::vector<float>{0, 0, 0}));
}

TEST(PlaybackMixer, WaitsSilentlyForFramesTheReaderHasNotDecodedYet) {
    // 10 frames decoded of 1000: they play, then the mixer ramps down on
    // nothing and holds its place until the reader catches up.
    PlaybackMixer mixer(MusicBuffer(kRate, 1000, 100), kRamp);
    mixer.Music().Append(NumberedFrames(0, 10));
    EXPECT_EQ(MixLeft(mixer, 12), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    EXPECT_EQ(MixLeft(mixer, 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(mixer.Position(), 10) << "nothing is skipped while waiting";
    EXPECT_FALSE(mixer.ReachedEnd());
    mixer.Music().Append(NumberedFrames(10, 10));
    EXPECT_EQ(MixLeft(mixer, 5), (std::vector<float>{11 * 0.25f, 12 * 0.5f, 13 * 0.75f, 14, 15}));

    // After a seek the old frames ramp down and the new place waits for the
    // reader to restart there.
    mixer.SeekBy(0.5);
    EXPECT_EQ(MixLeft(mixer, kRamp + 2), (std::vector<float>{16, 17 * 0.75f, 18 * 0.5f, 19 * 0.25f, 0, 0}));
    EXPECT_EQ(mixer.Position(), 515);
    mixer.Music().Restart(mixer.Position());
    mixer.Music().Append(NumberedFrames(515, 50));
    EXPECT_EQ(MixLeft(mixer, 2), (std::vector<float>{516 * 0.25f, 517 * 0.5f}));
}

}  // namespace
