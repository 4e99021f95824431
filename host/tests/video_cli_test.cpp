// Videos as a user renders them: each container and codec, fractional frame
// rates, the chunked encoder's cut points and its bytes on any core count,
// and the encoder options refused before any work.
#include <gtest/gtest.h>

#include <sched.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/output/video/background_join.h"
#include "host/system/child_process.h"
#include "host/system/tests/test_support.h"

namespace {

// A small, quick render; extra options replace the size and rate.
std::vector<std::string> Render(const std::string& input, const std::string& output,
                                std::vector<std::string> extra = {}) {
    // The defaults go in only when the caller has not given that option, and `extra` follows them.
    // Render("a.wav", "b.mp4", {"--fps", "25"}) gives render a.wav -o b.mp4 -q --size 96x64 --fps
    // 25. The search matches whole arguments, so an option must be passed as a separate word, not
    // as --fps=25. Because `extra` is appended as it is, the album tests also use it to add
    // further music files.
    std::vector<std::string> args = {"render", input, "-o", output, "-q"};
    for (const char* option : {"--size", "--fps"}) {
        if (std::find(extra.begin(), extra.end(), option) == extra.end()) {
            args.insert(args.end(), {option, std::string(option) == "--size" ? "96x64" : "20"});
        }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The key frames' indices of a video's first stream.
std::vector<int> KeyFrames(const std::filesystem::path& video) {
    // Probe gives one line of flags per packet, in the order the file stores them. With B-frames
    // that is decoding order, not display order. At a chunk's cut the index still equals the frame
    // number, because the frames of the earlier chunks are stored before it.
    const std::string flags = Probe(video, "packet=flags", "v:0");
    std::vector<int> keys;
    std::istringstream lines(flags);
    int index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        if (line.find('K') != std::string::npos) keys.push_back(index);
    }
    return keys;
}

// Runs with this process (and so gridwhirl, which inherits it) on one core.
class OnOneCore {
public:
    // The affinity mask is inherited by a child process, so pinning here must come before the
    // render is started. The core is taken from the saved mask instead of being core 0, which a
    // container or a batch system may not allow this process to use.
    OnOneCore() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    // Restoring in the destructor also covers a test that leaves its scope early through a failed
    // ASSERT, so later tests get their cores back.
    ~OnOneCore() { sched_setaffinity(0, sizeof saved_, &saved_); }

private:
    // The mask from before the pinning, kept for the destructor.
    cpu_set_t saved_;
};

// Everything a program writes to its standard output.
std::string OutputOf(const std::vector<std::string>& argv) {
    ChildProcess program(argv, {}, argv.front(), ChildProcess::Output::kPiped);
    std::string bytes;
    uint8_t buffer[65536];
    // The pipe is drained to its end before Wait: a child blocked on writing to a full pipe would
    // never exit. The exit status is not looked at here, so callers judge the bytes themselves.
    for (size_t got; (got = program.ReadSome(buffer)) > 0;) bytes.append(reinterpret_cast<char*>(buffer), got);
    program.Wait();
    return bytes;
}

// When the sound first goes over `level`, in the file's own time line (as a
// player places it): its first decoded sample's time plus the samples before.
double SoundOnset(const std::filesystem::path& video, int sampleRate, float level) {
    // The first frame's time is the origin for the sample count below, so a container that starts
    // its sound later than 0 is measured as a player would place it.
    const std::vector<double> times = ProbeTimes(video, "frame", "a:0");
    if (times.empty()) throw std::runtime_error("no sound in " + video.string());
    // Mixing down to one channel makes one float equal one moment in time; with two interleaved
    // channels the index would run twice as fast. Resampling to the caller's rate lets the same
    // rate turn the index back into seconds.
    const std::string raw = OutputOf({"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-map", "0:a:0", "-ac", "1",
                                      "-ar", std::to_string(sampleRate), "-f", "f32le", "-"});
    // The bound leaves out an incomplete float at the end, and memcpy reads the value without
    // asking for aligned storage in the string.
    for (size_t i = 0; i + sizeof(float) <= raw.size(); i += sizeof(float)) {
        float value;
        std::memcpy(&value, raw.data() + i, sizeof value);
        // With a first time of 0.021 s, a hit at sample 48000 of a 48000 Hz decode gives 0.021 +
        // 1.0 = 1.021 s.
        if (std::abs(value) > level) return times.front() + static_cast<double>(i / sizeof(float)) / sampleRate;
    }
    throw std::runtime_error("the sound of " + video.string() + " never reaches the level");
}

// The time of the first picture from `after` on whose mean brightness jumps
// from the one before (the landscape drifting moves it far less).
double PictureReaction(const std::filesystem::path& video, int width, int height, double after) {
    // These times are paired by index with the decoded pictures below, so both must count the same
    // frames.
    const std::vector<double> times = ProbeTimes(video, "frame", "v:0");
    // Every frame once, as the file has it (ffmpeg would otherwise even out
    // Matroska's millisecond times by repeating or dropping frames).
    const std::string grey = OutputOf({"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-map", "0:v:0",
                                       "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    // One byte per pixel and one picture per time: 160x96 takes 15360 bytes a frame. Any other
    // total means a failed or partial decode, or pictures that no longer match their times, and
    // the loop below relies on this size to stay inside the buffer.
    if (grey.size() != times.size() * frameBytes) throw std::runtime_error("cannot decode " + video.string());
    // Negative stands for "no frame before this one", which no mean of bytes can be, so the first
    // frame never counts as a jump.
    double previous = -1;
    for (size_t frame = 0; frame < times.size(); ++frame) {
        double sum = 0;
        // The cast matters where char is signed: a pixel of 200 would otherwise be added as -56.
        for (size_t i = 0; i < frameBytes; ++i) sum += static_cast<uint8_t>(grey[frame * frameBytes + i]);
        const double mean = sum / static_cast<double>(frameBytes);
        if (times[frame] >= after && previous >= 0 && std::abs(mean - previous) > 0.5) return times[frame];
        // Updated for frames before `after` too, so the first frame that may count is compared
        // with its real neighbour.
        previous = mean;
    }
    throw std::runtime_error("no picture of " + video.string() + " reacts");
}

}  // namespace

// One second of sound at the default 20 fps must give exactly 20 frames in every case. The
// expected stream text also fixes the order, picture before sound.
TEST(VideoCli, EachContainerGetsItsCodecsAndSound) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    struct Case {
        const char* output;
        std::vector<std::string> options;
        const char* streams;  // ffprobe's codec names and types
    };
    const Case cases[] = {
        {"plain.mp4", {}, "h264\nvideo\naac\naudio"},
        {"film.mkv", {"--crf", "40", "--tune", "none"}, "h264\nvideo\naac\naudio"},
        {"apple.mov", {"--codec", "hevc", "--preset", "ultrafast"}, "hevc\nvideo\naac\naudio"},
        {"web.webm", {"--preset", "8", "--audio-bitrate", "64k"}, "vp9\nvideo\nopus\naudio"},
        {"new.webm", {"--codec", "av1", "--preset", "12"}, "av1\nvideo\nopus\naudio"},
    };
    for (const Case& c : cases) {
        const RunResult run =
            RunGridwhirl(Render("song.wav", c.output, c.options), folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << c.output << ": " << run.err;
        EXPECT_EQ(Probe(folder / c.output, "stream=codec_name,codec_type"), c.streams) << c.output;
        EXPECT_EQ(Probe(folder / c.output, "frames", "v:0"), "20") << c.output;
    }
    // Apple's players take HEVC in MOV and MP4 under the tag hvc1 and not under hev1, so the codec
    // name alone would not show that the file plays there.
    EXPECT_EQ(Probe(folder / "apple.mov", "stream=codec_tag_string", "v:0"), "hvc1");
    EXPECT_EQ(Probe(folder / "web.webm", "stream=sample_rate", "a:0"), "48000") << "Opus is resampled to 48 kHz";
    // The options reach the encoder: a higher CRF gives a smaller file.
    EXPECT_LT(std::filesystem::file_size(folder / "film.mkv"), std::filesystem::file_size(folder / "plain.mp4"));
}

// The H.264 default adds x264 options of its own to its preset (B-frames
// among them); a preset asked for by name runs as x264 defines it, and so
// does the default under a bit rate, which must still reach the encoder.
// AAC's first 1024 samples are the encoder's priming. MP4 and MOV skip them
// with an edit list; Matroska cannot store the negative time that would
// need, so its writer moves every stream 21 ms later, the pictures with the
// sound. What a player shows must still line up: a burst of sound and the
// first picture drawn from it keep the same distance in every container,
// less than one frame.
TEST(VideoCli, PictureAndSoundKeepTheirDistanceInEveryContainer) {
    constexpr int kRate = 48000;
    constexpr double kBurst = 1.0;
    constexpr int kWidth = 160, kHeight = 96, kFps = 30;
    ScratchFolder folder;
    // A 1 kHz tone of amplitude 0.8 from 1.0 s to 1.2 s, with silence on both sides. Nothing but
    // its start can take the sound over the level searched for or make the picture jump.
    WriteAudio(folder / "burst.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, 3, [&](double t, int) {
        return t >= kBurst && t < kBurst + 0.2 ? 0.8 * std::sin(2 * std::numbers::pi * 1000 * t) : 0.0;
    });
    // Set by the first name in the list and compared by the others, so burst.mp4 must stay first.
    double mp4Distance = 0;
    for (const char* name : {"burst.mp4", "burst.mov", "burst.mkv", "burst.webm"}) {
        const RunResult result = RunGridwhirl(
            Render("burst.wav", name, {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--fps",
                                       std::to_string(kFps)}),
            folder.Path());
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
        // The level of 0.1 is passed almost at once: the second sample of the tone is already 0.8
        // * sin(2 * pi * 1000 / 48000), about 0.104. The onset found is therefore well within the
        // millisecond allowed below.
        const double sound = SoundOnset(folder / name, kRate, 0.1f);
        // The search starts 0.1 s before the sound, three frames at 30 fps, so that a picture that
        // reacts too early is found and fails the check below instead of being skipped. The
        // pictures before that are left out of the search.
        const double picture = PictureReaction(folder / name, kWidth, kHeight, sound - 0.1);
        // The distance is compared and not the two times, since a container may move both streams
        // together. Rounding to whole milliseconds shifts either time by at most 0.5 ms, so the
        // distance by at most 1 ms, inside the 1.5 ms allowed for the other containers.
        const double distance = picture - sound;
        if (std::string(name) == "burst.mp4") {
            EXPECT_NEAR(sound, kBurst, 1e-3) << "MP4's sound starts at 0";
            // The frame that shows 1.0 s is drawn from the samples before it.
            EXPECT_GT(distance, 0) << "a picture before the sound it shows";
            // One frame at 30 fps is 33.3 ms; with the millisecond of tolerance the limit is about
            // 34.3 ms.
            EXPECT_LE(distance, 1.0 / kFps + 1e-3) << "a picture more than one frame after its sound";
            mp4Distance = distance;
        } else {
            // Matroska keeps times in whole milliseconds.
            EXPECT_NEAR(distance, mp4Distance, 1.5e-3)
                << name << ": the sound at " << sound << " s, its picture at " << picture << " s";
        }
    }
}

// B-frames serve as the visible sign of the default's own options. x264's ultrafast preset turns
// them off, so a B-frame in a named case would mean that the default's options had leaked into the
// preset, and none in a default case that they had been lost. Both are tried with and without a
// bit rate.
TEST(VideoCli, TheH264DefaultCarriesItsOwnOptionsAndANamedPresetDoesNot) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    struct Case {
        const char* output;
        std::vector<std::string> options;
        bool bFrames;
    };
    const Case cases[] = {
        {"default.mp4", {}, true},
        {"rate.mp4", {"--bitrate", "2M"}, true},
        {"named.mp4", {"--preset", "ultrafast"}, false},
        {"named-rate.mp4", {"--preset", "ultrafast", "--bitrate", "2M"}, false},
    };
    for (const Case& c : cases) {
        // The size is given here and so replaces Render's 96x64.
        std::vector<std::string> options = {"--size", "160x96"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult run = RunGridwhirl(Render("song.wav", c.output, options), folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << c.output << ": " << run.err;
        const std::string types = Probe(folder / c.output, "frame=pict_type", "v:0");
        // The probe returns one picture type per frame, I, P or B, and one B anywhere is enough.
        EXPECT_EQ(types.find('B') != std::string::npos, c.bFrames) << c.output << ": " << types;
    }
}

// A rate typed as 29.97 must become the exact fraction 30000/1001, and the same holds for a
// fraction typed in full. The rate, the number of frames and the length are checked separately,
// because a rounded rate could still give the right number of frames.
TEST(VideoCli, NtscRatesAreExact) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 3.0, TestMusic);
    struct Case {
        const char* fps;
        const char* rate;
        const char* frames;
        double seconds;
    };
    // 2.002 s is exactly 60 frames at 29.97 fps and 120 at 59.94.
    const Case cases[] = {
        {"29.97", "30000/1001", "60", 2.002},
        {"60000/1001", "60000/1001", "120", 2.002},
        {"25", "25/1", "50", 2.0},
    };
    // At 25 fps the 2.002 s are 50.05 frames, which gives 50 frames and a stream of 2.0 s instead
    // of the length asked for.
    for (const Case& c : cases) {
        // Named by the number of frames, which differs between the cases. The rate itself would
        // not do, as the slash in 60000/1001 would name a folder.
        const std::string out = std::string("rate-") + c.frames + ".mp4";
        const RunResult run = RunGridwhirl(Render("song.wav", out, {"--fps", c.fps, "--duration", "2.002"}),
                                           folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << c.fps << ": " << run.err;
        EXPECT_EQ(Probe(folder / out, "stream=r_frame_rate", "v:0"), c.rate) << c.fps;
        EXPECT_EQ(Probe(folder / out, "frames", "v:0"), c.frames) << c.fps;
        // The tolerance tells the exact rate from the rounded one: 60 frames at 30000/1001 last
        // 2.002000 s, at a plain 29.97 they would last 2.002002 s, which is 2 microseconds off and
        // fails.
        EXPECT_NEAR(std::stod(Probe(folder / out, "stream=duration", "v:0")), c.seconds, 1e-6) << c.fps;
    }
}

// At 4K a chunk is 32 frames, 533.87 ms at 59.94 fps: no whole number of
// milliseconds, so each chunk's place in the join must be counted in units
// the frame rate divides, or every cut moves the frames after it a little
// later than the sound.
TEST(VideoCli, ChunksThatAreNoWholeMillisecondsJoinWithoutGaps) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 2.2, TestMusic);
    // 2.002 s at 59.94 fps are 120 frames, so with chunks of at most 32 there are several joins to
    // check. The fastest preset and the worst quality keep the 4K encode short, and neither
    // changes the timestamps.
    const RunResult run = RunGridwhirl(Render("song.wav", "4k.mp4",
                                              {"--size", "4k", "--fps", "59.94", "--duration", "2.002", "--preset",
                                               "ultrafast", "--crf", "51"}),
                                       folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // In units of 1/60000 s a frame at 60000/1001 fps lasts exactly 1001 units. The steps checked
    // below mean nothing in another time base, hence ASSERT.
    ASSERT_EQ(Probe(folder / "4k.mp4", "stream=time_base", "v:0"), "1/60000");
    std::vector<long> times;
    std::istringstream lines(Probe(folder / "4k.mp4", "packet=pts", "v:0"));
    for (std::string line; std::getline(lines, line);) times.push_back(std::stol(line));
    ASSERT_EQ(times.size(), 120u);
    // Packets are stored in decoding order, which need not be display order; sorted, neighbouring
    // times belong to neighbouring frames.
    std::sort(times.begin(), times.end());
    // A chunk of 32 frames is 32032 units. Were the next one placed at 534 ms, it would start at
    // 32040 and the step at the cut would be 1009 instead of 1001. A frame present twice would
    // show as a step of 0.
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_EQ(times[i] - times[i - 1], 1001) << "a gap before frame " << i;
    }
}

