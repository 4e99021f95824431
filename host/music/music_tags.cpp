// Tags are kept as ffprobe gives them, less those that describe the file's
// own encoding rather than the music: the video is another encoding, and an
// AAC's gapless-playback note copied from the music would mislead a player.
#include "host/music/music_tags.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "host/system/child_process.h"
#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

constexpr std::array<std::string_view, 9> kEncodingTags = {
    "encoder",     "major_brand",  "minor_version", "compatible_brands", "handler_name",
    "vendor_id",   "creation_time", "itunsmpb",     "itunnorm"};
constexpr std::array<std::string_view, 2> kCoverCodecs = {"mjpeg", "png"};
// ffprobe's answer is cut here (the JSON then fails to parse, and the file
// gives no tags); a longer tag is left out, as no video needs it and ffmpeg
// takes each argument whole only up to the system's limit (128 KiB).
constexpr size_t kMaxAnswer = size_t{1} << 20;
constexpr size_t kMaxValue = size_t{64} << 10;

// A key goes to ffmpeg as the part before the first "=" of "key=value", so
// it must hold no "=" (ID3's free-form keys may); nor anything unprintable.
bool UsableKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7f && c != '='; });
}

bool UsableValue(const std::string& value) {
    return !value.empty() && value.size() <= kMaxValue && value.find('\0') == std::string::npos;
}

std::string AskFfprobe(const std::filesystem::path& music, const std::vector<std::string>& question) {
    std::vector<std::string> argv = FfprobeCommand({});
    argv.insert(argv.end(), question.begin(), question.end());
    // "file:" keeps a name such as "concat:a|b" or "-i" a plain path.
    argv.insert(argv.end(), {"-of", "json", "file:" + music.string()});
    ChildProcess ffprobe(argv, {}, "ffprobe was not found", ChildProcess::Output::kPiped);
    std::string answer;
    std::array<uint8_t, 4096> buffer;
    for (size_t got; answer.size() < kMaxAnswer && (got = ffprobe.ReadSome(buffer)) != 0;) {
        answer.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (ffprobe.Wait().exitCode != 0) return {};
    return answer;
}

// The file's tags win over its first audio stream's (Ogg keeps them there).
void AddTags(const nlohmann::json& tags, std::map<std::string, std::string>& into) {
    if (!tags.is_object()) return;
    for (const auto& [name, value] : tags.items()) {
        if (!value.is_string()) continue;
        const std::string key = LowerCase(name);
        const std::string text = value.get<std::string>();
        if (!UsableKey(key) || !UsableValue(text)) continue;
        if (std::find(kEncodingTags.begin(), kEncodingTags.end(), key) != kEncodingTags.end()) continue;
        into.emplace(key, text);
    }
}

// The cover picture is one packet; its size counts against a size target.
int64_t CoverBytes(const std::filesystem::path& music, int stream) {
    try {
        const nlohmann::json probe = nlohmann::json::parse(
            AskFfprobe(music, {"-select_streams", std::to_string(stream), "-show_entries", "packet=size"}), nullptr, false);
        if (!probe.is_object() || !probe.contains("packets") || !probe["packets"].is_array()) return 0;
        int64_t bytes = 0;
        for (const nlohmann::json& packet : probe["packets"]) {
            if (!packet.is_object()) continue;
            const nlohmann::json size = packet.value("size", nlohmann::json());
            // ffprobe writes the size as a string of digits.
            if (size.is_string()) bytes += std::strtoll(size.get<std::string>().c_str(), nullptr, 10);
        }
        return bytes;
    } catch (const HostError&) {
        return 0;
    }
}

}  // namespace

MusicTags ReadMusicTags(const std::filesystem::path& music) {
    std::string answer;
    try {
        answer = AskFfprobe(music, {"-show_entries", "format_tags:stream=index,codec_type,codec_name:"
                                                     "stream_disposition=attached_pic:stream_tags"});
    } catch (const HostError&) {
        return {};  // tags are a courtesy: no ffprobe, no tags
    }
    const nlohmann::json probe = nlohmann::json::parse(answer, nullptr, false);
    if (!probe.is_object()) return {};
    std::map<std::string, std::string> tags;
    MusicTags found;
    if (const auto format = probe.find("format"); format != probe.end() && format->is_object()) {
        if (const auto formatTags = format->find("tags"); formatTags != format->end()) AddTags(*formatTags, tags);
    }
    bool audioSeen = false;
    if (const auto streams = probe.find("streams"); streams != probe.end() && streams->is_array()) {
        for (const nlohmann::json& stream : *streams) {
            if (!stream.is_object()) continue;
            const std::string type = stream.value("codec_type", "");
            const std::string codec = stream.value("codec_name", "");
            if (type == "audio" && !audioSeen) {
                audioSeen = true;
                if (const auto streamTags = stream.find("tags"); streamTags != stream.end()) AddTags(*streamTags, tags);
            }
            const auto disposition = stream.find("disposition");
            const bool attached = disposition != stream.end() && disposition->is_object() &&
                                  disposition->value("attached_pic", 0) == 1;
            const auto index = stream.find("index");
            if (type == "video" && attached && !found.coverStream && index != stream.end() &&
                index->is_number_integer() &&
                std::find(kCoverCodecs.begin(), kCoverCodecs.end(), codec) != kCoverCodecs.end()) {
                found.coverStream = index->get<int>();
                found.coverCodec = codec;
            }
        }
    }
    found.tags.assign(tags.begin(), tags.end());
    if (found.coverStream) found.coverBytes = CoverBytes(music, *found.coverStream);
    return found;
}
