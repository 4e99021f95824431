// Music files in: every listed format, any channel count, and the files that
// must be refused; the sliding window the analysers read from.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "host/music/audio_file.h"
#include "host/music/demo_music.h"
#include "host/system/host_error.h"
#include "host/spectrum/sample_window.h"
#include "host/system/tests/test_support.h"

namespace {

// Turns a refusal into its text. The text returned on success holds neither a path nor a reason,
// so a file that opens by mistake fails the caller's searches. Exceptions other than HostError
// pass through and fail the test.
std::string OpenError(const std::filesystem::path& path) {
    try {
        AudioFile::Open(path);
    } catch (const HostError& error) {
        return error.what();
    }
    return "(opened without error)";
}

// Left: channel 0 at 0.5, right: channel 1 at -0.25, others 0.9.
double ChannelLevel(double, int channel) { return channel == 0 ? 0.5 : channel == 1 ? -0.25 : 0.9; }

}  // namespace

TEST(AudioFile, ReadsEveryListedFormatToTheLastSample) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        int format;
        int rate;
    };
    // Opus encodes at just a few fixed rates, 48000 among them, so that case can't take an
    // arbitrary one.
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050},
        {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
    };
    for (const Case& c : cases) {
        WriteAudio(folder / c.name, c.format, c.rate, 2, 1.5, TestMusic);
        const auto file = AudioFile::Open(folder / c.name);
        EXPECT_EQ(file->SampleRate(), c.rate) << c.name;
        // Lossy codecs pad or trim a little at the ends; never by much.
        EXPECT_NEAR(static_cast<double>(file->FrameCount()) / c.rate, 1.5, 0.1) << c.name;
        // Room for 32 frames more than were counted: with an exact fit, a decoder holding more
        // than its count would be stopped by the buffer and the mismatch would not show.
        std::vector<float> all(static_cast<size_t>(2 * file->FrameCount() + 64));
        EXPECT_EQ(file->Read(all), file->FrameCount()) << c.name << ": the count is the number read";
    }
}

TEST(AudioFile, MonoFeedsBothChannelsAndExtraChannelsAreDropped) {
    ScratchFolder folder;
    // One channel must be copied to both sides. With four, channels 2 and 3 hold 0.9, so any
    // mixing of them into the first two would change the levels checked below.
    for (int channels : {1, 4}) {
        const auto path = folder / (std::to_string(channels) + "ch.wav");
        // Float samples store 0.5 and -0.25 exactly, and 0.1 s at 8000 Hz makes the 800 frames
        // expected below. The levels are constant, so checking the first frame is enough.
        WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, channels, 0.1, ChannelLevel);
        const DecodedAudio audio = DecodeAudioFile(path);
        ASSERT_EQ(audio.FrameCount(), 800);
        EXPECT_FLOAT_EQ(audio.interleaved[0], 0.5f);
        EXPECT_FLOAT_EQ(audio.interleaved[1], channels == 1 ? 0.5f : -0.25f) << channels << " channels";
    }
}

