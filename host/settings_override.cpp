/*
 * Applies command-line setting overrides to INI text and keeps the result in a temporary file for
 * as long as its owning object lives. Each override is first split and checked, then set in a list
 * of lines that is finally joined back into one text. The constructor reads the source, runs that
 * edit and writes the copy; the source itself is only read.
 */
#include "host/settings_override.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/host_error.h"

namespace {

// The result is a view into the caller's text, so that text must outlive it. The casts matter
// because isspace is undefined for negative char values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    // The size test comes first because front() and back() need a non-empty view; "[]" passes and
    // gives an empty name.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    return Trim(line.substr(1, line.size() - 2));
}

// A commented line such as "; speed=3" yields the key "; speed", which cannot match a checked key
// because those hold no ';'.
std::optional<std::string_view> KeyOf(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, equals));
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream{std::string(text)};
    while (std::getline(stream, line)) {
        // Dropping the '\r' of a CRLF file leaves bare lines, which ApplyOverrides later ends with
        // '\n' alone.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void SetKey(std::vector<std::string>& lines, std::string_view section, const SettingOverride& setting) {
    const std::string assignment = setting.key + "=" + setting.value;
    bool inSection = false;
    std::optional<size_t> sectionEnd;  // insert point: after the section's last non-blank line
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionOf(lines[i])) {
            // Only the first section with this name is searched; the next header of any name ends
            // it.
            if (inSection) break;
            inSection = SameName(*name, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (const auto key = KeyOf(lines[i]); key && SameName(*key, setting.key)) {
            lines[i] = assignment;
            return;
        }
        // Blank lines do not move the insert point: for "[gridwhirl]", "a=1", "", "[other]" it
        // stays at 2, so a new key lands directly below "a=1".
        if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
    }
    if (sectionEnd) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), assignment);
        return;
    }
    std::string header(1, '[');
    lines.push_back(header.append(section).append("]"));
    lines.push_back(assignment);
}

}  // namespace

SettingOverride ParseSettingOverride(const std::string& text) {
    // The first '=' splits the text, so "a=b=c" gives key "a" and value "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) throw HostError("--set " + text + ": expected KEY=VALUE");
    SettingOverride setting{std::string(Trim(std::string_view(text).substr(0, equals))),
                            std::string(Trim(std::string_view(text).substr(equals + 1)))};
    if (setting.key.empty()) throw HostError("--set " + text + ": the key is empty");
    if (setting.key.find_first_of("[];\r\n") != std::string::npos) {
        throw HostError("--set " + text + ": the key may not hold [ ] ; or a line break");
    }
    if (setting.value.find_first_of("\r\n") != std::string::npos) {
        throw HostError("--set " + text + ": the value may not hold a line break");
    }
    return setting;
}

std::string ApplyOverrides(std::string_view ini, std::string_view section,
                           std::span<const SettingOverride> overrides) {
    std::vector<std::string> lines = SplitLines(ini);
    // Overrides apply in order, so when a key is repeated the last value wins by replacing the
    // line the earlier one set.
    for (const SettingOverride& setting : overrides) SetKey(lines, section, setting);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TemporarySettings::TemporarySettings(const std::filesystem::path& source,
                                     std::span<const SettingOverride> overrides) {
    std::string original;
    std::error_code error;
    if (std::filesystem::exists(source, error)) {
        std::ifstream in(source, std::ios::binary);
        if (!in) throw HostError("cannot read settings file " + source.string() + ": " + std::strerror(errno));
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string text = ApplyOverrides(original, kPluginSettingsSection, overrides);

    std::string name = (std::filesystem::temp_directory_path(error) / "gridwhirl-settings-XXXXXX.ini").string();
    // The 4 is the length of ".ini", which must follow the X's. mkostemps rewrites them in place,
    // so name holds the real path only after this call.
    const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) throw HostError("cannot create a temporary settings file " + name + ": " + std::strerror(errno));
    path_ = name;
    removeOnAbort_.emplace(path_, AbortCleanup::Kind::kFile);
    const ssize_t wrote = write(fd, text.data(), text.size());
    // Saved before close, which may change errno.
    const int saved = errno;
    close(fd);
    if (wrote != static_cast<ssize_t>(text.size())) {
        // A constructor that throws never reaches its destructor, so the file has to be removed
        // here.
        std::filesystem::remove(path_, error);
        throw HostError("cannot write temporary settings file " + name + ": " + std::strerror(saved));
    }
}

TemporarySettings::~TemporarySettings() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove(path_, ignored);
}
