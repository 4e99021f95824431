// gridwhirl stream: where it may send, how it paces, and that a playlist
// arrives as one stream with no gap, through a dropped connection too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <cmath>
#include <random>
#include <sstream>

#include "host/system/child_process.h"
#include "host/system/host_error.h"
#include "host/stream/stream_session.h"
#include "host/system/tests/test_support.h"

namespace {

using Seconds = std::chrono::duration<double>;

void WriteTone(const std::filesystem::path& path, double seconds) {
    WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, seconds, TestMusic);
}

// Frames every 1/fps with no gap and no repeat.
void ExpectEvenlySpaced(const std::vector<double>& times, double fps, size_t count) {
    ASSERT_EQ(times.size(), count);
    for (size_t i = 1; i < times.size(); ++i) {
        ASSERT_NEAR(times[i] - times[i - 1], 1 / fps, 1e-3) << "between frames " << i - 1 << " and " << i;
    }
}

int FreePort() {
    std::random_device entropy;
    return 20000 + static_cast<int>(entropy() % 20000);
}

// A UDP port on the loopback that nothing holds: the system picks it for a
// socket, which lets it go for the listener to take.
int FreeUdpPort() {
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot find a free UDP port");
    }
    close(probe);
    return ntohs(address.sin_port);
}

// Whether a socket is bound to the UDP port on 127.0.0.1, as the kernel
// lists them: a listener is ready once it is.
bool UdpPortBound(int port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/udp");
    for (std::string line; std::getline(table, line);) {
        if (line.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Whether something listens on the TCP port of 127.0.0.1 (or of every
// address), as the kernel lists its sockets.
bool TcpPortListening(int port) {
    char loopback[32];
    char any[32];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X", port);
    std::snprintf(any, sizeof any, "00000000:%04X", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if ((local == loopback || local == any) && state == "0A") return true;  // 0A: LISTEN
    }
    return false;
}

bool FfmpegReadsSrt() {
    ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-protocols"}, {}, "ffmpeg", ChildProcess::Output::kPiped);
    std::string text;
    uint8_t buffer[4096];
    for (size_t got; (got = ffmpeg.ReadSome(buffer)) > 0;) text.append(reinterpret_cast<char*>(buffer), got);
    ffmpeg.Wait();
    // One protocol a line, under the headings "Input:" and "Output:".
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word == "srt") return true;
    }
    return false;
}

const std::vector<std::string> kSmall = {"--size", "160x96", "--fps", "10", "--defaults"};

std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

}  // namespace

TEST(StreamCli, APlaylistBecomesOneHlsStreamInRealTimeWithNoGap) {
    ScratchFolder folder;
    WriteTone(folder / "one.wav", 1.5);
    WriteTone(folder / "two.wav", 1.55);  // its last frame is filled out with silence
    std::filesystem::create_directory(folder / "tcp:");
    const auto started = std::chrono::steady_clock::now();
    RunResult result = RunGridwhirl(
        With({"stream", "one.wav", "two.wav", "-o", "tcp:/live.m3u8", "--now-playing", "np.txt"}, kSmall), folder.Path());
    const double took = Seconds(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GE(took, 3.1) << "the stream ran faster than the music";
    const std::filesystem::path playlist = folder / "tcp:/live.m3u8";
    const std::string text = ReadFile(playlist);
    EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos) << text;
    const std::vector<double> video = ProbeTimes(playlist, "packet", "v:0");
    ExpectEvenlySpaced(video, 10, 31);
    const std::vector<double> sound = ProbeTimes(playlist, "packet", "a:0");
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.back() - sound.front(), 3.1, 0.05) << "the sound runs as long as the pictures";
    EXPECT_EQ(ReadFile(folder / "np.txt"), "two\n");
    EXPECT_NE(result.err.find("now playing 2/2 two"), std::string::npos) << result.err;
}

