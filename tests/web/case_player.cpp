// The native half of the web identity test: plays the sessions of
// web/site/identity-cases.mjs, written out as a plain script, against
// gridwhirl.svp exactly as web/session_exports.cpp plays them in the
// WebAssembly build, and prints the same report lines.
//
//   gridwhirl_case_player <gridwhirl.svp> <script> <work directory>
//
// Exit status 0 with the report on standard output; 1 with a message on
// standard error when the script, the module or a settings file fails.
//
// Depends on: POSIX dlopen, interface/plugin_api.h.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/plugin_api.h"

namespace {

constexpr uint32_t kFrameMilliseconds = 16;

// The multiplication wraps modulo 2^64 by design. With no bytes, as for a 0 x 0 frame, the result
// is the start value.
uint64_t Fnv1a64(const uint8_t* bytes, size_t count) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex64(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The same xorshift32 as identity-cases.mjs.
struct SpectrumSource {
    // Must not be 0: the shifts and xors would then give 0 for ever. From 1 the first result is
    // 0x42021, whose low byte makes the first bin 33.
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Draws one number per bin, the first channel in full before the next, so the order of the
    // loops decides which bin gets which value.
    void Fill(AudioFrame& frame) {
        for (auto& channel : frame.spectrum) {
            for (uint8_t& bin : channel) bin = static_cast<uint8_t>(Next() & 255);
        }
    }
};

// Turns two digits into one byte, so "0d0a" gives CR LF and an empty string gives no bytes. A pair
// such as "zz" makes stoi throw, which main reports.
std::string FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd-length settings bytes");
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Plays one case. Open comes first and Close last. The frame number, the spectrum and the pixels
// last from step to step, so timestamps run on across several Frames calls. The plugin is held by
// reference and must outlive the session.
class Session {
public:
    Session(const PluginDescriptor& plugin, std::string name, const std::filesystem::path& settingsPath)
        : plugin_(plugin), name_(std::move(name)), settingsPath_(settingsPath) {}

    void Open(int32_t width, int32_t height) {
        Resize(width, height);
        // The load must report 1 even for a case without settings, where no file exists at this
        // path.
        if (plugin_.loadSettingsFn(settingsPath_.c_str()) != 1) throw std::runtime_error(name_ + ": load failed");
        plugin_.startFn();
    }
    void Resize(int32_t width, int32_t height) {
        // An unchanged size keeps the last picture in the buffer; a new size starts from zeroed
        // pixels.
        if (width == width_ && height == height_) return;
        width_ = width;
        height_ = height;
        argb_.assign(static_cast<size_t>(width) * height, 0);
    }
    void Frames(int count, uint32_t seed) {
        // Each call starts its own random sequence, so a step's spectra depend on its seed alone.
        // Seed 0 would give only silent bins and is played as 1.
        SpectrumSource source{seed != 0 ? seed : 1};
        std::vector<uint8_t> rgba;
        for (int i = 0; i < count; ++i) {
            source.Fill(frame_);
            frame_.timestamp = frameNumber_ * kFrameMilliseconds;
            // The pitch equals the width, so the buffer has no padding and the hash covers nothing
            // but pixels.
            plugin_.renderFn(argb_.data(), width_, height_, width_, &frame_);
            rgba.resize(argb_.size() * 4);
            for (size_t p = 0; p < argb_.size(); ++p) {
                // Hashes the bytes in R, G, B, A order whatever the machine's byte order, with
                // alpha fixed at 255: 0x7F102030 becomes 10 20 30 FF. The alpha that the plugin
                // leaves therefore never changes the report.
                rgba[4 * p] = static_cast<uint8_t>(argb_[p] >> 16);
                rgba[4 * p + 1] = static_cast<uint8_t>(argb_[p] >> 8);
                rgba[4 * p + 2] = static_cast<uint8_t>(argb_[p]);
                rgba[4 * p + 3] = 255;
            }
            std::cout << name_ << " frame " << frameNumber_ << ' ' << width_ << 'x' << height_ << ' '
                      << Hex64(Fnv1a64(rgba.data(), rgba.size())) << '\n';
            ++frameNumber_;
        }
    }
    void Click(int32_t x, int32_t y) { plugin_.clickFn(x, y); }
    void Save() {
        if (plugin_.saveSettingsFn(settingsPath_.c_str()) != 1) throw std::runtime_error(name_ + ": save failed");
        const std::string text = ReadWhole(settingsPath_);
        std::cout << name_ << " save "
                  << Hex64(Fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << '\n';
    }
    void Close() { plugin_.stopFn(); }

private:
    const PluginDescriptor& plugin_;
    std::string name_;
    std::filesystem::path settingsPath_;
    AudioFrame frame_{};
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t frameNumber_ = 0;
    std::vector<uint32_t> argb_;
};

void Play(const PluginDescriptor& plugin, std::istream& script, const std::filesystem::path& directory) {
    const std::filesystem::path settingsPath = directory / "gridwhirl.ini";
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command, name, settings;
        int32_t width = 0, height = 0;
        words >> command >> name >> width >> height >> settings;
        // Has to precede the check of words, since a blank line fails the extraction too.
        if (command.empty()) continue;
        if (command != "case" || !words) throw std::runtime_error("expected a case line, got: " + line);
        // An earlier case may have left its settings here; removing a file that does not exist is
        // no error.
        std::filesystem::remove(settingsPath);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before Open loads it.
        if (settings != "-") std::ofstream(settingsPath, std::ios::binary) << FromHex(settings);
        Session session(plugin, name, settingsPath);
        session.Open(width, height);
        while (std::getline(script, line) && line != "end") {
            std::istringstream step(line);
            std::string what;
            // 64 bits wide so that every uint32_t seed can be read. Numbers a step leaves out, as
            // in "save", stay 0.
            int64_t a = 0, b = 0;
            step >> what >> a >> b;
            if (what == "frames") session.Frames(static_cast<int>(a), static_cast<uint32_t>(b));
            else if (what == "click") session.Click(static_cast<int32_t>(a), static_cast<int32_t>(b));
            else if (what == "resize") session.Resize(static_cast<int32_t>(a), static_cast<int32_t>(b));
            else if (what == "save") session.Save();
            else throw std::runtime_error("unknown step: " + line);
        }
        session.Close();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <gridwhirl.svp> <script> <work directory>\n", argv[0]);
        return 2;
    }
    try {
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of the report. A
        // name without a slash is looked up on the library search path, not in the working
        // directory. The module stays loaded until exit because the descriptor's functions live in
        // it.
        void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        void* query = dlsym(module, kQueryModuleSymbol);
        if (query == nullptr) throw std::runtime_error(std::string(argv[1]) + " exports no QueryModule");
        const PluginDescriptor* plugin = reinterpret_cast<QueryModuleFn>(query)();
        std::ifstream script(argv[2]);
        if (!script) throw std::runtime_error(std::string("cannot read ") + argv[2]);
        std::filesystem::create_directories(argv[3]);
        Play(*plugin, script, argv[3]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gridwhirl_case_player: %s\n", error.what());
        return 1;
    }
}
