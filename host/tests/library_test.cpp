// A library rendered as jobs: the tracks gathered from folders and lists,
// shared out by --shard, kept by --skip-existing, and reported line by line.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "host/system/host_error.h"
#include "host/music/music_library.h"
#include "host/render/render_report.h"
#include "host/system/usable_cores.h"
#include "host/system/tests/test_support.h"

namespace {

// Tests of how a music library is turned into render jobs, at two levels. The Library tests call
// the gathering, sharding, reporting and core-counting functions directly; the LibraryCli tests
// run the program over small folder trees and look at exit codes, outputs and the JSON report.
// Placeholder files are enough where only names and places count, and short WAV files are written
// where tracks are really rendered. Both kinds of helper create parent folders first, so a test
// can lay out a tree in any order.
void Touch(const std::filesystem::path& path, const std::string& text = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Joins each file and its subfolder into one string, so a single comparison covers the order, the
// paths and the mirrored folders. A file at the top has an empty subfolder and ends in " @".
std::vector<std::string> Files(const std::vector<MusicInput>& music) {
    std::vector<std::string> names;
    for (const MusicInput& input : music) names.push_back(input.file.generic_string() + " @" + input.subfolder.generic_string());
    return names;
}

// The data is WAV whatever the suffix of the path. At the 12 fps of kSmall the default half second
// makes 6 frames.
void WriteTone(const std::filesystem::path& path, double seconds = 0.5) {
    std::filesystem::create_directories(path.parent_path());
    WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, seconds, TestMusic);
}

const std::vector<std::string> kSmall = {"--size", "160x96", "--fps", "12", "-q"};

std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

}  // namespace

TEST(Library, ShardsAreKOfNFromZero) {
    struct Case {
        const char* text;
        int index;
        int count;  // 0: refused
    };
    // Shards count from zero, so 3/3 is already out of range. "+1/2" and "1 /2" are forms that a
    // lenient number parser such as std::stoi would let through, and 99999999999 does not fit into
    // a 32-bit int.
    const Case cases[] = {
        {"0/1", 0, 1}, {"2/3", 2, 3}, {"0/100", 0, 100},
        {"3/3", 0, 0}, {"0/0", 0, 0}, {"-1/2", 0, 0}, {"a/b", 0, 0}, {"1", 0, 0},
        {"1/", 0, 0}, {"/2", 0, 0}, {"+1/2", 0, 0}, {"1/2/3", 0, 0}, {"1 /2", 0, 0}, {"99999999999/2", 0, 0},
    };
    for (const Case& c : cases) {
        if (c.count == 0) {
            EXPECT_THROW(ParseShard(c.text), UsageError) << c.text;
            continue;
        }
        const Shard shard = ParseShard(c.text);
        EXPECT_EQ(shard.index, c.index) << c.text;
        EXPECT_EQ(shard.count, c.count) << c.text;
    }
}

TEST(Library, EveryTrackFallsInExactlyOneShard) {
    std::vector<int> tracks(23);
    for (int i = 0; i < 23; ++i) tracks[i] = i;
    // Goes past the 23 tracks on purpose: with 30 shards at least 7 are empty, and that must lose
    // nothing and throw nothing.
    for (int count = 1; count <= 30; ++count) {
        // A multiset keeps duplicates, so a track handed to two shards is counted twice instead of
        // vanishing.
        std::multiset<int> seen;
        for (int index = 0; index < count; ++index) {
            for (int track : TakeShard(tracks, Shard{index, count})) seen.insert(track);
        }
        ASSERT_EQ(seen.size(), tracks.size()) << count << " shards";
        for (int track : tracks) EXPECT_EQ(seen.count(track), 1u) << "track " << track << " in " << count << " shards";
    }
}

