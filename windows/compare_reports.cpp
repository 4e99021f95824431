// Compares the Windows host's report with the Linux runner's: they must be
// equal line for line. Stops at the first difference and names the frame.
//
//   gridwhirl_compare_reports <windows report> <linux report>
//
// Exit status 0 when the two are equal, 1 otherwise.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool ReadLines(const char* path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return !in.bad();
}

// "frame 12" of "frame 12 640x480 pitch 640 digest ...", or the whole line.
std::string Subject(const std::string& line) {
    const size_t space = line.find(' ', line.find(' ') + 1);
    return line.rfind("frame ", 0) == 0 ? line.substr(0, space) : "line \"" + line + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <windows report> <linux report>\n", argv[0]);
        return 2;
    }
    std::vector<std::string> windowsLines;
    std::vector<std::string> linuxLines;
    if (!ReadLines(argv[1], windowsLines) || !ReadLines(argv[2], linuxLines)) {
        std::fprintf(stderr, "compare_reports: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    if (windowsLines.empty()) {
        std::fprintf(stderr, "compare_reports: the Windows report %s is empty\n", argv[1]);
        return 1;
    }
    for (size_t i = 0; i < windowsLines.size() && i < linuxLines.size(); ++i) {
        if (windowsLines[i] == linuxLines[i]) continue;
        std::fprintf(stderr,
                     "MISMATCH at report line %zu, %s: the Windows DLL and the Linux module differ\n"
                     "  windows: %s\n  linux:   %s\n",
                     i + 1, Subject(linuxLines[i]).c_str(), windowsLines[i].c_str(), linuxLines[i].c_str());
        return 1;
    }
    if (windowsLines.size() != linuxLines.size()) {
        std::fprintf(stderr, "MISMATCH: the Windows report has %zu lines, the Linux report %zu\n", windowsLines.size(),
                     linuxLines.size());
        return 1;
    }
    size_t frames = 0;
    for (const std::string& line : windowsLines) frames += line.rfind("frame ", 0) == 0 ? 1 : 0;
    std::printf("identical: %zu frames, pixel for pixel, and the saved settings files\n", frames);
    return 0;
}
