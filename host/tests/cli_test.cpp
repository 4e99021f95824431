// gridwhirl run as a user runs it: renders checked with ffprobe and by their
// files, and every bad input refused with its message, exit code and no
// output left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/system/tests/test_support.h"

namespace {

// Each test runs the program as a child process in its own scratch folder and judges it from
// outside: by exit code, by what it prints, by the files in the folder and by what ffprobe finds
// in them. A typical test writes its fixtures, joins a command with shared options through Args,
// lets RunGridwhirl wait for the end and then checks the RunResult. Two tests need a signal to
// land at a known moment, so they start the program without waiting, watch for a visible sign of
// progress, send the signal and only then collect the result.
constexpr int kExitInterrupted = 130;

// Small even frames keep the runs short, and the frame counts expected below rest on the 20 fps:
// 2.0 s gives 40 frames, 1.5 s gives 30 and 1.0 s gives 20. Another rate here means new counts
// there.
const std::vector<std::string> kSmall = {"--size", "96x64", "--fps", "20", "--quiet"};

// Takes head by value, so the caller's list stays as it was. A tail that is passed in replaces
// kSmall rather than adding to it, which lets a test choose its own --size or leave out --quiet.
std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail = kSmall) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Whether the process holds the file open, as the kernel lists its descriptors.
bool HasOpen(int pid, const std::filesystem::path& file) {
    // The links under /proc hold absolute paths with symbolic links resolved, so a scratch folder
    // reached through a link would never compare equal without this. canonical throws if the file
    // does not exist, so the caller has to create it first.
    const std::filesystem::path wanted = std::filesystem::canonical(file);
    std::error_code error;
    // A descriptor can close, or the process end, while they are read:
    // that ends this look, and the next one tries again.
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        // A link that cannot be read gives an empty path, which never equals wanted, so a
        // descriptor closed in the meantime counts as no match and throws nothing.
        if (std::filesystem::read_symlink(entry->path(), error) == wanted) return true;
    }
    return false;
}

}  // namespace

TEST(Cli, RendersAShortMp4WithOneH264AndOneAacStream) {
    ScratchFolder folder;
    WriteAudio(folder / "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const RunResult run = RunGridwhirl(Args({"render", "song.flac", "-o", "song.mp4"}), folder.Path(),
                                       IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The whole listing is compared, not just the presence of song.mp4, so a leftover under any
    // other name fails the test too.
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"song.flac", "song.mp4"})) << "no temporary file is left";
    const auto video = folder / "song.mp4";
    // ffprobe prints fields in its own order, not in the order asked for: the codec name comes
    // before the type here, and the colour range before the colour space in the next check.
    EXPECT_EQ(Probe(video, "stream=codec_type,codec_name"), "h264\nvideo\naac\naudio");
    EXPECT_EQ(Probe(video, "stream=pix_fmt,color_space,color_range", "v:0"), "yuv420p\ntv\nbt709");
    EXPECT_EQ(Probe(video, "frames", "v:0"), "40");
    EXPECT_NEAR(std::stod(Probe(video, "stream=duration", "v:0")), 2.0, 0.01);
    // The sound gets a wider tolerance than the pictures because AAC is coded in blocks of 1024
    // samples, about 0.023 s at 44100 Hz, so its end need not fall exactly on 2.0 s. The pictures'
    // 0.01 s is well under one frame of 0.05 s.
    EXPECT_NEAR(std::stod(Probe(video, "stream=duration", "a:0")), 2.0, 0.05);
    EXPECT_FALSE(std::filesystem::exists(folder / "config"))
        << "render writes no settings";
}

TEST(Cli, FramesLargerThanThePipeDoNotStallTheEncoder) {
    // A 720p frame is larger than a pipe's buffer: ffmpeg must be able to
    // start reading sound while the first frame is still being written.
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5, TestMusic);
    // Even at 1.5 bytes a pixel a 1280x720 frame takes 1382400 bytes, against the 65536 of a
    // default Linux pipe. kSmall would prove nothing here: 96x64 at four bytes a pixel is 24576
    // bytes and fits into the pipe whole.
    const RunResult run = RunGridwhirl({"render", "song.wav", "-o", "hd.mp4", "--size", "1280x720", "--fps", "20", "-q"},
                                       folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Probe(folder / "hd.mp4", "frames", "v:0"), "10");
}

