// gridwhirl render under the faults a hostile user or a broken system brings:
// outputs that name the input, encoders that fail quietly, sound too short
// for the encoder's packets, stop requests, names at the length limit. Each
// must end in a true exit code and message with nothing of the user's lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "host/system/tests/test_support.h"

namespace {

// Every file in the folder with its contents.
std::map<std::string, std::string> Snapshot(const ScratchFolder& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : folder.Files()) {
        if (std::filesystem::is_regular_file(folder / name)) files[name] = ReadFile(folder / name);
    }
    return files;
}

// Every name under the folder, a sub-folder's entries after it as
// "folder/name", with the byte count of each file: what a failed check of
// leftovers shows, since a leftover's name and size say which step made it.
std::string Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        std::string name = std::filesystem::relative(entry->path(), folder).string();
        std::error_code sizeError;
        if (entry->is_directory(sizeError)) name += "/";
        else name += " (" + std::to_string(entry->file_size(sizeError)) + " bytes)";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text.empty() ? "nothing" : text;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The names that differ between two snapshots, and how: empty when none.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string text;
    for (const auto& [name, contents] : before) {
        const auto found = after.find(name);
        if (found == after.end()) text += name + " is gone; ";
        else if (found->second != contents) text += name + " changed; ";
    }
    for (const auto& [name, contents] : after) {
        if (!before.contains(name)) text += name + " is new; ";
    }
    return text;
}

// The encoders a render asks for, as `ffmpeg -encoders` lists them.
const std::string kEveryEncoder =
    "echo ' V....D libx264 H.264'; echo ' V....D libvpx-vp9 VP9'; echo ' A..... aac AAC'; "
    "echo ' A..... libopus Opus'";

// A stand-in for ffmpeg, first on PATH: a shell script run with ffmpeg's
// arguments (the output file is the last one, as a file: URL). It lists the
// encoders `encoders` echoes, and runs the body for the rest.
void WriteFakeFfmpeg(const std::filesystem::path& folder, const std::string& body,
                     const std::string& encoders = kEveryEncoder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ffmpeg") << "#!/bin/sh\n"
                                        "case \"$*\" in *-encoders*) "
                                     << encoders
                                     << "; exit 0;; esac\n"
                                        "for out; do :; done; out=${out#file:}\n"
                                     << body;
    std::filesystem::permissions(folder / "ffmpeg", std::filesystem::perms::owner_all);
}

void WriteWav(const std::filesystem::path& path, int rate, double seconds) {
    WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, seconds, TestMusic);
}

// The isolated environment with the stand-ins in folder/bin first on PATH.
std::vector<std::string> EnvironmentWithStandIns(const ScratchFolder& folder) {
    std::vector<std::string> environment = IsolatedEnvironment(folder);
    environment.push_back("PATH=" + (folder / "bin").string() + ":" + std::getenv("PATH"));
    return environment;
}

// song.wav rendered small and quickly to `output` through the stand-in.
RunResult RenderSongThroughFakeFfmpeg(const ScratchFolder& folder, const std::string& output) {
    return RunGridwhirl({"render", "song.wav", "-o", output, "--size", "96x64", "--fps", "20", "-q", "-y"},
                        folder.Path(), EnvironmentWithStandIns(folder));
}

}  // namespace