TEST(VideoCli, ChunksCutAtFixedKeyFramesAndGiveTheSameBytesOnAnyCoreCount) {
    ScratchFolder folder;
    // 20 fps cuts a chunk every 40 frames, and the last 90 into shorter
    // ones: 370 frames make eleven chunks, enough for eight after the first
    // to be joined in the background while the rest encode (on one core that
    // happens at other moments than on many, or not at all).
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 18.5, TestMusic);
    // The first run may use whatever cores the test process has; its file is the reference for the
    // pinned run.
    RunResult many = RunGridwhirl(Render("song.wav", "many.mp4"), folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(many.exitCode, 0) << many.err;
    {
        // The inner scope ends the pinning right after the second render, so the probes below run
        // on the usual cores again.
        OnOneCore pinned;
        RunResult one = RunGridwhirl(Render("song.wav", "one.mp4"), folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(one.exitCode, 0) << one.err;
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both videos' bytes on a failure.
    EXPECT_TRUE(ReadFile(folder / "many.mp4") == ReadFile(folder / "one.mp4")) << "the bytes depend on the cores";
    EXPECT_EQ(Probe(folder / "many.mp4", "frames", "v:0"), "370");
    const std::vector<int> keys = KeyFrames(folder / "many.mp4");
    EXPECT_EQ(keys[0], 0);
    // The starts of the chunks after the first. Up to 280 they are 40 frames apart; the 90 frames
    // left are cut into 34, 22, 15 and 19, the last running from 351 to the end at 370. These
    // numbers belong to 370 frames at 20 fps and change with the length or the rate of the
    // fixture.
    const int cuts[] = {40, 80, 120, 160, 200, 240, 280, 314, 336, 351};
    // Ten cuts make eleven chunks. The first chunk is counted apart from the run of kPiecesPerJoin
    // that a background join needs, so a larger kPiecesPerJoin stops the build here instead of
    // leaving the background join quietly untested.
    static_assert(std::size(cuts) + 1 > 1 + kPiecesPerJoin, "too few chunks to join any in the background");
    // Only the cuts must have key frames; the encoder may place others between them.
    for (int cut : cuts) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), cut), keys.end()) << "no key frame at the cut at " << cut;
    }
    EXPECT_NEAR(std::stod(Probe(folder / "many.mp4", "stream=duration", "v:0")), 18.5, 1e-3);
    // The sound's tolerance is wider because AAC comes in blocks of 1024 samples, 23 ms at 44.1
    // kHz, so its length need not end exactly with the music.
    EXPECT_NEAR(std::stod(Probe(folder / "many.mp4", "stream=duration", "a:0")), 18.5, 0.05);
}

