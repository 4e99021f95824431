// The pieces of a video, joined while the render goes on. ffmpeg's concat
// demuxer opens and decodes the start of every file it joins: about 80 ms a
// file at 4K, so one join of a 30 s 4K video's 57 chunks took 5 s after the
// last frame. Finished chunks are therefore joined in runs of kPiecesPerJoin
// by one background ffmpeg at a time, and runs of such joins in turn, so the
// final join reads only a few files of each size. Joining without
// re-encoding copies the packets and their times, and the joined file takes
// the rest of its stream's description (the bit rates in its header among
// it) from the first file joined: the first piece is therefore never joined
// in the background, and the video's bytes do not depend on how the others
// were grouped. Data flows:
//   Add      the next finished piece (in the video's order); may queue a join
//   Finish   waits for the join under way, drops those not yet begun, and
//            names the files that now hold the video, in order
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/system/child_process.h"

inline constexpr int kPiecesPerJoin = 8;

// A concat demuxer list of files in the list's own folder, named relative to
// it so that ffmpeg's safe mode takes it and no path of the user's is parsed
// as list syntax. Throws HostError when it cannot be written.
void WriteJoinList(const std::filesystem::path& list, const std::vector<std::string>& names);

class BackgroundJoin {
public:
    // joinArguments(list, output) is the ffmpeg command that joins the files
    // a list names into output, video only. Files live in folder.
    using JoinArguments = std::function<std::vector<std::string>(const std::filesystem::path& list,
                                                                 const std::filesystem::path& output)>;
    BackgroundJoin(std::filesystem::path folder, JoinArguments joinArguments, std::string missingHint,
                   std::string target);
    BackgroundJoin(const BackgroundJoin&) = delete;
    BackgroundJoin& operator=(const BackgroundJoin&) = delete;
    ~BackgroundJoin();  // kills a join under way

    void Add(const std::string& name);
    // Throws HostError when a join failed.
    std::vector<std::string> Finish();

private:
    struct Piece {
        std::string name;
        int level = 0;  // 0 for a chunk, n + 1 for a join of pieces of level n,
                        // kNeverJoined for the first piece
    };
    struct Join {
        std::vector<std::string> inputs;
        bool begun = false;
    };

    static constexpr int kNeverJoined = -1;

    void JoinQueued();
    void ExpandUnbegun(const std::string& name, std::vector<std::string>& names) const;

    std::filesystem::path folder_;
    JoinArguments joinArguments_;
    std::string missingHint_;
    std::string target_;
    int joinsQueued_ = 0;

    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<Piece> pieces_;                // the whole video so far, in order
    std::map<std::string, Join> joins_;        // by output name
    std::deque<std::string> waiting_;          // outputs of joins not begun, oldest first
    ChildProcess* running_ = nullptr;          // the join under way
    bool finishing_ = false;  // begin no more joins
    bool cancelled_ = false;  // and end the one under way
    std::exception_ptr error_;
    std::thread joiner_;
};