TEST(RenderFaults, RefusedRunsLeaveEveryFileAsItWas) {
    ScratchFolder folder;
    WriteWav(folder / "song.wav", 44100, 1.0);
    std::filesystem::copy_file(folder / "song.wav", folder / "song.mp4");
    std::filesystem::create_hard_link(folder / "song.wav", folder / "linked.png");
    std::filesystem::create_symlink("song.wav", folder / "pointer.mp4");
    std::filesystem::create_directories(folder / "seq");
    std::filesystem::create_hard_link(folder / "song.wav", folder / "seq/f003.png");
    std::filesystem::create_directories(folder / "seq/g004.png");
    WriteWav(folder / "one-hertz.wav", 1, 5.0);
    WriteWav(folder / "ten-hertz.wav", 10, 5.0);
    WriteWav(folder / "below.wav", 7999, 0.5);
    std::filesystem::create_directories(folder / "frames");
    std::ofstream(folder / "frames/f0005.png") << "precious";
    std::filesystem::copy_file(folder / "song.wav", folder / "a.wav");
    std::filesystem::copy_file(folder / "song.wav", folder / "ax.mp4");
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
    const auto before = Snapshot(folder);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
        bool force = true;  // -y: past the refusal to replace an existing output, to the checks after it
    };
    const Case cases[] = {
        {{"render", "song.mp4", "-o", "song.mp4"}, kExitFault, "it is the music file song.mp4"},
        {{"render", "song.wav", "-o", "linked.png"}, kExitFault, "it is the music file song.wav"},
        {{"render", "song.wav", "-o", "pointer.mp4"}, kExitFault, "it is the music file song.wav"},
        {{"render", "song.wav", "-o", "seq/f%03d.png"}, kExitFault, "f003.png: it is the music file"},
        {{"render", "song.wav", "-o", "seq/g%03d.png"}, kExitFault, "g004.png: it is a folder"},
        {{"render", "one-hertz.wav", "-o", "out.mp4"}, kExitFault, "unsupported sample rate 1 Hz"},
        {{"render", "ten-hertz.wav", "-o", "out.mp4"}, kExitFault, "unsupported sample rate 10 Hz"},
        {{"render", "below.wav", "-o", "out.mp4"}, kExitFault, "unsupported sample rate 7999 Hz"},
        {{"render", "song.wav", "-o", "out.mp4", "--start", "nan"}, kExitUsage, "--start"},
        {{"render", "song.wav", "-o", "out.mp4", "--duration", "inf"}, kExitUsage, "--duration"},
        {{"render", "song.wav", "-o", "out.png", "--at", "nan"}, kExitUsage, "--at"},
        {{"render", "song.wav", "-o", "out.mp4", "--click", "1.5:10,10"}, kExitFault, "after the last rendered frame"},
        {{"render", "song.wav", "-o", "out.png", "--at", "0.5", "--click", "0.6:1,1"}, kExitFault,
         "after the last rendered frame"},
        // Every frame a sequence would write is looked at, not only its first.
        {{"render", "song.wav", "-o", "frames/f%04d.png", "--duration", "0.5"}, kExitUsage,
         "frames/f0005.png already exists", false},
        // An album's first output is its second track's music.
        {{"render", "a.wav", "ax.mp4", "-o", "{name}x.mp4"}, kExitFault,
         "cannot write ax.mp4: it is the music file ax.mp4"},
        {{"render", "a.wav", "ax.mp4", "-o", "{name}x.mp4"}, kExitUsage, "ax.mp4 already exists", false},
        // A pipe is refused before anything opens it (the tag reader waited on it).
        {{"render", "fifo.wav", "-o", "out.mp4"}, kExitFault, "fifo.wav: not a regular file"},
        {{"render", "song.wav", "fifo.wav", "-o", "{name}.mkv"}, kExitFault, "fifo.wav: not a regular file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "96x64", "--fps", "20", "-q"});
        if (c.force) args.push_back("-y");
        const RunResult run = RunGridwhirl(args, folder.Path(), IsolatedEnvironment(folder));
        std::string what;
        for (const std::string& arg : c.args) what += (what.empty() ? "" : " ") + arg;
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(Differences(before, Snapshot(folder)), "") << what << ": every file keeps its name and contents";
    }
}