// Compares a short and a long run instead of testing against a fixed limit, so the memory that the
// program and its libraries need anyway cancels out.
TEST(Cli, MemoryDoesNotGrowWithTheLengthOfTheMusic) {
    ScratchFolder folder;
    long peak[2] = {};
    const double seconds[2] = {20, 400};
    for (int i = 0; i < 2; ++i) {
        const std::string name = std::to_string(static_cast<int>(seconds[i])) + "s.wav";
        WriteAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, seconds[i], TestMusic);
        // One second before the end, so 19 and 399, which makes the program work its way to the
        // far end of each file while rendering a single picture.
        const std::string at = std::to_string(seconds[i] - 1);
        // Both runs write last.png, so the second one needs -y to replace the first one's picture.
        const RunResult run = RunGridwhirl(Args({"render", name, "-o", "last.png", "--at", at}, {"--fps", "5", "-q", "-y"}),
                                           folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        peak[i] = run.peakMemoryKb;
    }
    // 400 s of decoded float stereo alone would be 140 MB.
    EXPECT_LT(peak[1], peak[0] + 8 * 1024) << "peak memory for 20 s: " << peak[0] << " KB, for 400 s: " << peak[1] << " KB";
}

// The rates and channel counts vary along with the formats, so one table also covers mono, four
// channels and resampling candidates from 8000 to 96000 Hz.
TEST(Cli, EveryListedFormatRendersAndSpansAreHonoured) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        int format;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, 2},
        {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2},
        {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 2},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 4},
    };
    for (const Case& c : cases) {
        WriteAudio(folder / c.name, c.format, c.rate, c.channels, 3.0, TestMusic);
        const std::string out = std::string(c.name) + ".mp4";
        // The span lies inside the 3 s of sound: 1.5 s at 20 fps is 30 frames. If --duration were
        // ignored, the remaining 2 s would give 40, and with both options ignored there would be
        // 60.
        const RunResult run = RunGridwhirl(Args({"render", c.name, "-o", out, "--start", "1", "--duration", "1.5"}),
                                           folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_EQ(Probe(folder / out, "frames", "v:0"), "30") << c.name;
        // Mono and four-channel sources must come out as stereo as well, whatever the input held.
        EXPECT_EQ(Probe(folder / out, "stream=channels", "a:0"), "2") << c.name;
    }
}

