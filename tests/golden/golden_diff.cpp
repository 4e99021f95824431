// Holds a freshly made report against its committed golden copy and, when
// they differ, shows every difference at once: a picture that changed on
// purpose shows up as one line per frame or still, and a changed saved file
// as the lines that differ, so a reader sees what moved without tools.
//
//   gridwhirl_golden_diff <golden file> <fresh report>
//
// Exit status 0 when the two are equal line for line, 1 otherwise (and 2 on
// a usage error). Depends on the C++ standard library only.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Enough to see a pattern; a change to everything needs no longer list.
constexpr size_t kMostLinesShown = 40;

bool ReadLines(const char* path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return !in.bad();
}

const std::string& LineOr(const std::vector<std::string>& lines, size_t index, const std::string& missing) {
    return index < lines.size() ? lines[index] : missing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <golden file> <fresh report>\n", argv[0]);
        return 2;
    }
    std::vector<std::string> golden;
    std::vector<std::string> fresh;
    if (!ReadLines(argv[1], golden)) {
        std::fprintf(stderr, "golden_diff: cannot read the golden file %s\n", argv[1]);
        return 1;
    }
    if (!ReadLines(argv[2], fresh)) {
        std::fprintf(stderr, "golden_diff: cannot read the fresh report %s\n", argv[2]);
        return 1;
    }
    if (golden.empty()) {
        std::fprintf(stderr, "golden_diff: the golden file %s is empty\n", argv[1]);
        return 1;
    }
    const std::string missing = "(no such line)";
    size_t differences = 0;
    const size_t lines = golden.size() > fresh.size() ? golden.size() : fresh.size();
    for (size_t i = 0; i < lines; ++i) {
        if (i < golden.size() && i < fresh.size() && golden[i] == fresh[i]) continue;
        if (++differences > kMostLinesShown) continue;
        if (differences == 1) std::fprintf(stderr, "DIFFERENT from the golden file %s:\n", argv[1]);
        std::fprintf(stderr, "  line %zu\n    golden: %s\n    now:    %s\n", i + 1, LineOr(golden, i, missing).c_str(),
                     LineOr(fresh, i, missing).c_str());
    }
    if (differences == 0) {
        std::printf("as golden: %zu lines of %s\n", golden.size(), argv[1]);
        return 0;
    }
    if (differences > kMostLinesShown) {
        std::fprintf(stderr, "  ... and %zu more lines\n", differences - kMostLinesShown);
    }
    std::fprintf(stderr,
                 "%zu of %zu lines differ. If the pictures were meant to change, run scripts/update-golden.sh\n"
                 "and commit the new golden files with the change that explains them.\n",
                 differences, lines);
    return 1;
}