TEST(RenderFaults, AnEncoderThatFailsQuietlyIsAFailureAndTheOldVideoStays) {
    struct Case {
        const char* name;
        std::string script;
        std::string message;
    };
    // Each reads its input to the end, as a working encoder would.
    const std::string drain = "cat <&3 >/dev/null\n";
    const Case cases[] = {
        {"writes nothing", drain + "exit 0\n", "it is empty"},
        {"writes a header only", drain + "printf '\\000\\000\\000\\030ftypisom\\000\\000\\002\\000' > \"$out\"\n",
         "runs past the end"},
        {"writes no index", drain + "printf '\\000\\000\\000\\010ftyp\\000\\000\\000\\010mdat' > \"$out\"\n",
         "no moov index"},
        {"is killed", "kill -9 $$\n", "killed by signal 9"},
        {"fails in silence", drain + "exit 3\n", "exited with status 3"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        WriteWav(folder / "song.wav", 44100, 1.0);
        std::ofstream(folder / "out.mp4") << "an earlier render";
        WriteFakeFfmpeg(folder / "bin", c.script);
        const RunResult run = RenderSongThroughFakeFfmpeg(folder, "out.mp4");
        EXPECT_EQ(run.exitCode, kExitFault) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(ReadFile(folder / "out.mp4"), "an earlier render") << c.name;
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"bin", "out.mp4", "song.wav"})) << c.name;
    }
}

TEST(RenderFaults, AMissingEncoderIsNamedWithTheCodecsThereAndTheOldVideoStays) {
    // The encoder check runs beside the first frames, so the encoders have
    // started by the time it answers: whether they fail at once, as an
    // ffmpeg without the encoder does, or run to the end, the check's word
    // is the one given, and nothing is joined or replaced.
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"fails at once", "echo \"Unknown encoder 'libx264'\" >&2\nexit 1\n"},
        {"fails after the frames", "cat <&3 >/dev/null\nsleep 0.3\necho 'Conversion failed!' >&2\nexit 1\n"},
        {"takes every frame", "cat <&3 >/dev/null\nprintf 'not a video' > \"$out\"\n"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        WriteWav(folder / "song.wav", 44100, 1.0);
        std::ofstream(folder / "out.mp4") << "an earlier render";
        // A slow answer, as from a loaded machine, comes after the frames.
        WriteFakeFfmpeg(folder / "bin", c.script, "sleep 0.2; echo ' V....D libvpx-vp9 VP9'; echo ' A..... aac AAC'");
        const RunResult run = RenderSongThroughFakeFfmpeg(folder, "out.mp4");
        EXPECT_EQ(run.exitCode, kExitFault) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("this ffmpeg has no libx264 encoder for --codec h264; video codecs it can encode "
                               "here: vp9 (libvpx-vp9)"),
                  std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_EQ(ReadFile(folder / "out.mp4"), "an earlier render") << c.name;
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"bin", "out.mp4", "song.wav"})) << c.name;
    }
}