TEST(Cli, PngSequenceFramesAreOpaqueRgbAndFollowTheAudio) {
    ScratchFolder folder;
    WriteAudio(folder / "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0, TestMusic);
    // Silence of the same length and rate is the control: any difference between the two sequences
    // can then come only from the sound.
    WriteAudio(folder / "silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0,
               [](double, int) { return 0.0; });
    // The folders have to exist before the runs, since the program refuses an output whose folder
    // is missing instead of creating it.
    std::filesystem::create_directories(folder / "music");
    std::filesystem::create_directories(folder / "silence");
    for (const char* name : {"music", "silence"}) {
        const RunResult run =
            RunGridwhirl(Args({"render", std::string(name) + ".wav", "-o", std::string(name) + "/f%03d.png"}),
                         folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.png", i);
        expected.emplace_back(name);
    }
    const auto files = std::filesystem::directory_iterator(folder / "music");
    EXPECT_EQ(std::distance(begin(files), end(files)), 20) << "one file per frame, numbered from 1";

    int differing = 0;
    for (const std::string& name : expected) {
        const std::string music = ReadFile(folder / "music" / name);
        const std::string silence = ReadFile(folder / "silence" / name);
        // A PNG starts with 8 signature bytes and a 25-byte IHDR chunk, 33 in all. This has to be
        // an ASSERT and come first, because the checks below read fixed offsets and a shorter file
        // would put them out of range.
        ASSERT_GT(music.size(), 33u) << name;
        EXPECT_EQ(music.substr(1, 3), "PNG");
        // The signature, the chunk's length and type, the width and the height take 8 + 8 + 8
        // bytes, the bit depth is byte 24 and the colour type byte 25.
        EXPECT_EQ(static_cast<int>(music[25]), 2) << name << ": colour type 2 is RGB without alpha";
        if (music != silence) ++differing;
    }
    // The first frame shows the time before any sample: the same in both.
    EXPECT_GE(differing, 18) << "frames with music differ from frames of silence";
    // These are f006.png and f016.png, half a second apart. Differing from silence is not enough,
    // since a picture that stood still while music played would also pass that check.
    EXPECT_NE(ReadFile(folder / "music" / expected[5]), ReadFile(folder / "music" / expected[15]));
}

TEST(Cli, SameInputAndOptionsGiveTheSameBytes) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.5, TestMusic);
    for (const char* out : {"one.mp4", "two.mp4", "one.png", "two.png"}) {
        std::vector<std::string> args = Args({"render", "song.wav", "-o", out});
        // A .png name without a number pattern holds one picture, so the moment to render has to
        // be given; the video runs take no --at.
        if (std::string(out).ends_with(".png")) args.insert(args.end(), {"--at", "1.2"});
        const RunResult run = RunGridwhirl(args, folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    // Comparing whole files also catches what a viewer would not see, such as a creation time in
    // the container or an encoding that depends on how threads were scheduled.
    EXPECT_EQ(ReadFile(folder / "one.mp4"), ReadFile(folder / "two.mp4"));
    EXPECT_EQ(ReadFile(folder / "one.png"), ReadFile(folder / "two.png"));
}

TEST(Cli, ClicksAndSettingOverridesChangeThePictureButNotTheSettingsFile) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const std::string settings = "[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\nprefs=111010\n";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // run reads it.
    std::ofstream(folder / "mine.ini") << settings;
    // All four runs share these options, so each picture differs from plain.png by one option
    // alone. The moment shown, 1.5 s, lies after the click at 1.0 s, so the click has had time to
    // take effect.
    const std::vector<std::string> common = {"--size", "320x240", "--fps", "20", "-q", "--settings", "mine.ini",
                                             "--at", "1.5"};
    struct Case {
        const char* out;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"plain.png", {}},
        {"clicked.png", {"--click", "1.0:10,10"}},
        {"coarse.png", {"--set", "resolution=004"}},
        {"musical.png", {"--spectrum", "log"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = Args({"render", "song.wav", "-o", c.out}, common);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = RunGridwhirl(args, folder.Path(), IsolatedEnvironment(folder));
        ASSERT_EQ(run.exitCode, 0) << c.out << ": " << run.err;
    }
    // The reference picture. Each extra option must change it, which shows that the option travels
    // all the way from the command line to the pixels.
    const std::string plain = ReadFile(folder / "plain.png");
    EXPECT_NE(plain, ReadFile(folder / "clicked.png")) << "the click opens the overlay";
    EXPECT_NE(plain, ReadFile(folder / "coarse.png")) << "--set reaches the plug-in";
    EXPECT_NE(plain, ReadFile(folder / "musical.png")) << "--spectrum reaches the analyser";
    EXPECT_EQ(ReadFile(folder / "mine.ini"), settings) << "the user's settings file is never written";
}

TEST(Cli, InfoPrintsTheDescriptor) {
    ScratchFolder folder;
    const RunResult run = RunGridwhirl({"info", GRIDWHIRL_SVP_PATH}, folder.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("morvex::gridwhirl"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("version:     1"), std::string::npos) << run.out;
    // A module whose entry point is null has to end in a message and an ordinary exit code;
    // calling through the null pointer would end the process with a signal instead.
    const RunResult bad = RunGridwhirl({"info", MODULE_NULL_ENTRY}, folder.Path());
    EXPECT_EQ(bad.exitCode, kExitFault);
    EXPECT_NE(bad.err.find("null VisClick entry point"), std::string::npos) << bad.err;
}

TEST(Cli, BadInputsGiveAMessageAnExitCodeAndNoOutput) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    WriteAudio(folder / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const std::string flac = ReadFile(folder / "whole.flac");
    // Half of the encoded bytes leaves the start of the FLAC file intact, so it opens normally and
    // the damage lies further on.
    std::ofstream(folder / "cut.flac", std::ios::binary).write(flac.data(), static_cast<std::streamsize>(flac.size() / 2));
    // A WAV whose header promises 2 s, cut to a quarter of that.
    WriteAudio(folder / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const std::string wav = ReadFile(folder / "long.wav");
    std::filesystem::remove(folder / "long.wav");
    // The file has 352844 bytes, of which 44 are header if it is written in the plainest form. A
    // quarter leaves 88167 bytes of sound, and at 176400 bytes a second that is 0.4998 s, printed
    // as 0.500 s in the message expected below.
    std::ofstream(folder / "cut.wav", std::ios::binary).write(wav.data(), static_cast<std::streamsize>(wav.size() / 4));
    std::ofstream(folder / "empty.mp3");
    std::ofstream(folder / "text.ogg") << "plain text, not audio\n";
    std::ofstream(folder / "plugin.txt") << "not a module\n";
    std::filesystem::create_directories(folder / "adir");
    // Taken after the last fixture is written and before the first run, since every case compares
    // the folder with this list. A fixture added below this line would make them all fail.
    const std::vector<std::string> inputs = folder.Files();

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // a piece of the expected message
    };
    // A value that is wrong in itself, such as --fps 0, gives kExitUsage. One that is wrong only
    // against the file, such as --start 5 with a 1 s song, gives kExitFault, as do files that
    // cannot be read or written.
    const Case cases[] = {
        {{"render", "missing.wav", "-o", "out.mp4"}, kExitFault, "missing.wav: no such file"},
        {{"render", "adir", "-o", "out.mp4"}, kExitUsage, "adir: no music files in the folder"},
        {{"render", "/dev/zero", "-o", "out.mp4"}, kExitFault, "/dev/zero: not a regular file"},
        {{"render", "empty.mp3", "-o", "out.mp4"}, kExitFault, "empty.mp3: the file is empty"},
        {{"render", "text.ogg", "-o", "out.mp4"}, kExitFault, "text.ogg"},
        {{"render", "cut.flac", "-o", "out.mp4"}, kExitFault, "cut.flac: truncated"},
        {{"render", "song.wav", "-o", "out.mp4", "--size", "0x0"}, kExitUsage, "--size 0x0"},
        {{"render", "song.wav", "-o", "out.mp4", "--size", "100000x100000"}, kExitUsage, "--size 100000x100000"},
        {{"render", "song.wav", "-o", "out.mp4", "--size", "97x64"}, kExitUsage, "even width and height"},
        {{"render", "song.wav", "-o", "out.mp4", "--fps", "0"}, kExitUsage, "--fps"},
        {{"render", "song.wav", "-o", "out.mp4", "--spectrum", "cubic"}, kExitUsage, "--spectrum: cubic not in {linear,log}"},
        {{"render", "song.wav", "-o", "out.mp4", "--duration", "-1"}, kExitUsage, "--duration"},
        {{"render", "song.wav", "-o", "out.mp4", "--start", "5"}, kExitFault, "past the end of the audio"},
        {{"render", "song.wav", "-o", "out.mp4", "--min-db", "-20", "--max-db", "-50"}, kExitUsage, "--min-db"},
        {{"render", "song.wav", "-o", "out.mp4", "--min-db", "0"}, kExitUsage, "--min-db 0 must be below --max-db -30"},
        {{"render", "song.wav", "-o", "out.mp4", "--smoothing", "nan"}, kExitUsage, "smoothing nan"},
        // Readable bounds, not the 309 digits of the largest double.
        {{"render", "song.wav", "-o", "out.mp4", "--start", "-1e308"}, kExitUsage, "--start: expected seconds, 0 or more, not -1e308"},
        {{"render", "song.wav", "-o", "out.mp4", "--duration", "0"}, kExitUsage, "--duration: expected seconds, more than 0, not 0"},
        {{"render", "cut.wav", "-o", "out.mp4"}, kExitFault, "cut.wav: truncated: its header promises 2.000 s but the file holds only 0.500 s"},
        {{"render", "song.wav", "-o", "nowhere/out.mp4"}, kExitFault, "folder nowhere does not exist"},
        {{"render", "song.wav", "-o", "nowhere/f%04d.png"}, kExitFault, "cannot write nowhere/f%04d.png: folder nowhere does not exist"},
        {{"render", "song.wav", "-o", "song.wav/out.mp4"}, kExitFault, "song.wav is not a folder"},
        {{"render", "song.wav", "-o", "/proc/gridwhirl-out.mp4"}, kExitFault, "/proc/gridwhirl-out.mp4"},
        {{"render", "song.wav", "-o", "out.avi"}, kExitUsage, "unknown output type"},
        {{"render", "song.wav", "-o", "out%s.png"}, kExitUsage, "bad output name"},
        {{"render", "song.wav", "-o", "f%-4d.png"}, kExitUsage, "bad output name f%-4d.png"},
        {{"render", "song.wav", "-o", "out.png", "--at", "9"}, kExitFault, "--at"},
        {{"render", "song.wav", "-o", "out.mp4", "--plugin", "plugin.txt"}, kExitFault, "plugin.txt: not a loadable module"},
        {{"render", "song.wav", "-o", "out.mp4", "--settings", "none.ini"}, kExitFault, "none.ini: no such file"},
        {{"render", "song.wav", "-o", "out.mp4", "--set", "novalue"}, kExitUsage, "expected KEY=VALUE"},
        {{"render", "song.wav", "-o", "out.mp4", "--set", "resolution=500"}, kExitUsage, "from 2 to 128"},
        {{"render", "song.wav", "-o", "out.mp4", "--click", "1:2"}, kExitUsage, "expected SECONDS:X,Y"},
        {{"render", "song.wav"}, kExitUsage, "--output is required"},
    };
    for (const Case& c : cases) {
        // Only -q is added: with kSmall, the cases about --size would carry that option twice.
        const RunResult run = RunGridwhirl(Args(c.args, {"-q"}), folder.Path(), IsolatedEnvironment(folder));
        // Names a case by its music and by the first option after the output. The last case has
        // just two arguments, so the size is tested before element 4 is read.
        const std::string what = c.args[1] + " " + (c.args.size() > 4 ? c.args[4] : "");
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(folder.Files(), inputs) << what << ": nothing is left behind";
    }
}

TEST(Cli, MissingFfmpegSaysWhatToInstall) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    // PATH points at a folder that was never created, so no ffmpeg can be found even on a machine
    // that has one installed.
    const RunResult run = RunGridwhirl(Args({"render", "song.wav", "-o", "out.mp4"}), folder.Path(),
                                       {"PATH=" + (folder / "empty-path").string()});
    EXPECT_EQ(run.exitCode, kExitFault);
    EXPECT_NE(run.err.find("apt-get install ffmpeg"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"song.wav"});
}

// libsndfile 1.2 loops for ever opening this damaged WAV. Nothing can
// interrupt the library, but nothing is there to clean up yet either, so a
// kill (or Ctrl-C) must still end gridwhirl then, leaving no output.
TEST(Cli, MusicFileThatHangsTheDecoderStillYieldsToAKill) {
    constexpr const char* kHangingWavHex =
        "524946468601000057415645666d74201000000001000500401f0000803e0000020010004c4953541a000000"
        "4946464ff8ffffff4c61766635392e32372e31303000646174614001000032f50efb8000e305940a040ecd00"
        "00803e0000020010004c4953541a4af033f0fbf16cf51cfa7fff";
    std::string bytes;
    // Takes two digits at a time, so "0a" becomes the byte 10. hex[1] is read only once hex[0] is
    // known not to be the terminator, and a lone last digit would be dropped rather than read past
    // the end.
    for (const char* hex = kHangingWavHex; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16)));
    }
    ScratchFolder folder;
    std::ofstream(folder / "hang.wav", std::ios::binary) << bytes;
    const int pid = StartGridwhirl({"render", "hang.wav", "-o", "hang.mp4", "-q"}, folder.Path());
    // The kill comes once the file is open, where the library loops, rather
    // than after a fixed wait that a loaded machine can outlast. Generous
    // for a loaded machine; a quiet one takes a fraction of it.
    if (!WaitUntil([&] { return HasOpen(pid, folder / "hang.wav") || !StillRunning(pid); }, 60) ||
        !StillRunning(pid)) {
        // SIGKILL cannot be caught or held back, so the wait that follows returns even if the
        // program is stuck; its exit code and output then go into the failure message.
        kill(pid, SIGKILL);
        const RunResult ended = WaitForGridwhirl(pid, folder.Path());
        FAIL() << "hang.wav was not opened within 60 s (exit " << ended.exitCode << "): " << ended.err;
    }
    kill(pid, SIGTERM);
    const RunResult run = WaitForGridwhirl(pid, folder.Path());
    // Any non-zero code will do, because the point is that the process ends at all: if it did not
    // yield to SIGTERM, the wait above would not return.
    EXPECT_NE(run.exitCode, 0) << run.err;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"hang.wav"});
}