// Every frame read back after the join, each showing its own timestamp: the
// chunks, joined in runs in the background and then at the end, must give
// the frames in order, none lost or twice, whichever finished first.
TEST(VideoCli, TheJoinedChunksShowEveryFrameInOrder) {
    ScratchFolder folder;
    // Ten chunks of 40 frames at 20 fps, so that eight are joined in the
    // background before the final join.
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 18.5, TestMusic);
    // 18.5 s at 20 fps are 370 frames. The width of 160 gives each of the sixteen stripes 10
    // pixels, and the positions read below depend on that.
    constexpr int kWidth = 160, kHeight = 32, kFrames = 370;
    const RunResult run = RunGridwhirl(Render("song.wav", "numbered.mp4",
                                              {"--size", "160x32", "--plugin", MODULE_NUMBERED_FRAMES}),
                                       folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string grey = DecodeGrey(folder / "numbered.mp4");
    // An ASSERT because the loop below indexes the buffer for all 370 frames and would read past
    // the end of a shorter one.
    ASSERT_EQ(grey.size(), static_cast<size_t>(kWidth) * kHeight * kFrames) << "the decoded frames";
    for (int f = 0; f < kFrames; ++f) {
        // The middle row, at the middle of each of the sixteen stripes.
        const char* row = grey.data() + (static_cast<size_t>(f) * kHeight + kHeight / 2) * kWidth;
        // The stripes are the bits of a number, the leftmost being the highest. Reading at x = 5,
        // 15, ... 155 stays clear of the stripes' edges, where compression blurs them, and the
        // threshold of 128 leaves room for loss on both sides.
        uint32_t shown = 0;
        for (int bit = 0; bit < 16; ++bit) {
            shown = shown << 1 | (static_cast<unsigned char>(row[bit * 10 + 5]) > 128 ? 1u : 0u);
        }
        // A frame shows its time in milliseconds, 50 per frame at 20 fps: frame 3 must read 150,
        // binary 10010110. The last, 369 * 50 = 18450, still fits in sixteen bits. A lost frame
        // makes the rest read too high, a repeated one too low, so the first mismatch ends the
        // test.
        ASSERT_EQ(shown, static_cast<uint32_t>(50 * f)) << "frame " << f << " shows another frame's time";
    }
}