TEST(RenderFaults, AMatroskaFileCutShortIsAFailureAndTheOldVideoStays) {
    // As for MP4: an ffmpeg that exits 0 with a stump of a Matroska or WebM
    // file used to replace an earlier render with it.
    struct Case {
        const char* output;
        std::string bytes;  // printf's text of what the stand-in writes
        std::string message;
    };
    const std::string header = "\\032\\105\\337\\243\\200";  // an empty EBML header
    const std::string segment = "\\030\\123\\200\\147";
    const Case cases[] = {
        {"out.mkv", "", "it is empty"},
        {"out.mkv", "\\000\\000\\000\\030ftypisom", "it does not start with an EBML header"},
        {"out.mkv", header, "it has no Segment after its header"},
        {"out.webm", header + segment + "\\001\\000\\000\\000\\000\\000\\000\\377\\000",
         "its Segment runs past the end"},
        {"out.webm", header + segment + "\\001\\377\\377\\377\\377\\377\\377\\377",
         "its Segment has no length"},
        {"out.mkv", header + segment + "\\204\\025\\111\\251\\146", "ends inside an element header"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        WriteWav(folder / "song.wav", 44100, 1.0);
        std::ofstream(folder / c.output) << "an earlier render";
        WriteFakeFfmpeg(folder / "bin", "cat <&3 >/dev/null\nprintf '" + c.bytes + "' > \"$out\"\n");
        const RunResult run = RenderSongThroughFakeFfmpeg(folder, c.output);
        EXPECT_EQ(run.exitCode, kExitFault) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << ": " << run.err;
        EXPECT_EQ(ReadFile(folder / c.output), "an earlier render") << c.message;
    }
}

TEST(RenderFaults, SoundShorterThanAnAudioPacketDoesNotStallTheEncoder) {
    // 200 samples at 8 kHz are a fifth of the encoder's audio packet, under
    // six frames larger than its pipe: the encoder must learn that the sound
    // has ended while frames are still coming. (This used to hang.)
    ScratchFolder folder;
    WriteWav(folder / "blip.wav", 8000, 0.025);
    const RunResult run = RunGridwhirl({"render", "blip.wav", "-o", "blip.mp4", "--size", "1280x720", "--fps", "240", "-q"},
                                       folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Probe(folder / "blip.mp4", "frames", "v:0"), "6");
    EXPECT_EQ(Probe(folder / "blip.mp4", "stream=codec_type", "a:0"), "audio");
}

TEST(RenderFaults, OutputNamesAtTheLengthLimitAreWritten) {
    ScratchFolder folder;
    WriteWav(folder / "song.wav", 44100, 0.5);
    const long nameMax = pathconf(folder.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    struct Case {
        std::string extension;
        size_t writtenLength;  // of the extension in the names written
    };
    const Case cases[] = {{".mp4", 4}, {".png", 4}, {"%03d.png", 7}};
    for (const auto& [extension, writtenLength] : cases) {
        const std::string name = std::string(static_cast<size_t>(nameMax) - writtenLength, 'n') + extension;
        const RunResult run = RunGridwhirl({"render", "song.wav", "-o", name, "--size", "96x64", "--fps", "20", "-q"},
                                           folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, 0) << extension << ": " << run.err;
        const std::vector<std::string> files = folder.Files();
        for (const std::string& file : files) {
            if (file == "song.wav") continue;
            EXPECT_EQ(file.size(), static_cast<size_t>(nameMax)) << extension << ": " << file;
            std::filesystem::remove(folder / file);
        }
        EXPECT_GE(files.size(), 2u) << extension << ": the output is there";
    }
}

TEST(RenderFaults, StopRequestsGiveTheShellsExitCodesAndLeaveNoTemporaryFiles) {
    struct Case {
        const char* name;
        const char* output;
        int signal;
        bool twice;
        int exitCode;  // -1: ended by the signal itself, which a shell shows as 128 + the signal
    };
    const Case cases[] = {
        {"SIGINT", "long.mp4", SIGINT, false, 130},
        {"SIGTERM", "long.mp4", SIGTERM, false, 143},
        {"SIGINT, frames", "f%05d.png", SIGINT, false, 130},
        // A second request ends the program at once, output or not.
        {"SIGINT twice", "long.mp4", SIGINT, true, -1},
        {"SIGTERM twice", "long.mp4", SIGTERM, true, -1},
        {"SIGINT twice, frames", "f%05d.png", SIGINT, true, -1},
    };
    ScratchFolder music;
    WriteWav(music / "long.wav", 22050, 120.0);
    for (const Case& c : cases) {
        ScratchFolder folder;
        std::filesystem::copy_file(music / "long.wav", folder / "long.wav");
        // --set makes a temporary copy of the settings, in TMPDIR.
        ScratchFolder temporary;
        TerminalRun render(
            {"render", "long.wav", "-o", c.output, "--size", "640x360", "--set", "resolution=064"}, folder.Path(),
            {"XDG_CONFIG_HOME=" + (temporary / "config").string(), "TMPDIR=" + temporary.Path().string()});
        // A request before the first frame ends the run at once (nothing
        // would look at a flag then): the signal waits until the progress
        // bar counts frames written.
        ASSERT_TRUE(render.WaitUntilShown(FramesWritten, 120)) << c.name << ": no frame written; the terminal showed\n"
                                                               << render.Shown();
        kill(render.Pid(), c.signal);
        if (c.twice) {
            // Far less than closing the output takes; enough for the first to be seen.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kill(render.Pid(), c.signal);
        }
        const RunResult run = render.Wait();
        const std::string heldMessage = std::string("interrupted: ") + c.output + " holds the first";
        // Two signals of one kind that arrive before the first is handled
        // merge into one, and a stop can also be over before the second
        // comes: then the run ends as after a single request, and says so.
        const bool endedAsOneRequest = c.twice && run.exitCode == 128 + c.signal && run.err.find(heldMessage) != std::string::npos;
        if (!endedAsOneRequest) {
            EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        }
        const bool frames = std::string(c.output).ends_with(".png");
        for (const std::string& file : folder.Files()) {
            const bool output = frames ? file.starts_with("f") && file.ends_with(".png") : file == c.output;
            EXPECT_TRUE(file == "long.wav" || output)
                << c.name << ": left " << file << "; the folder holds " << Listing(folder.Path()) << "\n" << run.err;
        }
        EXPECT_EQ(temporary.Files(), std::vector<std::string>{})
            << c.name << ": the settings copy is removed; TMPDIR holds " << Listing(temporary.Path());
        if (!c.twice) {
            EXPECT_NE(run.err.find(heldMessage), std::string::npos) << run.err;
            EXPECT_GT(folder.Files().size(), 1u) << c.name << ": the frames made so far are kept";
        }
        if (!c.twice && !frames) {
            // The sound, sent a little ahead of the pictures, ends with them
            // (it used to run 93 ms on): to one AAC packet of 1024 samples,
            // and the millisecond to which MP4's edit list rounds a length.
            const double pictures = std::stod(Probe(folder / c.output, "stream=duration", "v:0"));
            const double sound = std::stod(Probe(folder / c.output, "stream=duration", "a:0"));
            EXPECT_LE(std::abs(sound - pictures), 1024.0 / 22050 + 0.001)
                << c.name << ": pictures " << pictures << " s, sound " << sound << " s";
        }
    }
}

TEST(RenderFaults, AStopReachesARenderWhoseEncoderStoppedReadingFrames) {
    // This encoder reads no frame before the sound has ended, as ffmpeg
    // does when it waits for an audio packet that never comes: the frame
    // being written can never finish. (A stop used to wait for it for ever.)
    ScratchFolder folder;
    WriteWav(folder / "long.wav", 22050, 60.0);
    WriteFakeFfmpeg(folder / "bin", "cat <&4 >/dev/null; cat <&3 >/dev/null\n"
                                    "printf '\\000\\000\\000\\010ftyp\\000\\000\\000\\010moov"
                                    "\\000\\000\\000\\010mdat' > \"$out\"\n");
    const std::vector<std::string> environment = EnvironmentWithStandIns(folder);
    TerminalRun render({"render", "long.wav", "-o", "long.mp4", "--size", "640x360"}, folder.Path(), environment);
    // The stop must find frames handed to the encoder, so it waits until
    // the progress bar counts some rather than for a time.
    ASSERT_TRUE(render.WaitUntilShown(FramesWritten, 120)) << "no frame written; the terminal showed\n"
                                                           << render.Shown();
    kill(render.Pid(), SIGINT);
    const RunResult run = render.Wait();
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("interrupted: long.mp4 holds the first"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"bin", "long.mp4", "long.wav"}));
}

