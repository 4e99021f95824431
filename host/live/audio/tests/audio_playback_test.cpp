// The player's sound path end to end, through SDL's disk driver, which
// plays in real time into a file: the music streamed through the reader's
// ring in order, across a seek, and held back for a negative offset.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/live/audio/audio_playback.h"

namespace {

constexpr int kRate = 8000;
constexpr int64_t kBufferFrames = 256;  // the device buffer at 8 kHz: the first power of two of 20 ms or more
constexpr float kScale = 1.0f / (1 << 17);  // frame numbers stay exact in a float

// Frame f of the music is (f + 1) / 2^17 on the left and its negative on the right.
class NumberedSource final : public SeekableSource {
public:
    explicit NumberedSource(int64_t frames) : frames_(frames) {}
    int SampleRate() const override { return kRate; }
    int64_t FrameCount() const override { return frames_; }
    int64_t Read(std::span<float> out) override {
        const int64_t count = std::min(static_cast<int64_t>(out.size() / 2), frames_ - position_);
        for (int64_t i = 0; i < count; ++i) {
            out[static_cast<size_t>(2 * i)] = static_cast<float>(position_ + i + 1) * kScale;
            out[static_cast<size_t>(2 * i + 1)] = -static_cast<float>(position_ + i + 1) * kScale;
        }
        position_ += count;
        return count;
    }
    void SeekTo(int64_t frame) override { position_ = frame; }

private:
    int64_t frames_;
    int64_t position_ = 0;
};

// The frame number a device frame carries, -1 for silence or a frame taken
// at a ramp's partial gain.
std::vector<int64_t> FrameNumbers(const std::filesystem::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<int64_t> numbers;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        const float number = frame[0] / kScale;
        const bool whole = number >= 1 && number == std::floor(number) && frame[1] == -frame[0];
        numbers.push_back(whole ? static_cast<int64_t>(number) - 1 : -1);
    }
    return numbers;
}

class AudioPlaybackThroughDisk : public ::testing::Test {
protected:
    void SetUp() override {
        raw_ = std::filesystem::temp_directory_path() /
               ("gridwhirl-playback-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
        ASSERT_EQ(SDL_Init(0), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        std::filesystem::remove(raw_);
    }
    static void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

    std::filesystem::path raw_;
};

}  // namespace

TEST_F(AudioPlaybackThroughDisk, StreamsTheFileInOrderAcrossASeek) {
    // Longer than the reader's ring, so a seek five seconds on lands
    // outside what it holds and it must restart there.
    {
        AudioPlayback playback(std::make_unique<NumberedSource>(60 * kRate), PlaybackOptions{});
        ASSERT_FALSE(playback.Silent());
        playback.Start();
        Wait(0.6);
        playback.SeekBy(5.0);
        Wait(0.6);
    }
    const std::vector<int64_t> numbers = FrameNumbers(raw_);
    // The music frames come in runs of consecutive numbers: one from the
    // start, one from five seconds after where the seek came.
    std::vector<std::pair<int64_t, int64_t>> runs;  // first number, length
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] < 0) continue;
        if (!runs.empty() && i > 0 && numbers[i - 1] >= 0 && numbers[i] == numbers[i - 1] + 1) {
            ++runs.back().second;
        } else {
            runs.emplace_back(numbers[i], 1);
        }
    }
    // A frame at a ramp's partial gain can pass for another whole number;
    // the music is in the long runs.
    std::erase_if(runs, [](const std::pair<int64_t, int64_t>& run) { return run.second < 16; });
    ASSERT_EQ(runs.size(), 2u) << "one run before the seek and one after";
    EXPECT_EQ(runs[0].first, 0) << "playback starts at the first frame";
    EXPECT_GT(runs[0].second, kRate * 4 / 10) << "about 0.6 s played before the seek";
    EXPECT_NEAR(static_cast<double>(runs[1].first), static_cast<double>(runs[0].second + 5 * kRate), kRate * 0.01)
        << "the seek lands five seconds on from where the sound was";
    EXPECT_GT(runs[1].second, kRate * 3 / 10) << "and plays on from there";
}

TEST_F(AudioPlaybackThroughDisk, ANegativeOffsetHoldsTheSoundBack) {
    // SDL writes whole buffers of silence until Start, so where the music
    // begins in the file is unknown, but its place within a buffer is not:
    // it begins on a buffer's edge, or the held-back frames after one.
    struct Case {
        double offsetMs;
        int64_t heldBackFrames;
    };
    // -12.6 ms is 100.8 frames at 8 kHz: the sound waits 101.
    const Case cases[] = {{0, 0}, {250, 0}, {-25, 200}, {-250, 2000}, {-12.6, 101}};
    for (const Case& c : cases) {
        {
            AudioPlayback playback(std::make_unique<NumberedSource>(10 * kRate), PlaybackOptions{c.offsetMs, false});
            playback.Start();
            Wait(0.5);
        }
        const std::vector<int64_t> numbers = FrameNumbers(raw_);
        const auto first = std::find(numbers.begin(), numbers.end(), 0);
        ASSERT_NE(first, numbers.end()) << c.offsetMs << " ms: the music never starts";
        const int64_t at = first - numbers.begin();
        EXPECT_EQ(at % kBufferFrames, c.heldBackFrames % kBufferFrames) << c.offsetMs << " ms";
        EXPECT_GE(at, c.heldBackFrames) << c.offsetMs << " ms";
        std::filesystem::remove(raw_);
    }
}

TEST_F(AudioPlaybackThroughDisk, HearsAheadForALaterPictureButNeverPastWhatWasMixed) {
    // A window that shows each picture a frame later asks for what will be
    // heard then; the frames must be the music's own, never silence past
    // what the device has been given.
    AudioPlayback playback(std::make_unique<NumberedSource>(10 * kRate), PlaybackOptions{});
    playback.Start();
    Wait(0.3);
    std::vector<float> out(2 * 64);
    const auto lastNumber = [&] { return static_cast<int64_t>(std::lround(out[out.size() - 2] / kScale)) - 1; };
    for (int round = 0; round < 5; ++round) {
        const int64_t now = playback.CopyHeard(out, 0);
        ASSERT_EQ(lastNumber(), now - 1) << "round " << round << ": the frames ending now";
        const int64_t frameLater = playback.CopyHeard(out, 0.010);  // 80 frames at 8 kHz
        EXPECT_EQ(lastNumber(), frameLater - 1) << "round " << round;
        EXPECT_NEAR(static_cast<double>(frameLater - now), 80.0, 8.0) << "round " << round;
        const int64_t farAhead = playback.CopyHeard(out, 10.0);
        EXPECT_EQ(lastNumber(), farAhead - 1) << "round " << round << ": music, not silence past the mix";
        EXPECT_GT(farAhead, frameLater) << "round " << round;
        EXPECT_LE(farAhead - now, 3 * kBufferFrames) << "round " << round << ": no further than the device has";
        Wait(0.05);
    }
}