TEST(VideoCli, AnExistingOutputIsReplacedOnlyWhenAsked) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    std::filesystem::create_directories(folder / "frames");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a render looks for it.
    for (const char* name : {"old.mp4", "old.png", "frames/f1.png"}) std::ofstream(folder / name) << "keep me";
    // The third name is a pattern for numbered pictures. No file is called f%d.png, so the refusal
    // must come from finding f1.png, one that the sequence would write.
    for (const char* name : {"old.mp4", "old.png", "frames/f%d.png"}) {
        const RunResult refused = RunGridwhirl(Render("song.wav", name), folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(refused.exitCode, kExitUsage) << name << ": " << refused.err;
        EXPECT_NE(refused.err.find("already exists; add -y"), std::string::npos) << refused.err;
    }
    // Read after the refusals, since an output opened and emptied before the check would still
    // have given the right message.
    EXPECT_EQ(ReadFile(folder / "old.mp4"), "keep me");
    EXPECT_EQ(ReadFile(folder / "old.png"), "keep me");
    EXPECT_EQ(ReadFile(folder / "frames/f1.png"), "keep me");
    // The second flag meets the video that the first one left, so it too has an existing file to
    // replace. The 20 frames show that the file is a render and no longer the old text.
    for (const char* flag : {"-y", "--force"}) {
        const RunResult replaced =
            RunGridwhirl(Render("song.wav", "old.mp4", {flag}), folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
        EXPECT_EQ(Probe(folder / "old.mp4", "frames", "v:0"), "20");
    }
}

TEST(VideoCli, BadEncoderOptionsAreRefusedBeforeAnyWork) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    // The folder as it is before the first run. Each case is compared with it, so a partial or
    // temporary file left behind counts as a failure as well as a finished output.
    const std::vector<std::string> inputs = folder.Files();
    struct Case {
        std::string output;
        std::vector<std::string> options;
        std::string message;
    };
    // Where an option has a range, values just outside it are used: CRF 52 where 51 is the
    // highest, 241 fps where 240 is. Others are malformed, such as a number with two points or a
    // fraction over zero, or valid by themselves but wrong for the container, such as HEVC in
    // WebM.
    const Case cases[] = {
        {"out.mp4", {"--codec", "divx"}, "--codec divx: expected one of h264 hevc vp9 av1"},
        {"out.webm", {"--codec", "hevc"}, "holds vp9 or av1 video"},
        {"out.mov", {"--codec", "av1"}, "holds h264 or hevc video"},
        {"out.mp4", {"--preset", "ludicrous"}, "--preset ludicrous"},
        {"out.mp4", {"--crf", "52"}, "--crf 52: h264 takes 0 (best) to 51"},
        {"out.mp4", {"--crf", "high"}, "--crf high: expected a whole number"},
        {"out.webm", {"--tune", "film"}, "--tune film: vp9 has no tunings"},
        {"out.mp4", {"--audio-bitrate", "5k"}, "--audio-bitrate 5k"},
        {"out.flv", {}, "unknown output type"},
        {"out.mp4", {"--size", "8k"}, "--size 8k: expected WIDTHxHEIGHT, such as 1280x720, or one of 720p"},
        {"out.mp4", {"--fps", "29.97.1"}, "--fps 29.97.1: expected frames per second from 1 to 240"},
        {"out.mp4", {"--fps", "241"}, "--fps 241"},
        {"out.mp4", {"--fps", "30000/0"}, "--fps 30000/0"},
    };
    for (const Case& c : cases) {
        const RunResult run =
            RunGridwhirl(Render("song.wav", c.output, c.options), folder.Path(), IsolatedEnvironment(folder));
        // The out.flv case has no options, so the first one must not be read without this check.
        const std::string what = c.output + " " + (c.options.empty() ? "" : c.options[0]);
        EXPECT_EQ(run.exitCode, kExitUsage) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << what << ": " << run.err;
        // The message must be exactly one line, so exactly one newline; a usage text or a second
        // error after it would fail here.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": one line: " << run.err;
        EXPECT_EQ(folder.Files(), inputs) << what << ": nothing is written";
    }
}