namespace {

// Runs gridwhirl as under `ulimit -f`: no file it writes may grow past
// `bytes`.
RunResult RunWithFileSizeLimit(rlim_t bytes, const std::vector<std::string>& arguments, const ScratchFolder& folder) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    const RunResult run = RunGridwhirl(arguments, folder.Path(), IsolatedEnvironment(folder));
    setrlimit(RLIMIT_FSIZE, &saved);
    return run;
}

}  // namespace

TEST(RenderFaults, AFileSizeLimitFailsTheRenderAndKeepsEveryEarlierFile) {
    // The frames of this music grow from the first to the last; a limit just
    // under the largest lets the first few through and stops the render
    // part-way, the moment an earlier render's frames are most at risk.
    ScratchFolder folder;
    WriteWav(folder / "song.wav", 44100, 2.0);
    WriteAudio(folder / "earlier.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0,
               [](double t, int) { return 0.3 * std::sin(2 * 3.14159 * 220 * t); });
    // -y: each render replaces what the one before it wrote.
    const std::vector<std::string> options = {"--size", "320x240", "--fps", "10", "-q", "-y"};
    auto render = [&](const std::string& music, const std::string& output) {
        std::vector<std::string> args = {"render", music, "-o", output};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    std::filesystem::create_directories(folder / "sizes");
    ASSERT_EQ(RunGridwhirl(render("song.wav", "sizes/f%03d.png"), folder.Path(), IsolatedEnvironment(folder)).exitCode, 0);
    uintmax_t largest = 0;
    int largestAt = 0;
    for (int frame = 1; frame <= 20; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "sizes/f%03d.png", frame);
        const uintmax_t size = std::filesystem::file_size(folder / name);
        if (size > largest) std::tie(largest, largestAt) = std::tuple(size, frame);
    }
    ASSERT_GT(largestAt, 1) << "the fixture needs frames written before the one that fails";
    std::filesystem::remove_all(folder / "sizes");

    std::filesystem::create_directories(folder / "seq");
    ASSERT_EQ(RunGridwhirl(render("earlier.wav", "seq/f%03d.png"), folder.Path(), IsolatedEnvironment(folder)).exitCode, 0);
    std::ofstream(folder / "out.mp4") << "an earlier render";
    const auto before = Snapshot(folder);
    std::map<std::string, std::string> earlierFrames;
    for (const std::string& name : FilesIn(folder / "seq")) earlierFrames[name] = ReadFile(folder / "seq" / name);
    ASSERT_EQ(earlierFrames.size(), 20u);

    const RunResult frames = RunWithFileSizeLimit(largest - 1, render("song.wav", "seq/f%03d.png"), folder);
    EXPECT_EQ(frames.exitCode, kExitFault) << frames.err;
    EXPECT_NE(frames.err.find("File too large"), std::string::npos) << frames.err;
    std::map<std::string, std::string> afterFrames;
    for (const std::string& name : FilesIn(folder / "seq")) afterFrames[name] = ReadFile(folder / "seq" / name);
    EXPECT_EQ(Differences(earlierFrames, afterFrames), "")
        << "every frame of the earlier render is there, unchanged, and nothing else";

    const RunResult video = RunWithFileSizeLimit(4096, render("song.wav", "out.mp4"), folder);
    EXPECT_EQ(video.exitCode, kExitFault) << video.err;
    EXPECT_NE(video.err.find("out.mp4"), std::string::npos) << video.err;
    EXPECT_EQ(Differences(before, Snapshot(folder)), "") << "the earlier video is kept and no temporary file is left";
}