TEST(StreamCli, ASlidingWindowKeepsOnlyTheLastSegments) {
    ScratchFolder folder;
    WriteTone(folder / "one.wav", 6.2);
    RunResult result = RunGridwhirl(With({"stream", "one.wav", "-o", "w.m3u8", "--window", "2", "-q"}, kSmall),
                                    folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int segments = 0;
    for (const std::string& name : folder.Files()) segments += name.ends_with(".ts");
    EXPECT_LE(segments, 2) << "old segments are deleted";
    const std::string text = ReadFile(folder / "w.m3u8");
    EXPECT_EQ(text.find("w-000000.ts"), std::string::npos) << text;
    EXPECT_NE(text.find("w-000003.ts"), std::string::npos) << text;
}

TEST(StreamCli, ARestartedServerGetsTheStreamBackAndTracksFollowWithoutAGap) {
    ScratchFolder folder;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteTone(folder / name, 2);
    const int port = FreePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/SECRETKEY";
    const auto listen = [&](const std::string& file) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"ffmpeg", "-v", "error", "-listen", "1", "-i", url, "-c", "copy", "-f", "flv",
                                     "-y", "file:" + (folder / file).string()},
            std::vector<int>{}, "ffmpeg");
    };
    // Generous for a loaded machine; a quiet one takes a fraction of it.
    constexpr double kPatienceSeconds = 60;
    auto first = listen("first.flv");
    ASSERT_TRUE(WaitUntil([&] { return TcpPortListening(port); }, kPatienceSeconds))
        << "the first server never listened on port " << port;
    const int streamer = StartGridwhirl(With({"stream", "a.wav", "b.wav", "c.wav", "-o", url}, kSmall), folder.Path());
    // The drop comes once the first server has carried a whole track, so
    // that it falls in the middle of the playlist, with two tracks to come.
    const bool secondTrack = WaitUntil(
        [&] { return ErrorSoFar(folder.Path()).find("now playing 2/3") != std::string::npos || !StillRunning(streamer); },
        kPatienceSeconds);
    if (!secondTrack || !StillRunning(streamer)) {
        kill(streamer, SIGKILL);
        const RunResult ended = WaitForGridwhirl(streamer, folder.Path());
        FAIL() << "the stream never reached its second track over the first connection (exit " << ended.exitCode
               << "): " << ended.err;
    }
    first->Kill();
    first->Wait();
    auto second = listen("second.flv");
    RunResult result = WaitForGridwhirl(streamer, folder.Path());
    const ChildProcess::Result received = second->Wait();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("trying again in 1 s"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("streaming to rtmp://127.0.0.1:" + std::to_string(port) + "/live/… again"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("SECRETKEY"), std::string::npos) << "the stream key was printed: " << result.err;
    // The second connection carried the rest, c.wav included, as one run of frames.
    const std::vector<double> video = ProbeTimes(folder / "second.flv", "packet", "v:0");
    ASSERT_GT(video.size(), 20u) << received.errorText;
    for (size_t i = 1; i < video.size(); ++i) ASSERT_NEAR(video[i] - video[i - 1], 0.1, 1.5e-3) << i;
}

TEST(StreamCli, AnSrtListenerReceivesThePlaylistAsOneH264AndAacStream) {
    if (!FfmpegReadsSrt()) {
        const char* ci = std::getenv("CI");
        // The test packages' ffmpeg (Debian's) reads SRT: on CI its absence is a fault.
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "CI=true, and this ffmpeg has no SRT protocol";
        GTEST_SKIP() << "this ffmpeg was built without SRT (libsrt), so nothing here can listen for the stream";
    }
    ScratchFolder folder;
    WriteTone(folder / "one.wav", 1.5);
    WriteTone(folder / "two.wav", 1.55);  // its last frame is filled out with silence
    const int port = FreeUdpPort();
    const std::string address = "srt://127.0.0.1:" + std::to_string(port);
    const std::string secret = "?passphrase=SECRETPASSPHRASE";
    // It gives up by itself if no caller comes within 30 s or the caller
    // goes silent for 10 s; the waits below bound it besides.
    const std::string listening = address + secret + "&mode=listener&listen_timeout=30000000&timeout=10000000";
    ChildProcess listener({"ffmpeg", "-v", "error", "-i", listening, "-c", "copy", "-f", "mpegts", "-y",
                           "file:" + (folder / "received.ts").string()},
                          {}, "ffmpeg");
    // Its end is collected on a thread of its own, so that each wait below
    // wakes the moment it ends and can still give up on it.
    std::future<ChildProcess::Result> listenerEnd = std::async(std::launch::async, [&] { return listener.Wait(); });
    const auto listenerEnded = [&] { return listenerEnd.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // Every failure below stops the listener before it returns, since the
    // future's destructor waits for it; the report shows what both printed.
    const auto stopListenerAndShow = [&](const std::string& streamer) {
        listener.Kill();
        return "\nthe listener printed: " + listenerEnd.get().Reason() + "\ngridwhirl printed: " + streamer;
    };
    // Generous for a loaded machine; a quiet one takes a fraction of it.
    constexpr double kPatienceSeconds = 60;
    if (!WaitUntil([&] { return UdpPortBound(port) || listenerEnded(); }, kPatienceSeconds) || !UdpPortBound(port)) {
        FAIL() << "the listener did not bind port " << port << stopListenerAndShow("(not started)");
    }
    const int streamer =
        StartGridwhirl(With({"stream", "one.wav", "two.wav", "-o", address + secret}, kSmall), folder.Path());
    if (!WaitUntil([&] { return !StillRunning(streamer); }, kPatienceSeconds)) {
        kill(streamer, SIGKILL);
        FAIL() << "the stream did not end within " << kPatienceSeconds << " s"
               << stopListenerAndShow(WaitForGridwhirl(streamer, folder.Path()).err);
    }
    const RunResult result = WaitForGridwhirl(streamer, folder.Path());
    // The listener ends once the caller hangs up.
    if (listenerEnd.wait_for(std::chrono::duration<double>(kPatienceSeconds)) != std::future_status::ready) {
        FAIL() << "the listener did not end within " << kPatienceSeconds << " s of the stream" << stopListenerAndShow(result.err);
    }
    const ChildProcess::Result received = listenerEnd.get();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(received.exitCode, 0) << received.Reason();
    EXPECT_EQ(result.err.find("SECRETPASSPHRASE"), std::string::npos) << "the passphrase was printed: " << result.err;
    EXPECT_NE(result.err.find("now playing 2/2 two"), std::string::npos) << result.err;

    const std::filesystem::path file = folder / "received.ts";
    // One video and one sound stream, which ffprobe names once for the
    // transport stream's one program and once for the file.
    EXPECT_EQ(Probe(file, "stream=codec_name"), "h264\naac\nh264\naac");
    // Both tracks, frame after frame, as one run.
    ExpectEvenlySpaced(ProbeTimes(file, "packet", "v:0"), 10, 31);
    const std::vector<double> sound = ProbeTimes(file, "packet", "a:0");
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.back() - sound.front(), 3.1, 0.05) << "the sound runs as long as the pictures";
}

