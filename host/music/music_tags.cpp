#include "host/music/music_tags.h"

#include <array>
#include <cstdint>
#include <sstream>

#include "host/system/child_process.h"
#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

constexpr std::array<const char*, 2> kCopiedTags = {"title", "artist"};
// Tags longer than this are not titles; ffprobe's answer is cut there.
constexpr size_t kMaxAnswer = 64 * 1024;

}  // namespace

MusicTags ReadMusicTags(const std::filesystem::path& music) {
    std::string answer;
    try {
        // "file:" keeps a name such as "concat:a|b" or "-i" a plain path.
        ChildProcess ffprobe({"ffprobe", "-v", "error", "-show_entries",
                              "format_tags=title,artist:stream_tags=title,artist", "-of", "default=noprint_wrappers=1",
                              "file:" + music.string()},
                             {}, "ffprobe was not found", ChildProcess::Output::kPiped);
        std::array<uint8_t, 4096> buffer;
        for (size_t got; answer.size() < kMaxAnswer && (got = ffprobe.ReadSome(buffer)) != 0;) {
            answer.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        }
        if (ffprobe.Wait().exitCode != 0) return {};
    } catch (const HostError&) {
        return {};  // tags are a courtesy: no ffprobe, no tags
    }
    // Lines look like "TAG:title=Song"; the first of each name wins, and the
    // tags come in a fixed order so that the video's bytes do not depend on
    // where the file keeps them.
    MusicTags tags;
    for (const char* wanted : kCopiedTags) {
        std::istringstream lines(answer);
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find('=');
            if (!line.starts_with("TAG:") || equals == std::string::npos || equals + 1 == line.size()) continue;
            if (LowerCase(line.substr(4, equals - 4)) != wanted) continue;
            tags.emplace_back(wanted, line.substr(equals + 1));
            break;
        }
    }
    return tags;
}