TEST(Library, FoldersGiveTheirMusicFilesSortedWithTheirSubfolders) {
    ScratchFolder folder;
    const std::filesystem::path library = folder / "lib";
    for (const char* name : {"b/2.flac", "b/1.OGG", "a b/x.mp3", "a/z.wav", "top.wav", "a/deep/er/y.opus"}) {
        Touch(library / name);
    }
    Touch(library / "a/cover.jpg");
    Touch(library / "a/._z.wav");           // a Mac's resource fork beside the music
    Touch(library / ".hidden.flac");
    Touch(library / ".git/objects/x.wav");
    Touch(library / "notes.txt");
    std::filesystem::create_directories(library / "empty.wav");  // a folder, whatever its name

    const std::string root = library.generic_string();
    // The order is that of the whole path as text: a space sorts before a slash, so "a b/x.mp3"
    // comes before everything in "a/". Comparing folder by folder would put "a" first. Jobs share
    // tracks out by position, so a changed order moves tracks between shards.
    EXPECT_EQ(Files(GatherMusic({{library}, std::nullopt, true})),
              (std::vector<std::string>{root + "/a b/x.mp3 @a b", root + "/a/deep/er/y.opus @a/deep/er",
                                        root + "/a/z.wav @a", root + "/b/1.OGG @b", root + "/b/2.flac @b",
                                        root + "/top.wav @"}));
    EXPECT_EQ(Files(GatherMusic({{library}, std::nullopt, false})), (std::vector<std::string>{root + "/top.wav @"}));
    EXPECT_THROW(GatherMusic({{library / "a/deep"}, std::nullopt, false}), UsageError)
        << "a folder with no music of its own, without -r";
}

TEST(Library, AListKeepsItsOrderAndMirrorsBelowItsCommonFolder) {
    ScratchFolder folder;
    Touch(folder / "music/x/one.wav");
    Touch(folder / "music/y/z/two.flac");
    const std::filesystem::path list = folder / "list.txt";
    // Covers a Windows line ending, a blank line and a file that does not exist. The missing one
    // stays in the list, so that its failure can be reported for that track when it is rendered.
    Touch(list, (folder / "music/y/z/two.flac").string() + "\r\n\n" + (folder / "music/x/one.wav").string() +
                    "\n" + (folder / "music/x/missing.wav").string() + "\n");
    const std::string music = (folder / "music").generic_string();
    EXPECT_EQ(Files(GatherMusic({{}, list.string(), false})),
              (std::vector<std::string>{music + "/y/z/two.flac @y/z", music + "/x/one.wav @x",
                                        music + "/x/missing.wav @x"}));
    Touch(folder / "blank.txt", "\n\n");
    EXPECT_THROW(GatherMusic({{}, (folder / "blank.txt").string(), false}), UsageError);
    EXPECT_THROW(GatherMusic({{}, (folder / "no-such-list").string(), false}), UsageError);
}

TEST(Library, ReportLinesAreOneJsonObjectEach) {
    const ReportLine line{"in/a \"b\"\n.wav", "out\\a.mp4", "failed", 1.23456, 42, "bad\tthing\x01"};
    EXPECT_EQ(ReportJson(line),
              "{\"input\":\"in/a \\\"b\\\"\\n.wav\",\"output\":\"out\\\\a.mp4\",\"status\":\"failed\","
              "\"seconds\":1.235,\"frames\":42,\"error\":\"bad\\tthing\\u0001\"}");
    // Without an error the key is left out altogether, not written as null or as an empty string.
    EXPECT_EQ(ReportJson({"a.wav", "a.mp4", "rendered", 0, 7, {}}),
              "{\"input\":\"a.wav\",\"output\":\"a.mp4\",\"status\":\"rendered\",\"seconds\":0.000,\"frames\":7}");
}

TEST(Library, JobsAppendingAtOnceNeverInterleaveTheirLines) {
    ScratchFolder folder;
    const std::filesystem::path report = folder / "report.jsonl";
    constexpr int kJobs = 6;
    constexpr int kLines = 200;
    // A long line, so that an unlocked writer would be caught mid-line.
    const std::string error(3000, 'e');
    std::vector<pid_t> jobs;
    for (int job = 0; job < kJobs; ++job) {
        // Separate processes, as jobs on a cluster are: a lock held inside one process, such as a
        // mutex, would not keep their lines apart.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i) {
                // A returned value is the description of a fault, so the child reports failure
                // through its exit code.
                if (AppendReportLine(report, {"job" + std::to_string(job), "o", "failed", 0, i, error})) _exit(1);
            }
            // _exit ends the child on the spot. With exit, or by falling out of the loop, it would
            // go on with the parent's copied test state and output buffers.
            _exit(0);
        }
        jobs.push_back(pid);
    }
    // All children must have ended before the report is read, or lines could still be missing from
    // the count.
    for (pid_t pid : jobs) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream in(report);
    int lines = 0;
    for (std::string text; std::getline(in, text); ++lines) {
        ASSERT_TRUE(text.starts_with("{\"input\":\"job") && text.ends_with(error + "\"}")) << "line " << lines;
    }
    EXPECT_EQ(lines, kJobs * kLines);
}

