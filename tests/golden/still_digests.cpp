// Renders a few PNG stills with the gridwhirl program, as a user renders
// them, and writes one report line per still: its name, its size and the
// FNV-1a 64 digest of its decoded RGB pixels. Digesting the pixels rather
// than the file keeps the line independent of the PNG encoder and its zlib.
//
//   gridwhirl_still_digests <gridwhirl executable> <work directory> <report file>
//
// The music is a stepped square wave built from whole numbers alone and the
// settings come from files written here, with HOME and XDG_CONFIG_HOME
// pointed into the work directory, so that neither the machine nor its
// user's settings reach the pictures. Exit status 0 when every still was
// rendered and the report written, 1 with a message otherwise.
//
// Depends on: POSIX (posix_spawn, waitpid), libpng.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The stills
// ---------------------------------------------------------------------------

struct Still {
    const char* name;
    const char* size;      // WIDTHxHEIGHT
    const char* at;        // media seconds of the frame
    const char* settings;  // the [gridwhirl] section's body
    const char* click;     // "" or SECONDS:X,Y
    const char* options = "";  // more arguments, split at '|'; {cover} is a small picture written here
};

// Every flag on, the largest grid at the fastest spin with a slow fade.
constexpr const char* kAllOptions = "resolution=128\nmultiplier=99\nfadeout=200\nprefs=111111\n";
// Every flag on over a grid sparse enough to leave the open panel readable.
constexpr const char* kAllFlags = "resolution=048\nmultiplier=37\nfadeout=255\nprefs=111111\n";

constexpr Still kStills[] = {
    {"defaults", "320x240", "2", "", ""},
    {"all-options", "320x240", "2", kAllOptions, ""},
    // A click away from every widget opens the panel, which stays open.
    {"overlay-open", "320x240", "2", "", "1:200,200"},
    {"overlay-all-flags", "400x300", "2.5", kAllFlags, "0.5:300,250"},
    // The smallest frame the host makes, and sides that are odd and prime.
    {"smallest", "16x16", "1.5", "", ""},
    {"odd-size", "333x127", "2", kAllOptions, ""},
    {"odd-tall", "17x31", "1", "", ""},
    // The composition after the plug-in: two layouts with text, one with a
    // cover, the supersampling filter and the glow.
    {"layout-square", "320x320", "2", "", "", "--layout|square|--look|publish|--title|Golden Still|--artist|gridwhirl"},
    {"layout-vertical", "180x320", "2", "", "",
     "--layout|vertical|--supersample|2|--glow|--title|Golden|--artist|Still|--cover|{cover}"},
};

// ---------------------------------------------------------------------------
// The music: 16-bit stereo PCM in a WAV file
// ---------------------------------------------------------------------------

constexpr int32_t kSampleRate = 44100;
constexpr int32_t kSeconds = 3;
constexpr int16_t kAmplitude = 12000;
// Half-periods in samples, one per quarter second: pitches that step, and a
// right channel that moves the other way, so consecutive frames differ.
constexpr int32_t kHalfPeriods[] = {50, 100, 25, 200, 70, 35, 140, 20, 90, 45, 180, 30};

void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int16_t Square(int32_t sample, int32_t halfPeriod) {
    return (sample / halfPeriod) % 2 == 0 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
}

void WriteMusic(const fs::path& path) {
    constexpr int32_t frames = kSampleRate * kSeconds;
    constexpr int32_t steps = static_cast<int32_t>(std::size(kHalfPeriods));
    constexpr uint32_t dataBytes = frames * 2 * 2;
    std::vector<uint8_t> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    PutLittleEndian(wav, 36 + dataBytes, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLittleEndian(wav, 16, 4);  // format chunk size
    PutLittleEndian(wav, 1, 2);   // PCM
    PutLittleEndian(wav, 2, 2);   // channels
    PutLittleEndian(wav, kSampleRate, 4);
    PutLittleEndian(wav, kSampleRate * 4, 4);  // bytes per second
    PutLittleEndian(wav, 4, 2);                // bytes per frame
    PutLittleEndian(wav, 16, 2);               // bits per sample
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLittleEndian(wav, dataBytes, 4);
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t step = n / (kSampleRate / 4) % steps;
        PutLittleEndian(wav, static_cast<uint16_t>(Square(n, kHalfPeriods[step])), 2);
        PutLittleEndian(wav, static_cast<uint16_t>(Square(n, kHalfPeriods[steps - 1 - step])), 2);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// ---------------------------------------------------------------------------
// Running gridwhirl, reading its PNG
// ---------------------------------------------------------------------------

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the program with its output to a log in the work directory; throws
// with the log's text when it fails.
void Run(std::vector<std::string> arguments, const fs::path& directory) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("HOME=" + directory.string());
    environment.push_back("XDG_CONFIG_HOME=" + (directory / "config").string());
    const fs::path log = directory / "gridwhirl.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto argv = Pointers(arguments);
    auto envp = Pointers(environment);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawned));
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("cannot wait for " + arguments[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        throw std::runtime_error(arguments[0] + " failed:\n" + text);
    }
}

uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

Pixels DecodePng(const fs::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    }
    image.format = PNG_FORMAT_RGB;
    Pixels pixels{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
    }
    return pixels;
}

// A 48x48 picture of two gradients crossing, for the layouts' cover.
void WriteCover(const fs::path& path) {
    constexpr int kSide = 48;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 5), 128});
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
    }
}

// The still's extra arguments.
std::vector<std::string> Options(const Still& still, const fs::path& cover) {
    std::vector<std::string> options;
    const std::string text = still.options;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('|', start), text.size());
        const std::string option = text.substr(start, end - start);
        options.push_back(option == "{cover}" ? cover.string() : option);
        start = end + 1;
    }
    return options;
}

std::vector<std::string> RenderStills(const std::string& gridwhirl, const fs::path& directory) {
    const fs::path music = directory / "music.wav";
    WriteMusic(music);
    const fs::path cover = directory / "cover.png";
    WriteCover(cover);
    std::vector<std::string> report;
    for (const Still& still : kStills) {
        const fs::path settings = directory / (std::string(still.name) + ".ini");
        const fs::path picture = directory / (std::string(still.name) + ".png");
        std::ofstream(settings) << "[gridwhirl]\n" << still.settings;
        std::vector<std::string> arguments = {gridwhirl, "render", music.string(), "-o", picture.string()};
        arguments.insert(arguments.end(), {"--at", still.at, "--size", still.size});
        arguments.insert(arguments.end(), {"--settings", settings.string(), "--quiet", "-y"});
        if (*still.click != '\0') arguments.insert(arguments.end(), {"--click", still.click});
        const std::vector<std::string> options = Options(still, cover);
        arguments.insert(arguments.end(), options.begin(), options.end());
        Run(arguments, directory);
        const Pixels pixels = DecodePng(picture);
        char line[160];
        std::snprintf(line, sizeof line, "still %s %ux%u digest %016llx", still.name, pixels.width, pixels.height,
                      static_cast<unsigned long long>(Fnv1a64(pixels.rgb)));
        report.emplace_back(line);
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <gridwhirl executable> <work directory> <report file>\n", argv[0]);
        return 2;
    }
    try {
        const fs::path directory = fs::absolute(argv[2]);
        fs::create_directories(directory);
        const std::vector<std::string> report = RenderStills(argv[1], directory);
        std::ofstream out(argv[3], std::ios::binary);
        for (const std::string& line : report) out << line << '\n';
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
        std::printf("stills: %zu digests written to %s\n", report.size(), argv[3]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gridwhirl_still_digests: %s\n", error.what());
        return 1;
    }
}