TEST(Cli, CtrlCLeavesAPlayableShorterVideo) {
    ScratchFolder folder;
    WriteAudio(folder / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 120.0, TestMusic);
    // At a terminal, as a user presses Ctrl-C, and once the progress bar
    // counts frames written: a request before them ends the run at once
    // with nothing kept, which a fixed wait met on a loaded machine.
    TerminalRun render({"render", "long.wav", "-o", "long.mp4", "--size", "640x360"}, folder.Path());
    // Generous for a loaded machine; a quiet one takes a fraction of it.
    ASSERT_TRUE(render.WaitUntilShown(FramesWritten, 120)) << "no frame written; the terminal showed\n"
                                                           << render.Shown();
    kill(render.Pid(), SIGINT);
    const RunResult run = render.Wait();
    // The code follows the shell's convention of 128 plus the signal number, and SIGINT is 2.
    EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    ASSERT_EQ(folder.Files(), (std::vector<std::string>{"long.mp4", "long.wav"})) << run.err;
    const std::string frames = Probe(folder / "long.mp4", "frames", "v:0");
    // An ASSERT, because std::stoi below throws on text that does not start with a number, and
    // this way ffprobe's own message is shown.
    ASSERT_EQ(frames.find("ffprobe failed"), std::string::npos) << frames;
    EXPECT_GT(std::stoi(frames), 0);
    // The command gives no --fps, and these checks count on 60 frames a second: the full 120 s
    // would be 7200 frames, so a smaller number shows that the run was really cut short.
    EXPECT_LT(std::stoi(frames), 120 * 60);
    // The sound runs at most 4096 samples (0.19 s here) ahead of the pictures.
    EXPECT_NEAR(std::stod(Probe(folder / "long.mp4", "stream=duration", "a:0")), std::stoi(frames) / 60.0, 0.25)
        << "the sound ends with the pictures";
}