TEST(Library, AReportThatCannotBeWrittenSaysWhy) {
    ScratchFolder folder;
    EXPECT_TRUE(AppendReportLine(folder / "no-folder" / "r.jsonl", {"a", "b", "rendered", 0, 0, {}}).has_value());
    if (std::filesystem::exists("/dev/full")) {
        // Linux's /dev/full opens normally and then fails each write for lack of space, so this
        // reaches the write error, while the missing folder above fails at opening.
        const auto fault = AppendReportLine("/dev/full", {"a", "b", "rendered", 0, 0, {}});
        ASSERT_TRUE(fault.has_value());
        EXPECT_NE(fault->find("space"), std::string::npos) << *fault;
    }
}

TEST(Library, ASlurmTaskUsesTheCpusItWasGranted) {
    const int all = UsableCores();
    setenv("SLURM_CPUS_PER_TASK", "1", 1);
    EXPECT_EQ(UsableCores(), all) << "outside a job the variable means nothing";
    setenv("SLURM_JOB_ID", "7", 1);
    EXPECT_EQ(UsableCores(), 1);
    // Zero, negative, non-numeric and empty values are ignored, and the count falls back to all
    // usable cores.
    for (const char* bad : {"0", "-3", "two", ""}) {
        setenv("SLURM_CPUS_PER_TASK", bad, 1);
        EXPECT_EQ(UsableCores(), all) << bad;
    }
    // The environment belongs to the whole test process and would otherwise change the core count
    // in later tests.
    unsetenv("SLURM_CPUS_PER_TASK");
    unsetenv("SLURM_JOB_ID");
}

TEST(LibraryCli, ShardsMirrorTheFoldersAndAResubmissionRendersOnlyWhatIsMissing) {
    ScratchFolder folder;
    for (const char* name : {"lib/a/1.wav", "lib/a/2.wav", "lib/b/c/3.wav", "lib/4.wav"}) WriteTone(folder / name);
    Touch(folder / "lib/b/cover.png");
    std::filesystem::create_directory(folder / "out");
    const std::vector<std::string> job = With({"render", "-r", "lib", "-o", "out/", "--report", "out/r.jsonl"}, kSmall);

    RunResult first = RunGridwhirl(With(job, {"--shard", "1/2"}), folder.Path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Sorted by path: lib/4.wav, lib/a/1.wav, lib/a/2.wav, lib/b/c/3.wav; shard 1/2 is the 2nd and 4th.
    EXPECT_TRUE(std::filesystem::exists(folder / "out/a/1.mp4"));
    EXPECT_TRUE(std::filesystem::exists(folder / "out/b/c/3.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/4.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/b/cover.mp4"));
    struct stat before {};
    ASSERT_EQ(stat((folder / "out/a/1.mp4").c_str(), &before), 0);

    RunResult all = RunGridwhirl(With(job, {"--skip-existing"}), folder.Path());
    ASSERT_EQ(all.exitCode, 0) << all.err;
    for (const char* name : {"out/4.mp4", "out/a/1.mp4", "out/a/2.mp4", "out/b/c/3.mp4"}) {
        EXPECT_EQ(Probe(folder / name, "stream=codec_name", "v:0"), "h264") << name;
    }
    struct stat after {};
    ASSERT_EQ(stat((folder / "out/a/1.mp4").c_str(), &after), 0);
    // A file replaced through a rename gets a new inode, and one rewritten in place gets a new
    // modification time, so the two checks together show that the output was left alone.
    EXPECT_EQ(before.st_ino, after.st_ino) << "a whole output was rendered again";
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    const std::string report = ReadFile(folder / "out/r.jsonl");
    int rendered = 0, skipped = 0, lines = 0;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line); ++lines) {
        rendered += line.find("\"status\":\"rendered\"") != std::string::npos;
        skipped += line.find("\"status\":\"skipped\"") != std::string::npos;
    }
    // The report grows across runs: the first adds 2 rendered lines, the second 2 skipped and 2
    // rendered, which makes 6 with 4 rendered.
    EXPECT_EQ(lines, 6) << report;
    EXPECT_EQ(rendered, 4) << report;
    EXPECT_EQ(skipped, 2) << report;
    EXPECT_NE(report.find("\"input\":\"lib/a/1.wav\",\"output\":\"out/a/1.mp4\",\"status\":\"rendered\""),
              std::string::npos)
        << report;
}