TEST(AudioFile, RefusesWhatIsNotReadableAudioWithAReason) {
    ScratchFolder folder;
    // The unnamed stream closes at the end of its statement, so each file made this way is
    // complete on disk before it is opened.
    std::ofstream(folder / "empty.wav");
    std::ofstream(folder / "notes.mp3") << "these are not the sounds you are looking for\n";
    WriteAudio(folder / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const std::string flac = ReadFile(folder / "whole.flac");
    // The front half keeps FLAC's header, which still states the length of the whole, so the
    // missing frames can be noticed.
    std::ofstream(folder / "cut.flac", std::ios::binary).write(flac.data(), static_cast<std::streamsize>(flac.size() / 2));
    WriteAudio(folder / "whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 2.0, TestMusic);
    const std::string mp3 = ReadFile(folder / "whole.mp3");
    std::ofstream(folder / "cut.mp3", std::ios::binary).write(mp3.data(), static_cast<std::streamsize>(mp3.size() / 2));
    // Zero seconds gives a valid header with no frames after it, a different refusal from the file
    // of zero bytes.
    WriteAudio(folder / "silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, TestMusic);
    // One hertz below 8000, a rate other tests here open, so this pins the lower limit exactly.
    WriteAudio(folder / "slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7999, 2, 0.5, TestMusic);

    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    // /dev/zero gives bytes without end, so it has to be refused for its kind, before anything
    // tries to read it through.
    const Case cases[] = {
        {folder / "missing.wav", "no such file"},
        {folder.Path(), "it is a directory"},
        {"/dev/zero", "not a regular file"},
        {folder / "empty.wav", "the file is empty"},
        {folder / "notes.mp3", "not in an audio format libsndfile reads"},
        {folder / "cut.flac", "truncated"},
        {folder / "cut.mp3", "truncated"},
        {folder / "silent.wav", "no samples"},
        {folder / "slow.wav", "unsupported sample rate 7999 Hz"},
    };
    for (const Case& c : cases) {
        const std::string message = OpenError(c.path);
        EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

TEST(AudioFile, AFileCutWhileItIsReadFailsNamingTheTimeItEnded) {
    // Counted whole at open, then cut to its first second (and a byte of the
    // next frame) by someone else while it streams: the rest must not come
    // out as silence.
    ScratchFolder folder;
    const auto path = folder / "song.wav";
    WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 3.0, TestMusic);
    const std::unique_ptr<AudioFile> file = AudioFile::Open(path);
    ASSERT_EQ(file->FrameCount(), 24000);
    constexpr uintmax_t kWavHeaderBytes = 44;
    // A frame is two 16-bit samples, 4 bytes, so the file keeps 44 + 32000 + 1 = 32045 bytes. The
    // odd byte is no whole frame and must not count: the end is still 8000 / 8000 = 1.000 s.
    std::filesystem::resize_file(path, kWavHeaderBytes + 8000 * 4 + 1);
    std::vector<float> all(2 * 24000);
    try {
        file->Read(all);
        ADD_FAILURE() << "the cut went unnoticed";
    } catch (const HostError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find("ended at 1.000 s, before the 3.000 s"), std::string::npos) << message;
    }
}

// libsndfile's VOX reader returns one frame more than an odd request.
// Reads of any size must still give exactly the counted frames and never
// write past a block (the sanitizer build of this test catches an overrun).
TEST(AudioFile, OddReadsOfAFussyDecoderGiveEveryFrameOnce) {
    ScratchFolder folder;
    std::string bytes;
    // 50 rounds of 64 values make 3200 bytes; at 4 bits a sample that is 6400 frames.
    for (int repeat = 0; repeat < 50; ++repeat)
        for (int value = 0; value < 64; ++value) bytes.push_back(static_cast<char>(value));
    std::ofstream(folder / "speech.vox", std::ios::binary) << bytes;
    const std::unique_ptr<AudioFile> audio = AudioFile::Open(folder / "speech.vox");
    EXPECT_EQ(audio->FrameCount(), 2 * 3200) << "two samples a byte";
    std::vector<float> whole(static_cast<size_t>(2 * audio->FrameCount()));
    // A second decoder reads the whole, which leaves the first one at its start for the reads in
    // pieces.
    ASSERT_EQ(AudioFile::Open(folder / "speech.vox")->Read(whole), audio->FrameCount());

    std::vector<float> pieces;
    // Seven frames make every request odd. 6400 is 914 * 7 + 2, so the last block is also a short
    // one, and just its first 2 * got floats are taken.
    std::vector<float> block(2 * 7);
    for (int64_t got; (got = audio->Read(block)) > 0;) pieces.insert(pieces.end(), block.begin(), block.begin() + 2 * got);
    EXPECT_EQ(pieces, whole);
}

TEST(SampleWindow, HoldsTheLastSamplesBeforeEachEnd) {
    // The demo music is a known sequence: compare the window with it.
    DemoMusic music;
    SampleWindow window(music);
    // 512 to 513 and 400000 to 400001 move the end by a single frame, the others by long jumps.
    for (int64_t end : {int64_t{100}, int64_t{512}, int64_t{513}, int64_t{48000}, int64_t{400000}, int64_t{400001}}) {
        const StereoSamples samples = window.Through(end);
        const int64_t last = samples.firstFrame + static_cast<int64_t>(samples.interleaved.size() / 2);
        ASSERT_EQ(last, end) << "the window ends where asked";
        // The window may start earlier than the analysers need, but not later. Near the start of
        // the music the bound is held at frame 0 instead of going negative.
        ASSERT_LE(samples.firstFrame, std::max<int64_t>(0, end - kAnalyserWindow));
        EXPECT_LE(samples.interleaved.size(), size_t{2} * (kAnalyserWindow + (1 << 16))) << "memory stays bounded";
        float left = 0, right = 0;
        // The end is exclusive: for end 100 the last pair of floats is frame 99.
        DemoMusic::SampleAt(end - 1, left, right);
        EXPECT_EQ(samples.interleaved[samples.interleaved.size() - 2], left);
        EXPECT_EQ(samples.interleaved.back(), right);
    }
    // Past the end of the music the window simply stops.
    const StereoSamples tail = window.Through(music.FrameCount() + 1000);
    EXPECT_EQ(tail.firstFrame + static_cast<int64_t>(tail.interleaved.size() / 2), music.FrameCount());
}

TEST(DemoMusic, IsTheSameEveryTimeAndHasQuietAndLoudPassages) {
    DemoMusic first, second;
    std::vector<float> a(2 * 4800), b(2 * 4800);
    double quiet = 0, loud = 0;
    // A block of 4800 frames counts as a tenth of a second, so blocks 10 to 19 are the quiet
    // stretch and 180 to 199 the loud one.
    for (int64_t block = 0; block < first.FrameCount() / 4800; ++block) {
        ASSERT_EQ(first.Read(a), 4800);
        ASSERT_EQ(second.Read(b), 4800);
        ASSERT_EQ(a, b) << "block " << block;
        double energy = 0;
        for (float s : a) energy += static_cast<double>(s) * s;
        const double seconds = block / 10.0;
        if (seconds >= 1 && seconds < 2) quiet = std::max(quiet, energy);
        if (seconds >= 18 && seconds < 20) loud = std::max(loud, energy);
        for (float s : a) ASSERT_LE(std::abs(s), 1.0f);
    }
    // Compares the loudest block of each stretch. Energy goes with the square of the level, so a
    // factor of 10 is about 3.2 times the amplitude.
    EXPECT_GT(loud, 10 * quiet) << "the loud passage is much louder than the intro";
    // The loop reads whole blocks, so this also requires the length to be a multiple of 4800:
    // leftover frames would be returned here.
    EXPECT_EQ(first.Read(a), 0);
}