namespace {

// A TCP listener on 127.0.0.1 at a free port, which must never be called.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Port() const { return port_; }
    // Whether anything has connected since the last look.
    bool Called() const {
        bool called = false;
        for (int connection; (connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; called = true) {
            close(connection);
        }
        return called;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

TEST(RenderFaults, FolderNamesThatLookLikeProtocolsStayFolders) {
    // Each folder's name is a protocol ffmpeg knows; every path it is handed
    // (the music, the chunks, the sound, the join lists, the output) must
    // still be a file in that folder. "http:" once sent the chunks to the
    // listener by POST and "tcp:" the encoded sound.
    const Listener listener;
    const std::string server = "127.0.0.1:" + std::to_string(listener.Port());
    const std::string cases[] = {"tcp://" + server + "/x.webm", "http://" + server + "/x.mp4", "file:/x.mkv",
                                 "pipe:/x.mp4", "concat:/x.mov"};
    for (const std::string& output : cases) {
        ScratchFolder folder;
        const std::filesystem::path inside = std::filesystem::path(output).parent_path();
        std::filesystem::create_directories(folder / inside.string());
        // The music sits there too, and goes through ffmpeg as well as libsndfile.
        const std::string music = (inside / "s.wav").string();
        WriteWav(folder / music, 44100, 1.0);
        const RunResult run = RunGridwhirl({"render", music, "-o", output, "--size", "96x64", "--fps", "20", "-q"},
                                           folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, 0) << output << ": " << run.err;
        EXPECT_EQ(Probe(folder / output, "frames", "v:0"), "20") << output;
        EXPECT_EQ(FilesIn(folder / inside.string()),
                  (std::vector<std::string>{"s.wav", std::filesystem::path(output).filename()}))
            << output << ": the output is there and nothing else is left";
        EXPECT_FALSE(listener.Called()) << output << ": something was sent to " << server;
    }
}

namespace {

// The processes whose working folder is `folder`: gridwhirl's children run
// there.
std::vector<int> ProcessesIn(const std::filesystem::path& folder) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "cwd", error) == folder) found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace

TEST(RenderFaults, AStopBeforeTheFirstFrameEndsTheRunAndEveryChild) {
    // A tag reader that never answers, as ffprobe did on a pipe: the request
    // comes while the render waits for it, where no loop looks at a flag
    // (an album used to swallow SIGTERM there, and left ffprobe behind).
    const std::vector<std::string> cases[] = {{"render", "a.wav", "-o", "a.mp4"},
                                              {"render", "a.wav", "b.wav", "-o", "{name}.mp4"}};
    for (const std::vector<std::string>& args : cases) {
        ScratchFolder folder;
        WriteWav(folder / "a.wav", 22050, 5.0);
        WriteWav(folder / "b.wav", 22050, 5.0);
        std::filesystem::create_directories(folder / "bin");
        std::ofstream(folder / "bin/ffprobe") << "#!/bin/sh\nexec sleep 600\n";
        std::filesystem::permissions(folder / "bin/ffprobe", std::filesystem::perms::owner_all);
        const std::vector<std::string> environment = EnvironmentWithStandIns(folder);
        std::vector<std::string> options = args;
        options.insert(options.end(), {"--size", "96x64", "-q"});
        const int pid = StartGridwhirl(options, folder.Path(), environment);
        const auto waiting = [&] {
            const std::vector<int> processes = ProcessesIn(folder.Path());
            return std::any_of(processes.begin(), processes.end(), [](int process) {
                return ReadFile("/proc/" + std::to_string(process) + "/comm") == "sleep\n";
            });
        };
        for (int tries = 0; tries < 100 && !waiting(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(waiting()) << args.size() << " arguments: the tag reader did not start";
        kill(pid, SIGTERM);
        const RunResult run = WaitForGridwhirl(pid, folder.Path());
        EXPECT_EQ(run.exitCode, -1) << "ended by SIGTERM itself: " << run.err;
        // Reaped before gridwhirl ended, so none is left for a moment later.
        EXPECT_EQ(ProcessesIn(folder.Path()), std::vector<int>{}) << args.size() << " arguments: a child outlived the run";
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"a.wav", "b.wav", "bin"})) << args.size() << " arguments";
    }
}

TEST(RenderFaults, WhatAKilledRenderLeftIsRemovedByTheNextOne) {
    // kill -9 gives no chance to clean up: the chunks, the partial output
    // and a sequence's staged frames stayed for ever (49 MB and 144 MB seen).
    ScratchFolder folder;
    WriteWav(folder / "long.wav", 22050, 60.0);
    WriteWav(folder / "song.wav", 22050, 0.5);
    const struct {
        const char* output;
        const char* again;
    } cases[] = {{"long.mp4", "again.mp4"}, {"f%05d.png", "g%05d.png"}};
    for (const auto& c : cases) {
        const int pid = StartGridwhirl({"render", "long.wav", "-o", c.output, "--size", "320x240", "-q"}, folder.Path(),
                                       IsolatedEnvironment(folder));
        const auto leftovers = [&] {
            std::vector<std::string> hidden;
            for (const std::string& name : folder.Files()) {
                if (name.starts_with(".")) hidden.push_back(name);
            }
            return hidden;
        };
        for (int tries = 0; tries < 100 && leftovers().empty(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(pid, SIGKILL);
        WaitForGridwhirl(pid, folder.Path());
        // The killed render's encoders outlive it until their pipes end; one
        // still writing into the staging folder refills it while the next
        // render empties it, and that render leaves it for a later one.
        EXPECT_TRUE(WaitUntil([&] { return ProcessesIn(folder.Path()).empty(); }, 60))
            << c.output << ": the killed render's children went on running";
        const std::vector<std::string> left = leftovers();
        ASSERT_FALSE(left.empty()) << c.output << ": the killed render left nothing to clean up";
        const RunResult run = RunGridwhirl({"render", "song.wav", "-o", c.again, "--size", "96x64", "--fps", "20"},
                                           folder.Path(), IsolatedEnvironment(folder));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const std::string& name : left) {
            EXPECT_NE(run.err.find("removed " + name + ", left in . by a render that was killed"), std::string::npos)
                << c.output << ": " << run.err;
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.output;
    }
}

TEST(RenderFaults, OnlyOurOwnLeftoversOfAGoneProcessAreRemoved) {
    ScratchFolder folder;
    WriteWav(folder / "song.wav", 22050, 0.5);
    // A pid that names no process any more.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child);
    const std::string alive = std::to_string(getpid());
    struct Case {
        std::string name;
        bool folder;
        bool removed;
    };
    const Case cases[] = {
        {".gridwhirl-" + gone + "-Ab3xYz", true, true},
        {".song.partial-" + gone + "-0123abcd.mp4", false, true},
        {".frames.partial-" + gone + "-89abcdef", false, true},
        {".gridwhirl-" + alive + "-Ab3xYz", true, false},           // its render is still at work
        {".song.partial-" + alive + "-0123abcd.mp4", false, false},
        {".gridwhirl-Ab3xYz", true, false},                          // no pid: not one of ours
        {".gridwhirl-" + gone + "-Zz9zZz", false, false},            // a file, where ours is a folder
        {".song.partial-" + gone + "-0123abcd.mp4.d", true, false},  // a folder, where ours is a file
        {".song.partial-" + gone + "-notahex1.mp4", false, false},
        {"song.partial-" + gone + "-0123abcd.mp4", false, false},    // not hidden
        {".gridwhirl-" + gone + "-Ab3xYz-notes.txt", false, false},
    };
    for (const Case& c : cases) {
        if (c.folder) {
            std::filesystem::create_directories(folder / c.name);
            std::ofstream(folder / c.name / "chunk-000000.mp4") << "chunk";
        } else {
            std::ofstream(folder / c.name) << "kept";
        }
    }
    const RunResult run = RunGridwhirl({"render", "song.wav", "-o", "out.mp4", "--size", "96x64", "--fps", "20"},
                                       folder.Path(), IsolatedEnvironment(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const Case& c : cases) {
        const bool there = std::filesystem::exists(std::filesystem::symlink_status(folder / c.name));
        const bool said = run.err.find("removed " + c.name + ",") != std::string::npos;
        EXPECT_EQ(!there, c.removed) << c.name << ": " << run.err;
        EXPECT_EQ(said, c.removed) << c.name << ": " << run.err;
    }
}