TEST(VideoCli, AnEncoderTheInstalledFfmpegLacksIsNamedWithWhatIsThere) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    // An ffmpeg built without x265 and SVT-AV1, as some distributions ship it.
    std::filesystem::create_directories(folder / "bin");
    std::ofstream(folder / "bin/ffmpeg") << "#!/bin/sh\n"
                                            "echo 'Encoders:'\n"
                                            "echo ' V..... = Video'\n"
                                            "echo ' ------'\n"
                                            "echo ' V....D libx264              libx264 H.264'\n"
                                            "echo ' V....D libvpx-vp9           libvpx VP9 (codec vp9)'\n"
                                            "echo ' A..... aac                  AAC (Advanced Audio Coding)'\n"
                                            "echo ' A..... libopus              libopus Opus (codec opus)'\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // started as a program.
    std::filesystem::permissions(folder / "bin/ffmpeg", std::filesystem::perms::owner_all);
    // Taken after the script is written, so that bin belongs to the expected contents.
    const std::vector<std::string> inputs = folder.Files();
    std::vector<std::string> environment = IsolatedEnvironment(folder);
    // With this folder as the whole PATH, an ffmpeg installed on the machine is not found instead
    // of the script. The script itself needs no PATH: /bin/sh is named in full and echo is built
    // into the shell.
    environment.push_back("PATH=" + (folder / "bin").string());
    for (const char* codec : {"hevc", "av1"}) {
        const RunResult run = RunGridwhirl(Render("song.wav", "out.mkv", {"--codec", codec}), folder.Path(), environment);
        // A fault and not a usage error: the options are valid, and it is the installed ffmpeg
        // that cannot carry them out.
        EXPECT_EQ(run.exitCode, kExitFault) << run.err;
        EXPECT_NE(run.err.find(std::string("for --codec ") + codec), std::string::npos) << run.err;
        // The list must pair the option's codec names with the encoders found, so that the user
        // sees what to ask for instead.
        EXPECT_NE(run.err.find("h264 (libx264), vp9 (libvpx-vp9)"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(folder.Files(), inputs);
    }
}

namespace {

// A WAV with title and artist in its INFO chunk.
void WriteTaggedWav(const std::filesystem::path& path, const char* title, const char* artist) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE returns from this helper alone, which is why the helper returns void; the calling
    // test goes on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_set_string(file, SF_STR_TITLE, title);
    sf_set_string(file, SF_STR_ARTIST, artist);
    // One second of two interleaved channels, 88200 values.
    std::vector<short> samples(2 * 44100);
    // The integer division i / 2 comes first and gives the frame, and i % 2 the channel: value 3
    // is the second channel at 1/44100 s. Dividing by 44100.0 first would give the two channels of
    // a frame different times.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(8000 * TestMusic(i / 2 / 44100.0, i % 2));
    // sf_write_short counts single values, not frames, so the whole size of the vector is right
    // here.
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

}  // namespace

TEST(VideoCli, AlbumRendersEveryTrackGoesOnAfterAFailureAndCopiesTags) {
    ScratchFolder folder;
    // Text that must stay text: quotes, an equals sign, something like an option.
    const char* title = "It's = -metadata \"x\"";
    WriteTaggedWav(folder / "one.wav", title, "The Band");
    std::ofstream(folder / "two.flac") << "not music\n";
    WriteAudio(folder / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    std::filesystem::create_directories(folder / "videos");

    // The further music files go in through `extra`. The broken one stands between two good ones,
    // so the run has to get past the failure to reach three.wav.
    const RunResult run = RunGridwhirl(Render("one.wav", "videos/", {"two.flac", "three.wav"}), folder.Path(),
                                       IsolatedEnvironment(folder));
    // One failed track is enough for the fault code even though the other two were rendered, so a
    // script can notice it.
    EXPECT_EQ(run.exitCode, kExitFault) << run.err;
    EXPECT_NE(run.err.find("two.flac"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 3 music files failed: two.flac"), std::string::npos) << run.err;
    // An ASSERT, because the probes below need this file.
    ASSERT_TRUE(std::filesystem::exists(folder / "videos/three.mp4")) << "the track after the failed one is rendered";
    EXPECT_EQ(Probe(folder / "videos/one.mp4", "format_tags=title"), title);
    EXPECT_EQ(Probe(folder / "videos/one.mp4", "format_tags=artist"), "The Band");
    EXPECT_EQ(Probe(folder / "videos/three.mp4", "frames", "v:0"), "20");
    EXPECT_EQ(Probe(folder / "videos/three.mp4", "format_tags=title"), "") << "no tags, none made up";

    // {name} stands for the music file's name without its extension, so one.wav becomes
    // one-clip.webm. The extension in the template chooses the container, and with it VP9.
    const RunResult templated = RunGridwhirl(Render("one.wav", "{name}-clip.webm", {"three.wav", "--preset", "8"}),
                                             folder.Path(), IsolatedEnvironment(folder));
    EXPECT_EQ(templated.exitCode, 0) << templated.err;
    EXPECT_EQ(Probe(folder / "one-clip.webm", "stream=codec_name", "v:0"), "vp9");
    EXPECT_EQ(Probe(folder / "three-clip.webm", "frames", "v:0"), "20");
}

TEST(VideoCli, AlbumMistakesStopItBeforeTheFirstTrack) {
    ScratchFolder folder;
    WriteAudio(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    WriteAudio(folder / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    std::filesystem::create_directories(folder / "other");
    WriteAudio(folder / "other/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    std::filesystem::create_directories(folder / "out");
    // Only the second track's output exists, so a check made track by track would render a.wav
    // before it met this file.
    std::ofstream(folder / "out/b.mp4") << "keep me";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first three have a first track that could be rendered alone: a single output name for
    // two files, two files called a.wav from different folders, and an existing output for the
    // second. The fourth has a codec that the container does not hold.
    const Case cases[] = {
        {Render("a.wav", "both.mp4", {"b.wav"}), "need a folder (such as videos/) or a name template"},
        {Render("a.wav", "out/", {"other/a.wav"}), "would both be written to out/a.mp4"},
        {Render("a.wav", "out/", {"b.wav"}), "out/b.mp4 already exists"},
        {Render("a.wav", "{name}.webm", {"b.wav", "--codec", "h264"}), "holds vp9 or av1"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunGridwhirl(c.args, folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, kExitUsage) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The cases share the folder, so a file written by one would also be seen by those after
        // it.
        EXPECT_FALSE(std::filesystem::exists(folder / "out/a.mp4")) << c.message << ": no track is rendered";
        EXPECT_FALSE(std::filesystem::exists(folder / "a.webm")) << c.message;
        EXPECT_EQ(ReadFile(folder / "out/b.mp4"), "keep me");
    }
}

namespace {

void RunFfmpeg(std::vector<std::string> args) {
    // The arguments given go after the common ones. -nostdin keeps ffmpeg from reading the
    // terminal and -y from stopping to ask about an existing file.
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    ChildProcess ffmpeg(args, {}, "these tests need the ffmpeg program");
    const ChildProcess::Result result = ffmpeg.Wait();
    // An exception fails the calling test at once, so no render is tried on a fixture that was not
    // made.
    if (result.exitCode != 0) throw std::runtime_error("ffmpeg failed: " + result.errorText);
}

struct Tag {
    const char* key;
    const char* value;
};

// There is no artist among the keys; the only one is inside the title's second line. An artist
// found in a video can therefore only come from that text having been read as a tag. The other
// values carry quotes, an equals sign, a slash and something like an option, which must come
// through unchanged.
constexpr Tag kMusicTags[] = {
    {"title", "T1\nTAG:artist=INJECTED"},  // a newline and a line like ffprobe's own must stay in the title
    {"album", "Album = \"x\" -metadata"},
    {"date", "2020"},
    {"genre", "Orchestral"},
    {"composer", "The Composer"},
    {"track", "3/9"},
    {"copyright", "(C) 2020 Someone"},
    {"comment", "two\nlines"},
};

}  // namespace

TEST(VideoCli, EveryTagAndTheCoverOfTheMusicGoIntoTheVideoAndNoTagSetsAnother) {
    ScratchFolder folder;
    WriteAudio(folder / "plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    // An MP3 and a FLAC as taggers write them: ID3 frames or Vorbis comments,
    // with a JPEG or PNG cover marked as the attached picture.
    struct Music {
        const char* name;
        const char* coverCodec;
        std::vector<std::string> audio;
    };
    const Music musics[] = {{"song.mp3", "mjpeg", {"-c:a", "libmp3lame"}}, {"song.flac", "png", {"-c:a", "flac"}}};
    // Each file is made in one ffmpeg run: input 0 gives the sound, input 1 is a generated red
    // picture of 32x32, limited to one frame, encoded as the cover and marked as attached.
    for (const Music& music : musics) {
        std::vector<std::string> args = {"-i", (folder / "plain.wav").string(), "-f", "lavfi", "-i",
                                         "color=c=red:s=32x32:d=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1",
                                         "-c:v", music.coverCodec, "-disposition:v", "attached_pic"};
        args.insert(args.end(), music.audio.begin(), music.audio.end());
        // Key and value form one argument, so spaces, quotes and newlines in the value need no
        // escaping.
        for (const Tag& tag : kMusicTags) args.insert(args.end(), {"-metadata", std::string(tag.key) + "=" + tag.value});
        args.push_back((folder / music.name).string());
        RunFfmpeg(args);
    }
    struct Case {
        const char* music;
        const char* video;
        bool cover;
        std::vector<const char*> missingTags;  // what the container itself has no place for
    };
    // A cover is expected in MP4 and Matroska and none in WebM and MOV, where the render must
    // still succeed without it. Both kinds of music and both cover formats are covered by the
    // first two cases.
    const Case cases[] = {
        {"song.mp3", "a.mp4", true, {}},
        {"song.flac", "b.mkv", true, {}},
        {"song.mp3", "c.webm", false, {}},
        {"song.mp3", "d.mov", false, {"composer", "track"}},
    };
    for (const Case& c : cases) {
        const RunResult run = RunGridwhirl(Render(c.music, c.video), folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << c.video << ": " << run.err;
        // Each key is probed alone and compared whole, newlines included, so a value cut at its
        // line break fails.
        for (const Tag& tag : kMusicTags) {
            // Compared as strings, since == on two char pointers would compare addresses.
            const bool missing = std::find_if(c.missingTags.begin(), c.missingTags.end(), [&](const char* key) {
                                     return std::string(key) == tag.key;
                                 }) != c.missingTags.end();
            EXPECT_EQ(Probe(folder / c.video, std::string("format_tags=") + tag.key), missing ? "" : tag.value)
                << c.video << ": " << tag.key;
        }
        EXPECT_EQ(Probe(folder / c.video, "format_tags=artist"), "") << c.video << ": no tag sets another";
        // The music was made by ffmpeg, which writes its own library's name and version as the
        // encoder tag; finding that text in the video would mean it was copied along with the
        // other tags.
        EXPECT_EQ(Probe(folder / c.video, "format_tags=encoder").find("Lavf5"), std::string::npos)
            << c.video << ": the music's encoder is not the video's";
        // One 0 or 1 per stream, so a 1 anywhere means that an attached picture is present.
        const std::string dispositions = Probe(folder / c.video, "stream_disposition=attached_pic");
        EXPECT_EQ(dispositions.find('1') != std::string::npos, c.cover) << c.video << ": " << dispositions;
        EXPECT_EQ(Probe(folder / c.video, "stream=codec_type", "v:0"), "video");
        // The cover is a video stream too, but a single picture: 20 frames in v:0 show that it
        // comes after the render and did not take its place as what players open first.
        EXPECT_EQ(Probe(folder / c.video, "frames", "v:0"), "20") << c.video << ": the first video is the render";
    }
    // The same music renders the same bytes, cover and tags included.
    ASSERT_EQ(RunGridwhirl(Render("song.flac", "again.mkv"), folder.Path(), IsolatedEnvironment(folder)).exitCode, 0);
    // b.mkv was made from the same song.flac, so the two runs differ only in the output's name,
    // which must not get into the bytes.
    EXPECT_EQ(ReadFile(folder / "again.mkv"), ReadFile(folder / "b.mkv"));
}

namespace {

// The integrated loudness of a video's sound, by ffmpeg's own meter.
double MeasuredLoudness(const std::filesystem::path& video) {
    // ffmpeg runs without -loglevel error here, as the meter prints its result as ordinary log
    // text on the error stream.
    ChildProcess meter({"ffmpeg", "-hide_banner", "-nostdin", "-i", video.string(), "-map", "0:a", "-af", "ebur128",
                        "-f", "null", "-"},
                       {}, "these tests need the ffmpeg program");
    const std::string text = meter.Wait().errorText;
    // The meter also prints running values with the same "I:" label, so the search starts at the
    // last "Summary:", where the value for the whole sound stands.
    const size_t at = text.find("I:", text.rfind("Summary:"));
    // The +2 steps over "I:", and stod skips the spaces and stops before the unit. The fallback of
    // 1 is far from the negative targets tested, so a missing reading fails the comparison with
    // them.
    return at == std::string::npos ? 1 : std::stod(text.substr(at + 2));
}

// The mean luma of a video's frame at a time.
double MeanLuma(const std::filesystem::path& video, const std::string& seconds) {
    // The statistics are sent to standard output and limited to the mean luma, so they arrive
    // through the pipe apart from ffmpeg's messages.
    ChildProcess probe({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-ss", seconds, "-i", video.string(),
                        "-frames:v", "1", "-vf", "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f",
                        "null", "-"},
                       {}, "these tests need the ffmpeg program", ChildProcess::Output::kPiped);
    std::string text;
    std::array<uint8_t, 4096> buffer;
    for (size_t got; (got = probe.ReadSome(buffer)) != 0;) text.append(buffer.begin(), buffer.begin() + got);
    probe.Wait();
    const size_t at = text.find("YAVG=");
    // The +5 steps over "YAVG=". A luma is never negative, so -1 means that no frame was decoded
    // at that time.
    return at == std::string::npos ? -1 : std::stod(text.substr(at + 5));
}

// The video stream's packets, as ffmpeg hashes them.
std::string VideoPacketsDigest(const std::filesystem::path& video) {
    // The text holds each packet's timestamp and size, in stored order. Equal strings mean the
    // same number of packets with the same timing and sizes.
    return Probe(video, "packet=pts,size", "v:0");
}

}  // namespace

TEST(VideoCli, FadesAndLoudnessShapeTheSoundAndPicturesButNotTheSpectrum) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3.0, TestMusic);
    const auto env = IsolatedEnvironment(folder);
    // The reference for all that follows: the same music and size with neither fades nor a
    // loudness target.
    ASSERT_EQ(RunGridwhirl(Render("song.wav", "plain.mp4", {"--size", "160x96"}), folder.Path(), env).exitCode, 0);
    const RunResult faded = RunGridwhirl(
        Render("song.wav", "faded.mp4", {"--size", "160x96", "--fade-in", "1", "--fade-out", "1"}), folder.Path(), env);
    ASSERT_EQ(faded.exitCode, 0) << faded.err;
    const double black = MeanLuma(folder / "faded.mp4", "0");
    // Black is luma 16, not 0, in the limited range that video uses.
    EXPECT_NEAR(black, 16, 0.5) << "the first frame of a fade in is black";
    // Of the 3 s, the first and the last are fades, so 1.5 s lies in the untouched second between
    // them.
    EXPECT_NEAR(MeanLuma(folder / "faded.mp4", "1.5"), MeanLuma(folder / "plain.mp4", "1.5"), 0.5)
        << "between the fades the picture is whole";
    // Without this the comparison above would also hold for two black pictures.
    EXPECT_GT(MeanLuma(folder / "plain.mp4", "1.5"), black + 1) << "the fixture's picture is not black itself";
    // Two of the three seconds are partly faded, so the sound as a whole must measure clearly
    // quieter.
    EXPECT_LT(MeasuredLoudness(folder / "faded.mp4"), MeasuredLoudness(folder / "plain.mp4") - 0.5);

    // The targets lie 16 LU apart, so the same music cannot meet both within 0.3 LU unless its
    // level is really changed. The targets' signs end up in the file names, as in loud-30.mp4.
    for (const char* target : {"-30", "-14"}) {
        const std::string name = std::string("loud") + target + ".mp4";
        const RunResult loud = RunGridwhirl(Render("song.wav", name, {"--size", "160x96", "--loudness", target}),
                                            folder.Path(), env);
        ASSERT_EQ(loud.exitCode, 0) << loud.err;
        EXPECT_NEAR(MeasuredLoudness(folder / name), std::stod(target), 0.3) << target;
        EXPECT_EQ(VideoPacketsDigest(folder / name), VideoPacketsDigest(folder / "plain.mp4"))
            << "the pictures come from the music as it is, not from the louder copy";
    }
}

TEST(VideoCli, FadesAndLoudnessThatCannotWorkAreRefusedBeforeAnyWork) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    struct Case {
        std::vector<std::string> extra;
        const char* output;
        const char* message;
    };
    // The fade out of 1 s would fit the 2 s song but not the 0.5 s asked for: the limit is the
    // length rendered, not that of the music. "nan" has a case of its own because it parses as a
    // number and comparisons with it are false, so a check for values that are too low or too high
    // would let it pass.
    const Case cases[] = {
        {{"--loudness", "5"}, "out.mp4", "--loudness"},
        {{"--loudness", "-71"}, "out.mp4", "--loudness"},
        {{"--loudness", "nan"}, "out.mp4", "--loudness"},
        {{"--fade-in", "2.5"}, "out.mp4", "--fade-in 2.5 is longer than the 2.000 s rendered"},
        {{"--fade-out", "1", "--duration", "0.5"}, "out.mp4", "--fade-out 1 is longer than the 0.500 s rendered"},
        {{"--fade-out", "-1"}, "out.mp4", "--fade-out"},
        {{"--loudness", "-14"}, "out.png", "--loudness sets the loudness of a video's sound; out.png has none"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunGridwhirl(Render("song.wav", c.output, c.extra), folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, kExitUsage) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"song.wav"}) << c.message << ": nothing written";
    }
}

TEST(VideoCli, ASizeTargetGivesAFileAtOrUnderItWhateverTheCodec) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 6.0, TestMusic);
    const auto env = IsolatedEnvironment(folder);
    const std::vector<std::string> frame = {"--size", "320x240", "--fps", "30", "--audio-bitrate", "64k"};
    // Each codec is first rendered without a target, to learn what size this music and frame take;
    // the target is then set from that result and not from a fixed number that would depend on the
    // encoder's version.
    for (const char* video : {"free.mp4", "free.webm"}) {
        const RunResult free = RunGridwhirl(Render("song.wav", video, frame), folder.Path(), env);
        ASSERT_EQ(free.exitCode, 0) << free.err;
        // Half of what constant quality takes, so that the rate must bite.
        const auto target = static_cast<int64_t>(std::filesystem::file_size(folder / video) / 2);
        const std::string sized = std::string("sized-") + video;
        std::vector<std::string> extra = frame;
        // The target goes in as a plain number of bytes, without a suffix.
        extra.insert(extra.end(), {"--max-size", std::to_string(target)});
        const RunResult run = RunGridwhirl(Render("song.wav", sized, extra), folder.Path(), env);
        ASSERT_EQ(run.exitCode, 0) << sized << ": " << run.err;
        const auto bytes = static_cast<int64_t>(std::filesystem::file_size(folder / sized));
        EXPECT_LE(bytes, target) << sized;
        // Together with the check above, the file must be more than half the target and at most
        // all of it.
        EXPECT_GT(bytes, target / 2) << sized << ": the target is used, not wasted";
        // 6 s at 30 fps are 180 frames: the size must be met by the bit rate, not by dropping
        // pictures.
        EXPECT_EQ(Probe(folder / sized, "frames", "v:0"), "180") << sized;
    }
}

TEST(VideoCli, SizeTargetsAndBitRatesThatCannotWorkAreRefusedBeforeAnyWork) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10.0, TestMusic);
    struct Case {
        std::vector<std::string> extra;
        const char* output;
        const char* message;
    };
    // In the first case the sound alone is too much: 192 kbit/s over 10 s are 240,000 bytes, more
    // than the 100k asked for, before any picture. The two after it combine options that both
    // claim to set the rate. 1k is shown as 1000 in the message, so the suffix counts in
    // thousands.
    const Case cases[] = {
        {{"--max-size", "100k"}, "out.mp4", "--max-size 100k: 10.000 s at 96x64 needs at least 0.5 MB (the sound alone takes 0.3 MB at 192 kbit/s"},
        {{"--max-size", "100k", "--crf", "20"}, "out.mp4", "--crf asks for a constant quality and --max-size"},
        {{"--max-size", "1M", "--bitrate", "1M"}, "out.mp4", "--bitrate"},
        {{"--max-size", "lots"}, "out.mp4", "--max-size lots: expected a positive number"},
        {{"--max-size", "-5M"}, "out.mp4", "--max-size -5M"},
        {{"--bitrate", "1k"}, "out.mp4", "--bitrate 1000: 96x64 video needs at least 64000 bits per second"},
        {{"--bitrate", "8M"}, "out.png", "--bitrate is for a video; out.png is not one"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunGridwhirl(Render("song.wav", c.output, c.extra), folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, kExitUsage) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"song.wav"}) << c.message << ": nothing written";
    }
    // The least size the message names is enough.
    const RunResult least = RunGridwhirl(Render("song.wav", "least.mp4", {"--max-size", "0.5M"}), folder.Path(),
                                         IsolatedEnvironment(folder));
    ASSERT_EQ(least.exitCode, 0) << least.err;
    // M counts in millions too: 0.5M is 500,000 bytes, not 524,288.
    EXPECT_LE(std::filesystem::file_size(folder / "least.mp4"), 500'000u);
}

TEST(VideoCli, ThreadedVp9AndHevcGiveTheSameBytesOnOneCoreAndMany) {
    // libvpx's row threads and x265's pool and frame threads run four to a
    // chunk: their bytes must not depend on how the threads happen to run.
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3.0, TestMusic);
    for (const char* video : {"a.webm", "a.mkv"}) {
        // The container's name picks the codec under test: VP9 for WebM, HEVC for Matroska, whose
        // default would be H.264.
        const std::vector<std::string> extra = {"--size", "640x360", "--codec",
                                                std::string(video).ends_with(".webm") ? "vp9" : "hevc"};
        const std::string many = std::string("many-") + video;
        const std::string one = std::string("one-") + video;
        ASSERT_EQ(RunGridwhirl(Render("song.wav", many, extra), folder.Path(), IsolatedEnvironment(folder)).exitCode, 0);
        {
            // Only the second render is pinned, and the scope ends before the files are compared.
            OnOneCore pinned;
            ASSERT_EQ(RunGridwhirl(Render("song.wav", one, extra), folder.Path(), IsolatedEnvironment(folder)).exitCode, 0);
        }
        EXPECT_TRUE(ReadFile(folder / many) == ReadFile(folder / one)) << video << ": the bytes depend on the cores";
        // 3 s at the default 20 fps are 60 frames. Two equal but incomplete files would pass the
        // comparison above, and this check catches them.
        EXPECT_EQ(Probe(folder / many, "frames", "v:0"), "60") << video;
    }
}