TEST(StreamCli, AServerThatRefusesIsTriedAgainThenReportedWithoutItsKey) {
    ScratchFolder folder;
    WriteTone(folder / "a.wav", 20);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/SECRETKEY";
    RunResult result = RunGridwhirl(With({"stream", "a.wav", "-o", url, "--retries", "1"}, kSmall), folder.Path());
    EXPECT_EQ(result.exitCode, kExitFault) << result.err;
    EXPECT_NE(result.err.find("cannot stream to rtmp://127.0.0.1:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("refused"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("SECRETKEY"), std::string::npos) << result.err;
}

TEST(StreamCli, CtrlCEndsTheStreamCleanly) {
    ScratchFolder folder;
    WriteTone(folder / "a.wav", 30);
    const int streamer = StartGridwhirl(With({"stream", "a.wav", "-o", "s.m3u8", "--loop"}, kSmall), folder.Path());
    // Once the first segment is out, the stream is well under way. Generous
    // for a loaded machine; a quiet one takes a fraction of it.
    if (!WaitUntil([&] { return std::filesystem::exists(folder / "s-000001.ts") || !StillRunning(streamer); }, 60) ||
        !StillRunning(streamer)) {
        kill(streamer, SIGKILL);
        const RunResult ended = WaitForGridwhirl(streamer, folder.Path());
        FAIL() << "no first segment within 60 s (exit " << ended.exitCode << "): " << ended.err;
    }
    ASSERT_EQ(kill(streamer, SIGINT), 0);
    RunResult result = WaitForGridwhirl(streamer, folder.Path());
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("ended cleanly"), std::string::npos) << result.err;
    EXPECT_NE(ReadFile(folder / "s.m3u8").find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_GE(ProbeTimes(folder / "s.m3u8", "packet", "v:0").size(), 20u) << "the first two seconds";
}

TEST(StreamCli, MistakesAreRefusedBeforeAnyWork) {
    ScratchFolder folder;
    WriteTone(folder / "a.wav", 1);
    std::filesystem::create_directory(folder / "out");
    const std::vector<std::vector<std::string>> mistakes = {
        {"stream", "a.wav", "-o", "ftp://h/x"},
        {"stream", "a.wav", "-o", "out/x.mp4"},
        {"stream", "a.wav", "-o", "rtmp://h/app/k", "--window", "10"},
        {"stream", "a.wav", "-o", "out/x.m3u8", "--window", "1"},
        {"stream", "a.wav", "-o", "out/x.m3u8", "--bitrate", "fast"},
        {"stream", "a.wav", "-o", "out/x.m3u8", "--bitrate", "99"},
        {"stream", "a.wav", "-o", "out/x.m3u8", "--size", "0x0"},
        {"stream", "a.wav", "-o", "out/x.m3u8", "--fps", "0"},
        {"stream", "a.wav", "-o", "out/x.m3u8", "--retries", "-1"},
        {"stream", "out", "-o", "out/x.m3u8"},
    };
    for (const std::vector<std::string>& arguments : mistakes) {
        RunResult result = RunGridwhirl(arguments, folder.Path());
        EXPECT_EQ(result.exitCode, kExitUsage) << arguments[3] << " " << arguments.back() << ": " << result.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
    RunResult missing = RunGridwhirl({"stream", "gone.wav", "-o", "out/x.m3u8", "--defaults"}, folder.Path());
    EXPECT_EQ(missing.exitCode, kExitFault);
    EXPECT_NE(missing.err.find("gone.wav: no such file"), std::string::npos) << missing.err;
}
