#include "host/render/render_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes as they are (file names are bytes; valid UTF-8 stays valid).
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string JsonSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string ReportJson(const ReportLine& line) {
    std::string json = "{\"input\":" + JsonString(line.input.string()) +
                       ",\"output\":" + JsonString(line.output.string()) +
                       ",\"status\":" + JsonString(line.status) + ",\"seconds\":" + JsonSeconds(line.seconds) +
                       ",\"frames\":" + std::to_string(line.frames);
    if (!line.error.empty()) json += ",\"error\":" + JsonString(line.error);
    return json + "}";
}

std::optional<std::string> AppendReportLine(const std::filesystem::path& report, const ReportLine& line) {
    const std::string text = ReportJson(line) + "\n";
    const Descriptor file{::open(report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)};
    if (file.fd < 0) return std::string(std::strerror(errno));
    if (::flock(file.fd, LOCK_EX) != 0) return std::string(std::strerror(errno));
    // A short write (a full disk) is cut back off, so no half line is left
    // for the next job to append after.
    const off_t before = ::lseek(file.fd, 0, SEEK_END);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(file.fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
            if (before < 0 || ::ftruncate(file.fd, before) != 0) reason += "; a part of the line may be left in it";
            return reason;
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(file.fd) != 0 && errno != EINVAL) return std::string(std::strerror(errno));
    return std::nullopt;
}