TEST(Cli, QuietSilencesTheDecodersOwnNotes) {
    // libsndfile's MP3 decoder prints "Note: Trying to resync..." on its own
    // when it meets damage; -q means nothing but an error is printed.
    ScratchFolder folder;
    WriteAudio(folder / "whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 3.0, TestMusic);
    std::string bytes = ReadFile(folder / "whole.mp3");
    // The damage below covers bytes 15000 to 15399, and std::fill would write past the end of a
    // shorter file.
    ASSERT_GT(bytes.size(), 20000u);
    std::fill(bytes.begin() + 15000, bytes.begin() + 15400, '\x55');
    std::ofstream(folder / "damaged.mp3", std::ios::binary) << bytes;
    // Stands in for kSmall, whose --quiet would silence the loud run as well.
    const std::vector<std::string> frame = {"--size", "96x64", "--at", "1"};
    const RunResult loud = RunGridwhirl(Args({"render", "damaged.mp3", "-o", "loud.png"}, frame), folder.Path(),
                                        IsolatedEnvironment(folder));
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    // Without this proof that the damage makes the decoder speak, the quiet runs could pass simply
    // because there was nothing to silence.
    ASSERT_NE(loud.err.find("Note: "), std::string::npos) << "the fixture no longer makes the decoder speak: " << loud.err;
    // One track and several tracks are both tried, since -q must hold for a list of music as well
    // as for a single file.
    const std::vector<std::vector<std::string>> quiet = {{"render", "damaged.mp3", "-o", "quiet.png", "-q"},
                                                         {"render", "damaged.mp3", "whole.mp3", "-o", "{name}.png", "-q"}};
    for (const std::vector<std::string>& args : quiet) {
        const RunResult run = RunGridwhirl(Args(args, frame), folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Demands an empty error stream rather than the absence of "Note: ", so a progress bar or
        // any other message fails too.
        EXPECT_EQ(run.err, "") << args[3];
    }
}

// render, demo, play, live and stream take the same --size: the names and WxH, one
// set of limits, one message. A size that is taken lets the command go on to
// its next check, which fails on purpose before any work or window.
TEST(Cli, EveryCommandTakesTheSameSizes) {
    ScratchFolder folder;
    // With both variables empty there is no folder for settings, which stops play and live right
    // after the size check, before they need a display or a sound device.
    const std::vector<std::string> noSettingsFolder = {"HOME=", "XDG_CONFIG_HOME="};
    struct Command {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string nextCheck;  // the message once the size is taken (exit 1)
    };
    const Command commands[] = {
        {{"render", "missing.wav", "-o", "out.mp4", "-q"}, IsolatedEnvironment(folder), "missing.wav: no such file"},
        {{"demo", "-o", "nowhere/demo.mp4", "-q"}, IsolatedEnvironment(folder), "folder nowhere does not exist"},
        {{"play", "missing.wav"}, noSettingsFolder, "neither XDG_CONFIG_HOME nor HOME"},
        {{"live"}, noSettingsFolder, "neither XDG_CONFIG_HOME nor HOME"},
        {{"stream", "missing.wav", "-o", "out.m3u8", "-q"},
         IsolatedEnvironment(folder),
         "no track of the playlist can be played"},
    };
    struct Size {
        const char* text;
        int exitCode;
        std::string message;  // empty: the command's next check
    };
    // The accepted sizes cover names in either case, a capital X and the largest frame, 7680x4320,
    // which is itself allowed. 15x600 is one pixel under the minimum width of 16.
    const Size sizes[] = {
        {"1080p", kExitFault, ""},
        {"vertical", kExitFault, ""},
        {"4K", kExitFault, ""},
        {"1280X720", kExitFault, ""},
        {"7680x4320", kExitFault, ""},
        {"800by600", kExitUsage, "--size 800by600: expected WIDTHxHEIGHT, such as 1280x720, or one of 720p, 1080p"},
        {"8k", kExitUsage, "--size 8k: expected WIDTHxHEIGHT"},
        {"16384x16384", kExitUsage, "--size 16384x16384: frames must be between 16x16 and 7680x4320 pixels"},
        {"15x600", kExitUsage, "--size 15x600: frames must be between 16x16 and 7680x4320 pixels"},
    };
    for (const Command& command : commands) {
        // Every command meets every size, 5 times 9 or 45 runs, so a command with its own parser
        // or limits would show up here.
        for (const Size& size : sizes) {
            std::vector<std::string> args = command.args;
            args.insert(args.end(), {"--size", size.text});
            const RunResult run = RunGridwhirl(args, folder.Path(), command.environment);
            const std::string what = command.args[0] + " --size " + size.text;
            EXPECT_EQ(run.exitCode, size.exitCode) << what << ": " << run.err;
            // An accepted size proves itself by how far the command gets: the error must then be
            // the one from its next check.
            const std::string& message = size.message.empty() ? command.nextCheck : size.message;
            EXPECT_NE(run.err.find(message), std::string::npos) << what << ": " << run.err;
        }
    }
    EXPECT_EQ(folder.Files(), std::vector<std::string>{}) << "nothing is written";
}
