// Music that only ffmpeg reads: the fixtures are made by ffmpeg from one
// WAV, a quiet tone with a click at a known time, so every decoder can be
// held against the same samples and the same frame times.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>

#include "host/system/child_process.h"
#include "host/music/ffmpeg_audio.h"
#include "host/output/frame_plan.h"
#include "host/system/host_error.h"
#include "host/music/music_file.h"
#include "host/spectrum/sample_window.h"
#include "host/spectrum/spectrum_analyser.h"
#include "host/system/tests/test_support.h"

namespace {

constexpr int kRate = 48000;  // Opus's only rate, so no format resamples
constexpr double kSeconds = 2.0;
constexpr double kClickSeconds = 1.2;
constexpr int kFps = 60;
// The tone alone leaves the upper bins near 0; the click lifts many of them
// far above.
constexpr int kClickBinsSum = 1000;

// A soft low tone, then from kClickSeconds a loud burst of high partials
// for 20 ms: it lights up bins the tone never reaches.
double ToneWithClick(double t, int channel) {
    double value = 0.05 * std::sin(2 * std::numbers::pi * 220 * t) * (channel == 0 ? 1.0 : 0.5);
    if (t >= kClickSeconds && t < kClickSeconds + 0.02) {
        for (double f : {3000.0, 5100.0, 7300.0}) value += 0.25 * std::sin(2 * std::numbers::pi * f * (t - kClickSeconds));
    }
    return value;
}

void RunFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    ChildProcess ffmpeg(args, {}, "these tests need the ffmpeg program");
    const ChildProcess::Result result = ffmpeg.Wait();
    if (result.exitCode != 0) throw std::runtime_error("ffmpeg failed: " + result.errorText);
}

std::vector<float> ReadAll(StereoSource& source) {
    std::vector<float> all(static_cast<size_t>(2 * source.FrameCount()));
    all.resize(static_cast<size_t>(2 * source.Read(all)));
    return all;
}

// The first frame of the plan whose spectrum shows the click: the sum of the
// upper half of the bins jumps there.
int64_t FirstFrameWithClick(StereoSource& source) {
    const FramePlan plan = PlanFrames(source.SampleRate(), source.FrameCount(), kFps, 0, std::nullopt);
    SampleWindow window(source);
    StereoSpectrum spectrum;
    for (int64_t frame = 0; frame < plan.frameCount; ++frame) {
        AudioFrame audio{};
        const int64_t end = plan.EndSample(frame);
        spectrum.Fill(window.Through(end), end, static_cast<uint32_t>(plan.TimestampMs(frame)), audio);
        int high = 0;
        for (int bin = 48; bin < kAnalyserBins; ++bin) high += audio.spectrum[0][bin];
        if (high > kClickBinsSum) return frame;
    }
    return -1;
}

std::string OpenError(const std::filesystem::path& path) {
    try {
        OpenMusic(path);
    } catch (const HostError& error) {
        return error.what();
    }
    return "(opened without error)";
}

// Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, not reflected,
// over the page with its checksum field zero.
uint32_t OggChecksum(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

void PutLittleEndian(std::string& bytes, size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint64_t GetLittleEndian(const std::string& bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// What some encoders write: after the page that ends the stream, more pages
// (each flagged as the end again) of one-byte silent packets, each a long
// block of 1024 frames, with granule positions that go on counting. Their
// header length (the last granule) promises them; libsndfile stops at the
// first end-of-stream page, ffmpeg decodes on to the last.
std::string WithSilentPagesPastTheEnd(std::string ogg, int pages) {
    const size_t last = ogg.rfind("OggS");
    uint64_t granule = GetLittleEndian(ogg, last + 6, 8);
    const uint64_t serial = GetLittleEndian(ogg, last + 14, 4);
    uint64_t sequence = GetLittleEndian(ogg, last + 18, 4);
    for (int i = 0; i < pages; ++i) {
        // Capture, version 0, end of stream; granule, serial, sequence,
        // checksum; one segment of one byte: an audio packet in the long
        // mode, both windows long, every channel's floor unused.
        std::string page("OggS\0\x04", 6);
        page.resize(27);
        PutLittleEndian(page, 6, granule += 1024, 8);
        PutLittleEndian(page, 14, serial, 4);
        PutLittleEndian(page, 18, ++sequence, 4);
        page[26] = 1;
        page += std::string("\x01\x0e", 2);
        PutLittleEndian(page, 22, OggChecksum(page), 4);
        ogg += page;
    }
    return ogg;
}

struct Fixture {
    const char* name;
    std::vector<std::string> codec;  // ffmpeg's output options
    bool lossless;
    bool onlyFfmpegReads;  // else libsndfile may read it first
};

const Fixture kFixtures[] = {
    // The formats libsndfile reads first, as encoders write them.
    {"tone.flac", {"-c:a", "flac"}, true, false},
    {"tone.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, false, false},
    {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, false, false},
    {"tone.m4a", {"-c:a", "aac", "-b:a", "128k"}, false, true},
    {"tone.opus", {"-c:a", "libopus", "-b:a", "96k"}, false, false},
    {"tone.webm", {"-c:a", "libopus", "-b:a", "96k"}, false, true},
    {"tone.mka", {"-c:a", "flac", "-sample_fmt", "s32"}, true, true},
    {"tone.mp4", {"-f", "lavfi", "-i", "color=c=black:s=32x32:r=10:d=2", "-map", "1:v", "-map", "0:a", "-c:v",
                  "libx264", "-c:a", "aac", "-shortest"}, false, true},
};

class FfmpegInputs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ScratchFolder;
        WriteAudio(*folder_ / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, 2, kSeconds, ToneWithClick);
        for (const Fixture& fixture : kFixtures) {
            std::vector<std::string> args = {"-i", (*folder_ / "tone.wav").string()};
            args.insert(args.end(), fixture.codec.begin(), fixture.codec.end());
            args.push_back((*folder_ / fixture.name).string());
            RunFfmpeg(args);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static ScratchFolder* folder_;
};

ScratchFolder* FfmpegInputs::folder_ = nullptr;

}  // namespace

TEST_F(FfmpegInputs, GiveTheSameSamplesAndFrameTimesAsTheWav) {
    const auto wav = OpenMusic(*folder_ / "tone.wav");
    const std::vector<float> original = ReadAll(*wav);
    const int64_t clickFrame = FirstFrameWithClick(*OpenMusic(*folder_ / "tone.wav"));
    ASSERT_EQ(clickFrame, static_cast<int64_t>(kClickSeconds * kFps) + 1)
        << "the wav shows the click in the first frame that ends after it begins";

    for (const Fixture& fixture : kFixtures) {
        const auto music = OpenMusic(*folder_ / fixture.name);
        if (fixture.onlyFfmpegReads) {
            EXPECT_NE(dynamic_cast<FfmpegAudio*>(music.get()), nullptr) << fixture.name;
        }
        ASSERT_EQ(music->SampleRate(), kRate) << fixture.name;
        // Lossy codecs pad the end to whole packets; the start is trimmed
        // away by the decoder, so the times line up.
        EXPECT_NEAR(static_cast<double>(music->FrameCount()) / kRate, kSeconds, 0.05) << fixture.name;
        const std::vector<float> decoded = ReadAll(*music);
        EXPECT_EQ(static_cast<int64_t>(decoded.size() / 2), music->FrameCount()) << fixture.name;
        if (fixture.lossless) {
            ASSERT_GE(decoded.size(), original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), decoded.begin())) << fixture.name;
        }
        // Where the click begins, to a sample's tolerance of the codec's smear.
        auto onset = [](const std::vector<float>& samples) {
            for (size_t i = 0; i < samples.size(); i += 2) {
                if (std::abs(samples[i]) > 0.3f) return static_cast<int64_t>(i / 2);
            }
            return int64_t{-1};
        };
        EXPECT_NEAR(onset(decoded), onset(original), kRate / 1000) << fixture.name << ": within a millisecond";
        EXPECT_EQ(FirstFrameWithClick(*OpenMusic(*folder_ / fixture.name)), clickFrame) << fixture.name;
    }
}

TEST_F(FfmpegInputs, AVorbisStreamThatGoesOnPastItsEndIsReadToTheLengthItPromises) {
    constexpr int kSilentPages = 6;
    const std::string ogg = ReadFile(*folder_ / "tone.ogg");
    std::ofstream(*folder_ / "long.ogg", std::ios::binary) << WithSilentPagesPastTheEnd(ogg, kSilentPages);
    const int64_t plain = OpenMusic(*folder_ / "tone.ogg")->FrameCount();
    try {
        AudioFile::Open(*folder_ / "long.ogg");
        ADD_FAILURE() << "libsndfile read the pages past the first end of stream: the fixture shows nothing";
    } catch (const ShorterThanItsHeader& shorter) {
        EXPECT_EQ(shorter.promise.frames, plain + kSilentPages * 1024) << "the header counts the silent pages";
    }
    const auto music = OpenMusic(*folder_ / "long.ogg");
    EXPECT_NE(dynamic_cast<FfmpegAudio*>(music.get()), nullptr) << "decoded by ffmpeg";
    EXPECT_EQ(music->FrameCount(), plain + kSilentPages * 1024);
    const std::vector<float> decoded = ReadAll(*music);
    ASSERT_EQ(static_cast<int64_t>(decoded.size() / 2), music->FrameCount());
    EXPECT_TRUE(std::all_of(decoded.end() - 2 * 1024 * (kSilentPages - 1), decoded.end(), [](float v) { return v == 0; }))
        << "the pages past the end are silence";
    const RunResult run = RunGridwhirl({"render", "-q", "long.ogg", "-o", "long.png", "--at", "1"}, folder_->Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(FfmpegInputs, AFileThatReallyEndsEarlyIsRefusedNamingTheTimeItEnds) {
    // A FLAC cut in half: libsndfile finds it short of its header, and so
    // does ffmpeg, which the refusal then quotes.
    const std::string flac = ReadFile(*folder_ / "tone.flac");
    std::ofstream(*folder_ / "half.flac", std::ios::binary).write(flac.data(), static_cast<std::streamsize>(flac.size() / 2));
    const std::string message = OpenError(*folder_ / "half.flac");
    EXPECT_NE(message.find("half.flac: truncated: it ends at 0.9"), std::string::npos) << message;
    EXPECT_NE(message.find("though its header promises 2.000 s"), std::string::npos) << message;
    const RunResult run = RunGridwhirl({"render", "-q", "half.flac", "-o", "half.mp4"}, folder_->Path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("truncated: it ends at"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(*folder_ / "half.mp4"));
}

TEST_F(FfmpegInputs, AFileCutAfterItOpenedFailsNamingTheTimeItEnded) {
    // Counted whole at open, then cut by someone else: a decoder that reads
    // from the start must not pad the missing end with silence.
    std::filesystem::copy_file(*folder_ / "tone.mka", *folder_ / "changing.mka",
                               std::filesystem::copy_options::overwrite_existing);
    const auto music = OpenMusic(*folder_ / "changing.mka");
    std::filesystem::resize_file(*folder_ / "changing.mka", std::filesystem::file_size(*folder_ / "tone.mka") / 2);
    music->SeekTo(0);
    try {
        ReadAll(*music);
        ADD_FAILURE() << "the cut went unnoticed";
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find("changing.mka: it ended at"), std::string::npos) << error.what();
    }
}

TEST_F(FfmpegInputs, SeekingGivesTheSamplesFromThatFrameOn) {
    // A lossless file through each decoder: after a seek, the frames read
    // are the ones at that place in the whole stream. libsndfile lands on
    // the frame; ffmpeg seeks by its packets' times, in milliseconds in a
    // Matroska file, and lands near it.
    WriteAudio(*folder_ / "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kRate, 2, kSeconds, ToneWithClick);
    struct Case {
        const char* name;
        int64_t slackFrames;
    };
    const Case cases[] = {{"tone.flac", 0}, {"tone.mka", kRate / 20}};
    constexpr int64_t kReadFrames = 200;
    for (const Case& c : cases) {
        const std::vector<float> whole = ReadAll(*OpenMusic(*folder_ / c.name));
        const auto music = OpenMusic(*folder_ / c.name);
        for (int64_t target : {int64_t{kRate}, int64_t{1234}, int64_t{0}, music->FrameCount() - 4 * kRate / 10}) {
            music->SeekTo(target);
            std::vector<float> got(2 * kReadFrames);
            ASSERT_EQ(music->Read(got), kReadFrames) << c.name << " at " << target;
            std::optional<int64_t> landed;
            for (int64_t at = std::max<int64_t>(0, target - c.slackFrames); at <= target + c.slackFrames && !landed; ++at) {
                if (std::equal(got.begin(), got.end(), whole.begin() + 2 * at)) landed = at;
            }
            EXPECT_TRUE(landed) << c.name << ": no stretch within " << c.slackFrames << " frames of " << target
                                << " matches";
        }
    }
}

TEST_F(FfmpegInputs, RefuseWhatFfmpegCannotReadEither) {
    std::ofstream(*folder_ / "words.m4a") << "not a song\n";
    RunFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x32:r=10:d=1", "-c:v", "libx264",
               (*folder_ / "silent-film.mp4").string()});
    const std::string m4a = ReadFile(*folder_ / "tone.m4a");
    std::ofstream(*folder_ / "cut.m4a", std::ios::binary).write(m4a.data(), static_cast<std::streamsize>(m4a.size() / 2));
    RunFfmpeg({"-i", (*folder_ / "tone.wav").string(), "-c:a", "flac", "-f", "matroska",
               (*folder_ / "whole.mka").string()});
    RunFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=4000:duration=1", (*folder_ / "low.m4a").string()});
    const std::string mka = ReadFile(*folder_ / "whole.mka");
    std::ofstream(*folder_ / "cut.mka", std::ios::binary).write(mka.data(), static_cast<std::streamsize>(mka.size() / 2));

    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"words.m4a", "not in an audio format libsndfile or ffmpeg reads"},
        {"silent-film.mp4", "it has no audio stream"},
        {"cut.m4a", "not in an audio format libsndfile or ffmpeg reads"},
        {"cut.mka", "truncated"},
        {"low.m4a", "unsupported sample rate 7350 Hz"},  // AAC's nearest rate to 4 kHz
    };
    for (const Case& c : cases) {
        const std::string message = OpenError(*folder_ / c.name);
        EXPECT_NE(message.find((*folder_ / c.name).string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find(" @ 0x"), std::string::npos) << "ffmpeg's internal names are left out: " << message;
    }
}

TEST_F(FfmpegInputs, NamesThatLookLikeOptionsOrAddressesAreFiles) {
    // Relative names as the user types them, from the folder they are in.
    for (const char* name : {"-i.m4a", "http:song.m4a", "pipe:0.m4a", "a b%d?.m4a"}) {
        std::filesystem::copy_file(*folder_ / "tone.m4a", *folder_ / name,
                                   std::filesystem::copy_options::overwrite_existing);
        const RunResult run =
            RunGridwhirl({"render", "-q", "--at", "1", "-o", "still.png", "--", name}, folder_->Path());
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE(std::filesystem::exists(*folder_ / "still.png")) << name;
        std::filesystem::remove(*folder_ / "still.png");
        std::filesystem::remove(*folder_ / name);
    }
}

TEST_F(FfmpegInputs, WithoutFfmpegTheMessageSaysWhatToInstall) {
    const RunResult run = RunGridwhirl({"render", "-q", "tone.m4a", "-o", "still.png"}, folder_->Path(),
                                       {"PATH=" + (*folder_ / "empty-path").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("apt-get install ffmpeg"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(*folder_ / "still.png"));
}

TEST_F(FfmpegInputs, UncountedDecodingGivesTheCountedSamplesOrThemResampled) {
    // Read in pieces that rarely meet the pipe's own, as a live stream reads.
    auto readInPieces = [](FfmpegAudio& audio) {
        std::vector<float> all;
        std::vector<float> piece(2 * 777);
        for (int64_t got; (got = audio.Read(piece)) > 0;) all.insert(all.end(), piece.begin(), piece.begin() + 2 * got);
        return all;
    };
    auto onset = [](const std::vector<float>& samples) {
        for (size_t i = 0; i < samples.size(); i += 2) {
            if (std::abs(samples[i]) > 0.3f) return static_cast<int64_t>(i / 2);
        }
        return int64_t{-1};
    };
    for (const char* name : {"tone.m4a", "tone.opus", "tone.mka"}) {
        const std::vector<float> counted = ReadAll(*FfmpegAudio::Open(*folder_ / name));
        const auto same = FfmpegAudio::OpenUncounted(*folder_ / name, kRate, "no ffmpeg");
        EXPECT_EQ(same->FrameCount(), -1) << name;
        EXPECT_EQ(same->SampleRate(), kRate) << name;
        EXPECT_TRUE(readInPieces(*same) == counted) << name << ": the samples of a counted decoder";
        EXPECT_EQ(same->Fault(), "") << name;

        constexpr int kOtherRate = 44100;
        const auto resampled = FfmpegAudio::OpenUncounted(*folder_ / name, kOtherRate, "no ffmpeg");
        EXPECT_EQ(resampled->SampleRate(), kOtherRate) << name;
        const std::vector<float> other = readInPieces(*resampled);
        EXPECT_NEAR(static_cast<double>(other.size() / 2) / kOtherRate, kSeconds, 0.05) << name;
        EXPECT_NEAR(onset(other), static_cast<int64_t>(kClickSeconds * kOtherRate), kOtherRate / 1000)
            << name << ": the click at its time";
        EXPECT_EQ(resampled->Fault(), "") << name;
    }
}

TEST_F(FfmpegInputs, AnUncountedDecoderThatFailsEndsWithItsReason) {
    std::ofstream(*folder_ / "prose.m4a") << "not a song either\n";
    const auto audio = FfmpegAudio::OpenUncounted(*folder_ / "prose.m4a", kRate, "no ffmpeg");
    std::vector<float> piece(2 * 1024);
    EXPECT_EQ(audio->Read(piece), 0);
    EXPECT_NE(audio->Fault(), "");
    EXPECT_EQ(audio->Read(piece), 0) << "and stays ended";

    // Without ffmpeg there is nothing to end: opening fails with the hint.
    const std::string path = std::getenv("PATH");
    setenv("PATH", (*folder_ / "empty-path").c_str(), 1);
    std::string message;
    try {
        FfmpegAudio::OpenUncounted(*folder_ / "tone.m4a", kRate, "the hint for a missing ffmpeg");
    } catch (const HostError& error) {
        message = error.what();
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(message, "the hint for a missing ffmpeg");
}
