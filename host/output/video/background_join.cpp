/*
 * Merges a growing, ordered list of video pieces on one background thread. Add folds the newest
 * pieces into a planned join and queues its output name; JoinQueued takes the names oldest first
 * and runs ffmpeg for each, without holding the lock while it works. The caller and the thread
 * share the queue, the join table and the running process under mutex_. Finish must come after the
 * last Add, since it ends the thread and then reads the results.
 */
#include "host/output/video/background_join.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/output/pending_file.h"
#include "host/system/host_error.h"

namespace {

// The running index keeps the names unique, as the keys of joins_ must be: index 12 gives
// join-000012.mp4.
std::string JoinName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "join-%06d.mp4", index);
    return name;
}

}  // namespace

// Through WriteWholeFile, as every file the clean-up of a stop must find.
void WriteJoinList(const std::filesystem::path& list, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "file '" + name + "'\n";
    WriteWholeFile(list, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, list);
}

// joiner_ is the last member declared, so the thread starts only when all it uses has been built.
BackgroundJoin::BackgroundJoin(std::filesystem::path folder, JoinArguments joinArguments, std::string missingHint,
                               std::string target)
    : folder_(std::move(folder)),
      joinArguments_(std::move(joinArguments)),
      missingHint_(std::move(missingHint)),
      target_(std::move(target)),
      joiner_([this] { JoinQueued(); }) {}

// The thread uses the members, so it has to end before they are destroyed. Killing ffmpeg makes
// the wait for it short.
BackgroundJoin::~BackgroundJoin() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        cancelled_ = true;
        waiting_.clear();
        if (running_ != nullptr) running_->Kill();
        queued_.notify_all();
    }
    if (joiner_.joinable()) joiner_.join();
}

void BackgroundJoin::Add(const std::string& name) {
    std::lock_guard lock(mutex_);
    pieces_.push_back({name, pieces_.empty() ? kNeverJoined : 0});
    // Whenever the last few pieces share a level they become one piece a
    // level up, as the digits of a counter carry.
    while (pieces_.size() >= static_cast<size_t>(kPiecesPerJoin)) {
        // With runs of eight, the ninth piece turns pieces 2 to 9 into one of level 1, and the
        // 65th completes eight of those, which the next turn of the loop makes one of level 2.
        const auto first = pieces_.end() - kPiecesPerJoin;
        const int level = first->level;
        if (level == kNeverJoined) break;
        if (!std::all_of(first, pieces_.end(), [&](const Piece& piece) { return piece.level == level; })) break;
        Join join;
        for (auto piece = first; piece != pieces_.end(); ++piece) join.inputs.push_back(piece->name);
        const std::string output = JoinName(joinsQueued_++);
        pieces_.erase(first, pieces_.end());
        pieces_.push_back({output, level + 1});
        joins_.emplace(output, std::move(join));
        // Queued after the joins that make its inputs, so with a single thread taking them in
        // order those files are written first.
        waiting_.push_back(output);
    }
    queued_.notify_all();
}

std::vector<std::string> BackgroundJoin::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        waiting_.clear();
        queued_.notify_all();
    }
    if (joiner_.joinable()) joiner_.join();
    // The thread has ended, so error_ and pieces_ are read without the lock. Past this line a join
    // that has begun is also complete, as a failed one has thrown.
    if (error_) std::rethrow_exception(error_);
    std::vector<std::string> names;
    for (const Piece& piece : pieces_) ExpandUnbegun(piece.name, names);
    return names;
}

// A join that never began stands for the pieces it would have joined.
void BackgroundJoin::ExpandUnbegun(const std::string& name, std::vector<std::string>& names) const {
    const auto join = joins_.find(name);
    if (join == joins_.end() || join->second.begun) {
        names.push_back(name);
        return;
    }
    for (const std::string& input : join->second.inputs) ExpandUnbegun(input, names);
}

void BackgroundJoin::JoinQueued() {
    for (;;) {
        std::string output;
        std::vector<std::string> inputs;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return finishing_ || !waiting_.empty(); });
            // Empty here means finishing_ woke the wait: there is nothing left to begin.
            if (waiting_.empty()) return;
            output = waiting_.front();
            waiting_.pop_front();
            Join& join = joins_.at(output);
            // Marked under the same lock that takes it off the queue, so Finish sees a join either
            // as begun or as still standing for its inputs.
            join.begun = true;
            inputs = join.inputs;
        }
        try {
            const std::filesystem::path list = folder_ / std::filesystem::path(output).replace_extension(".txt");
            WriteJoinList(list, inputs);
            ChildProcess ffmpeg(joinArguments_(list, folder_ / output), {}, missingHint_);
            {
                std::lock_guard lock(mutex_);
                running_ = &ffmpeg;
                // The destructor may have run its kill before running_ was set and found nothing
                // to end; cancelled_ tells of it here.
                if (cancelled_) ffmpeg.Kill();
            }
            const ChildProcess::Result result = ffmpeg.Wait();
            {
                std::lock_guard lock(mutex_);
                // Cleared while ffmpeg still exists, so the destructor cannot reach a process
                // object that has gone out of scope.
                running_ = nullptr;
            }
            if (result.exitCode != 0) {
                throw HostError("ffmpeg failed to join the pieces of " + target_ + ": " + result.Reason());
            }
            // What was joined is no longer needed: a long 4K render would
            // otherwise hold its video twice over on the disk.
            std::error_code ignored;
            for (const std::string& input : inputs) std::filesystem::remove(folder_ / input, ignored);
            std::filesystem::remove(list, ignored);
        } catch (...) {
            std::lock_guard lock(mutex_);
            running_ = nullptr;
            // An exception leaving the thread would end the program, so it is kept for Finish to
            // throw to the caller.
            error_ = std::current_exception();
            waiting_.clear();
            return;
        }
    }
}
