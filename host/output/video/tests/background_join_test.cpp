// The background join of a video's pieces, with a stand-in for ffmpeg that
// joins text files the way ffmpeg joins chunks: in the order its list names
// them. Whatever the grouping, the pieces Finish names must hold every piece
// added, once each, in order.
#include "host/output/video/background_join.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/system/host_error.h"
#include "host/system/tests/test_support.h"

namespace {

// $1 is the list, $2 the output; the list names files beside it.
constexpr const char* kCatList =
    "cd \"$(dirname \"$1\")\" && sed -n \"s/^file '\\(.*\\)'$/\\1/p\" \"$1\" | "
    "while read -r name; do cat \"$name\" || exit 1; done > \"$2.part\" && mv \"$2.part\" \"$2\"";

BackgroundJoin::JoinArguments Joiner(const std::string& before) {
    return [before](const std::filesystem::path& list, const std::filesystem::path& out) {
        return std::vector<std::string>{"sh", "-c", before + kCatList, "sh", list.string(), out.string()};
    };
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PieceText(int index) { return "piece " + std::to_string(index) + "\n"; }

void AddPieces(const ScratchFolder& folder, BackgroundJoin& join, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        const std::string name = "chunk-" + std::to_string(i) + ".mp4";
        std::ofstream(folder / name) << PieceText(i);
        join.Add(name);
    }
}

std::string Joined(const ScratchFolder& folder, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += ReadFile(folder / name);
    return text;
}

std::string Expected(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += PieceText(i);
    return text;
}

bool WaitFor(const std::filesystem::path& file) {
    for (int i = 0; i < 400 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(file);
}

}  // namespace

TEST(BackgroundJoin, FinishNamesEveryPieceInOrderWhateverHasBeenJoined) {
    struct Case {
        int pieces;
        const char* joiner;  // run before each join
    };
    // A slow stand-in leaves joins queued but not begun at Finish: they must
    // give back the pieces they stood for.
    const Case cases[] = {{1, ""},  {7, ""},           {8, ""},           {9, ""},
                          {64, ""}, {77, ""},          {24, "sleep 0.3;"}, {70, "sleep 0.1;"}};
    for (const Case& c : cases) {
        ScratchFolder folder;
        BackgroundJoin join(folder.Path(), Joiner(c.joiner), "sh is missing", "video.mp4");
        AddPieces(folder, join, 0, c.pieces);
        const std::vector<std::string> names = join.Finish();
        EXPECT_EQ(Joined(folder, names), Expected(c.pieces)) << c.pieces << " pieces, " << c.joiner;
        // The joined video describes its stream as its first file does.
        EXPECT_EQ(names.front(), "chunk-0.mp4") << c.pieces << " pieces, " << c.joiner;
    }
}

TEST(BackgroundJoin, JoinsCarryLikeACounterAndRemoveWhatTheyJoined) {
    ScratchFolder folder;
    BackgroundJoin join(folder.Path(), Joiner(""), "sh is missing", "video.mp4");
    // The first chunk stays alone; then 8 x 8 chunks: eight joins of
    // chunks, and the ninth joins those.
    constexpr int kCarried = 1 + kPiecesPerJoin * kPiecesPerJoin;
    AddPieces(folder, join, 0, kCarried);
    ASSERT_TRUE(WaitFor(folder / "join-000008.mp4"));
    AddPieces(folder, join, kCarried, 3);
    const std::vector<std::string> names = join.Finish();
    const std::vector<std::string> expected = {"chunk-0.mp4", "join-000008.mp4", "chunk-65.mp4", "chunk-66.mp4",
                                               "chunk-67.mp4"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"chunk-0.mp4", "chunk-65.mp4", "chunk-66.mp4",
                                                        "chunk-67.mp4", "join-000008.mp4"}));
    EXPECT_EQ(Joined(folder, names), Expected(kCarried + 3));
}

TEST(BackgroundJoin, AFailedJoinFailsTheFinishWithItsReason) {
    ScratchFolder folder;
    BackgroundJoin join(folder.Path(), Joiner("echo 'disk on fire' >&2; exit 1;"), "sh is missing", "video.mp4");
    AddPieces(folder, join, 0, 1 + kPiecesPerJoin);
    ASSERT_TRUE(WaitFor(folder / "join-000000.txt")) << "the join never began";
    try {
        join.Finish();
        ADD_FAILURE() << "a failed join went unreported";
    } catch (const HostError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("video.mp4"), std::string::npos) << message;
        EXPECT_NE(message.find("disk on fire"), std::string::npos) << message;
    }
}

TEST(BackgroundJoin, EndingItStopsAJoinUnderWay) {
    ScratchFolder folder;
    const auto start = std::chrono::steady_clock::now();
    {
        BackgroundJoin join(folder.Path(), Joiner("exec sleep 120;"), "sh is missing", "video.mp4");
        AddPieces(folder, join, 0, 1 + kPiecesPerJoin);
        ASSERT_TRUE(WaitFor(folder / "join-000000.txt")) << "the join never began";
    }
    // Far less than the stand-in's sleep: the join was killed, not awaited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}