TEST(LibraryCli, AnOutputInTheWayThatIsNotWholeStopsTheJobBeforeAnyWork) {
    ScratchFolder folder;
    WriteTone(folder / "lib/1.wav");
    WriteTone(folder / "lib/2.wav");
    Touch(folder / "out/2.mp4", "not a video");
    RunResult result = RunGridwhirl(With({"render", "lib", "-o", "out/", "--skip-existing"}, kSmall), folder.Path());
    EXPECT_EQ(result.exitCode, kExitUsage) << result.err;
    EXPECT_NE(result.err.find("not a whole video"), std::string::npos) << result.err;
    // 1.wav comes first and has nothing in its way, so it would have been rendered if outputs were
    // checked one by one during the work.
    EXPECT_FALSE(std::filesystem::exists(folder / "out/1.mp4"));
    EXPECT_EQ(ReadFile(folder / "out/2.mp4"), "not a video");
}

TEST(LibraryCli, TracksThatWouldShareAnOutputAreRefusedWhicheverShardTheyFallIn) {
    ScratchFolder folder;
    WriteTone(folder / "lib/song.wav");
    WriteTone(folder / "lib/song.flac");
    WriteTone(folder / "lib/other.wav");
    std::filesystem::create_directory(folder / "out");
    // With three tracks and three shards each job gets a single track, so no job holds both songs.
    // The clash over out/song.mp4 must be found in the full list, before it is shared out.
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        RunResult result = RunGridwhirl(With({"render", "lib", "-o", "out/", "--shard", shard}, kSmall), folder.Path());
        EXPECT_EQ(result.exitCode, kExitUsage) << shard << ": " << result.err;
        EXPECT_NE(result.err.find("would both be written to"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(folder.Files().size() == 2) << "nothing written into the folder";
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
}

TEST(LibraryCli, AListWithAMissingFileRendersTheRestAndReportsEachTrack) {
    ScratchFolder folder;
    WriteTone(folder / "one.wav");
    WriteTone(folder / "two.wav");
    std::filesystem::create_directory(folder / "out");
    // The missing file stands between two good ones, so two.mp4 can only exist if the job goes on
    // after a failure.
    Touch(folder / "list", "one.wav\nmissing.wav\ntwo.wav\n");
    RunResult result = RunGridwhirl(With({"render", "--from", "-", "-o", "out/", "--report", "r.jsonl"}, kSmall),
                                    folder.Path(), {});
    // The tests give gridwhirl an empty standard input: a list of nothing.
    EXPECT_EQ(result.exitCode, kExitUsage) << result.err;
    result = RunGridwhirl(With({"render", "--from", "list", "-o", "out/", "--report", "r.jsonl"}, kSmall), folder.Path());
    EXPECT_EQ(result.exitCode, kExitFault) << "one track failed, so the job did not succeed";
    EXPECT_NE(result.err.find("missing.wav"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out/one.mp4"));
    EXPECT_TRUE(std::filesystem::exists(folder / "out/two.mp4"));
    const std::string report = ReadFile(folder / "r.jsonl");
    EXPECT_NE(report.find("\"input\":\"missing.wav\",\"output\":\"out/missing.mp4\",\"status\":\"failed\""),
              std::string::npos)
        << report;
}

TEST(LibraryCli, AReportOnAFullDiskLeavesTheRenderSuccessful) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ScratchFolder folder;
    WriteTone(folder / "lib/1.wav");
    std::filesystem::create_directory(folder / "out");
    // Losing the report is only a warning: the video is complete, and a failing exit code would
    // make a finished job look as if it had to be run again.
    RunResult result = RunGridwhirl(With({"render", "lib", "-o", "out/", "--report", "/dev/full"}, kSmall), folder.Path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out/1.mp4"));
    EXPECT_NE(result.err.find("could not add lib/1.wav to the report /dev/full"), std::string::npos) << result.err;
}
