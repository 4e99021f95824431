// The session itself: its settings files and steps are tables, and one loop
// plays them against the descriptor's entry points.
//
// [SECTION] The settings files
// [SECTION] The session, step by step
// [SECTION] Frame buffers, spectra and digests
// [SECTION] Playing the session
#include "scenario_check/scenario.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------
// [SECTION] The settings files
// ---------------------------------------------------------------------------

struct SettingsFile {
    const char* name;
    const char* text;  // nullptr: the session makes sure that no such file exists
};

// A player's own file, with a section of its own, Windows line endings and
// no "fadeout" key (its default applies). Drop lines with row and column
// lines on take the white line colour; the frame-rate readout is on.
constexpr SettingsFile kPlayerSettings = {
    "player.ini",
    "[player]\r\nskin=default\r\nvolume=80\r\n\r\n"
    "[gridwhirl]\r\nresolution=040\r\nmultiplier=37\r\nprefs=111111\r\n"};

// The largest grid at the fastest spin; every frame clears the picture.
constexpr SettingsFile kHeavySettings = {
    "heavy.ini", "[gridwhirl]\r\nresolution=128\r\nmultiplier=99\r\nfadeout=255\r\nprefs=010101\r\n"};

// Values that only the range limits and the flag rule make sense of: a
// multiplier of "-5" is -25 and so 0, no fading leaves every trail, and an
// "x" clears the row lines, so the drop lines go white beside column lines.
constexpr SettingsFile kOddSettings = {
    "odd.ini", "[gridwhirl]\r\nresolution=003\r\nmultiplier=-5\r\nfadeout=000\r\nprefs=1x1110\r\n"};

// No file at all: every setting takes its default.
constexpr SettingsFile kMissingSettings = {"missing.ini", nullptr};

// Written by the session's saves; absent before the first.
constexpr SettingsFile kSavedSettings = {"saved.ini", nullptr};

constexpr const SettingsFile* kSettingsFiles[] = {
    &kPlayerSettings, &kHeavySettings, &kOddSettings, &kMissingSettings, &kSavedSettings};

// ---------------------------------------------------------------------------
// [SECTION] The session, step by step
// ---------------------------------------------------------------------------

enum class Action { kLoad, kStart, kRender, kClick, kSave, kStop };

enum class Spectrum {
    kRandom,    // every bin of both channels pseudo-random
    kSilent,    // all zero
    kLoud,      // all 255: upward columns above half the height, the tallest grid
    kRamp,      // rising with the bin on channel 0, falling on channel 1
    kOneSided,  // channel 0 at 255, channel 1 pseudo-random
};

struct Step {
    Action action;
    const SettingsFile* settings = nullptr;  // kLoad, kSave
    int32_t x = 0;                           // kClick
    int32_t y = 0;
    int32_t width = 0;  // kRender: the frame, count frames in a row
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t count = 0;
    uint32_t firstTimestamp = 0;  // milliseconds, then interval more per frame
    uint32_t interval = 0;
    Spectrum spectrum = Spectrum::kRandom;
};

constexpr Step Load(const SettingsFile& settings) { return {.action = Action::kLoad, .settings = &settings}; }
constexpr Step Save(const SettingsFile& settings) { return {.action = Action::kSave, .settings = &settings}; }
constexpr Step Start() { return {.action = Action::kStart}; }
constexpr Step Stop() { return {.action = Action::kStop}; }
constexpr Step Click(int32_t x, int32_t y) { return {.action = Action::kClick, .x = x, .y = y}; }
constexpr Step Render(int32_t width, int32_t height, int32_t pitch, int32_t count,
                      uint32_t firstTimestamp, uint32_t interval, Spectrum spectrum) {
    return {.action = Action::kRender, .width = width, .height = height, .pitch = pitch,
            .count = count, .firstTimestamp = firstTimestamp, .interval = interval,
            .spectrum = spectrum};
}

// Points inside the overlay's widgets, and one on a label.
constexpr int32_t kSpinX = 178;
constexpr int32_t kResolutionUpY = 22, kResolutionDownY = 30;
constexpr int32_t kMultiplierUpY = 38, kMultiplierDownY = 46;
constexpr int32_t kFadeoutUpY = 54, kFadeoutDownY = 62;
constexpr int32_t kLeftBoxX = 10, kRightBoxX = 100;
constexpr int32_t kFirstRowY = 70, kSecondRowY = 80, kThirdRowY = 92;
constexpr int32_t kLabelX = 30;

constexpr Step kSession[] = {
    Load(kPlayerSettings),
    Start(),
    // The first frame lays the grid out itself and stands the background
    // columns at x 0 to 255; timestamps cross 1000, so counting begins.
    Render(640, 480, 640, 5, 900, 33, Spectrum::kRandom),
    // A wider frame with padding: the grid is laid out again, heights kept,
    // and the readout's first refresh shows up.
    Render(800, 600, 832, 8, 1100, 40, Spectrum::kRandom),
    Click(300, 300),  // opens the overlay, changes nothing
    Render(800, 600, 832, 2, 1420, 40, Spectrum::kLoud),
    Click(kSpinX, kResolutionUpY),  // 41, and a fresh start
    Render(800, 600, 832, 1, 1500, 40, Spectrum::kRandom),
    Click(kSpinX, kResolutionDownY),  // back to 40, another start
    Click(kSpinX, kMultiplierUpY),
    Click(kSpinX, kMultiplierDownY),
    Click(kSpinX, kMultiplierDownY),  // 36
    Click(kSpinX, kFadeoutUpY),       // 33
    Click(kSpinX, kFadeoutDownY),
    Click(kSpinX, kFadeoutUpY),
    Render(800, 600, 832, 1, 1540, 40, Spectrum::kRandom),
    // Every check box off, one at a time, each seen in a frame: the drop
    // lines go from white to the grid's colour once both line kinds are off.
    Click(kLeftBoxX, kFirstRowY),
    Render(800, 600, 832, 1, 1580, 40, Spectrum::kRandom),
    Click(kLeftBoxX, kSecondRowY),
    Render(800, 600, 832, 1, 1620, 40, Spectrum::kRandom),
    Click(kLeftBoxX, kThirdRowY),
    Render(800, 600, 832, 1, 1660, 40, Spectrum::kRandom),
    Click(kRightBoxX, kFirstRowY),  // no drop lines: single dots
    Render(800, 600, 832, 1, 1700, 40, Spectrum::kRamp),
    Click(kRightBoxX, kSecondRowY),
    Render(800, 600, 832, 1, 1740, 40, Spectrum::kRandom),
    Click(kRightBoxX, kThirdRowY),
    Render(800, 600, 832, 1, 1780, 40, Spectrum::kRandom),
    // And all back on.
    Click(kLeftBoxX, kFirstRowY),
    Click(kLeftBoxX, kSecondRowY),
    Click(kLeftBoxX, kThirdRowY),
    Click(kRightBoxX, kFirstRowY),
    Click(kRightBoxX, kSecondRowY),
    Click(kRightBoxX, kThirdRowY),
    Render(800, 600, 832, 2, 1820, 40, Spectrum::kRandom),
    Click(kLabelX, kSecondRowY),  // a label belongs to no widget: closes
    // Odd sizes; then a frame lower than the readout's text, with the
    // timestamp stepping back (the elapsed time wraps around).
    Render(321, 200, 333, 4, 1900, 17, Spectrum::kRandom),
    Render(64, 10, 70, 3, 500, 25, Spectrum::kLoud),
    // A minimised window, and a single pixel.
    Render(0, 0, 0, 1, 575, 25, Spectrum::kLoud),
    Render(1, 1, 1, 1, 600, 25, Spectrum::kRandom),
    // The largest grid, laid out only by the next size change, then afresh.
    Load(kHeavySettings),
    Render(1024, 768, 1024, 2, 625, 20, Spectrum::kRamp),
    Start(),
    Click(1000, 700),  // the overlay over a full grid: "16384 nodes"
    Render(1024, 768, 1024, 1, 665, 20, Spectrum::kRandom),
    Click(-5, -5),  // closes
    // Many frames of the full grid: its points are the likeliest to show a
    // last-bit difference in the maths as a moved pixel.
    Render(1024, 768, 1024, 40, 1700, 20, Spectrum::kRandom),
    // Three nodes a side on a grid still laid out for 128, until the size
    // changes; nothing fades from here to the next load.
    Load(kOddSettings),
    Render(1024, 768, 1024, 1, 2800, 20, Spectrum::kOneSided),
    Render(640, 480, 640, 3, 2820, 20, Spectrum::kSilent),
    Render(640, 480, 640, 2, 2900, 20, Spectrum::kRandom),
    Load(kMissingSettings),
    Start(),
    Render(640, 480, 640, 3, 3000, 30, Spectrum::kOneSided),
    Save(kSavedSettings),
    Save(kPlayerSettings),
    Load(kSavedSettings),
    Render(400, 300, 512, 2, 4100, 1000, Spectrum::kRandom),
    Stop(),
    // Stop ends nothing: a later frame carries on from the same state.
    Render(400, 300, 512, 1, 6100, 35, Spectrum::kRandom),
};

// The files whose text the report ends with.
constexpr const SettingsFile* kReportedFiles[] = {&kSavedSettings, &kPlayerSettings};

// ---------------------------------------------------------------------------
// [SECTION] Frame buffers, spectra and digests
// ---------------------------------------------------------------------------

// A small generator of the session's own (never the plug-in's), so that
// spectra and pictures are the same on every platform.
class SessionRandom {
public:
    explicit SessionRandom(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    uint32_t state_;
};

// Words around the frame that the plug-in must never touch.
constexpr size_t kGuardWords = 64;
constexpr uint32_t kGuardPattern = 0xA5C3E1F0u;

uint32_t PaddingWord(size_t index) { return kGuardPattern ^ static_cast<uint32_t>(index * 2654435761u); }

// The buffer a player hands over: a frame of height rows of pitch words,
// with guard words before and after it. A new frame size gets a new buffer
// holding a noisy picture, as a player's would hold the previous video; the
// same size keeps the buffer, so the fade works on the previous frame.
struct FrameBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    std::vector<uint32_t> words;  // guard, frame, guard

    uint32_t* Pixels() { return words.data() + kGuardWords; }
    size_t FrameWords() const { return static_cast<size_t>(height) * static_cast<size_t>(pitch); }

    void Reshape(int32_t newWidth, int32_t newHeight, int32_t newPitch) {
        if (newWidth == width && newHeight == height && newPitch == pitch) return;
        width = newWidth;
        height = newHeight;
        pitch = newPitch;
        words.assign(FrameWords() + 2 * kGuardWords, 0);
        SessionRandom noise(static_cast<uint32_t>(width * 7919 + height * 104729 + pitch));
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = IsInsideFrame(i) ? noise.Next() : PaddingWord(i);
        }
    }

    bool IsInsideFrame(size_t index) const {
        if (index < kGuardWords || index >= kGuardWords + FrameWords()) return false;
        return static_cast<int32_t>((index - kGuardWords) % static_cast<size_t>(pitch)) < width;
    }

    // Where the first word outside width x height that no longer holds its
    // pattern lies, or "" when every one does.
    std::string FirstChangedPadding() const {
        for (size_t i = 0; i < words.size(); ++i) {
            if (IsInsideFrame(i) || words[i] == PaddingWord(i)) continue;
            if (i < kGuardWords) return "the word " + std::to_string(kGuardWords - i) + " before the frame";
            const size_t offset = i - kGuardWords;
            if (offset >= FrameWords()) {
                return "the word " + std::to_string(offset - FrameWords() + 1) + " after the frame";
            }
            char where[64];
            std::snprintf(where, sizeof where, "(%zu, %zu)", offset % static_cast<size_t>(pitch),
                          offset / static_cast<size_t>(pitch));
            return where;
        }
        return {};
    }

    // FNV-1a 64 of the frame's words as little-endian bytes, padding included.
    uint64_t Digest() const {
        uint64_t hash = 0xCBF29CE484222325ull;
        for (size_t i = kGuardWords; i < kGuardWords + FrameWords(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= (words[i] >> shift) & 0xFFu;
                hash *= 0x100000001B3ull;
            }
        }
        return hash;
    }
};

void FillSpectrum(AudioFrame& frame, Spectrum spectrum, uint32_t frameNumber) {
    SessionRandom random(frameNumber);
    for (int bin = 0; bin < 256; ++bin) {
        uint8_t& left = frame.spectrum[0][bin];
        uint8_t& right = frame.spectrum[1][bin];
        switch (spectrum) {
            case Spectrum::kRandom:
                left = static_cast<uint8_t>(random.Next() >> 24);
                right = static_cast<uint8_t>(random.Next() >> 24);
                break;
            case Spectrum::kSilent:
                left = right = 0;
                break;
            case Spectrum::kLoud:
                left = right = 255;
                break;
            case Spectrum::kRamp:
                left = static_cast<uint8_t>(bin);
                right = static_cast<uint8_t>(255 - bin);
                break;
            case Spectrum::kOneSided:
                left = 255;
                right = static_cast<uint8_t>(random.Next() >> 24);
                break;
        }
    }
}

std::string Hex64(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// ---------------------------------------------------------------------------
// [SECTION] Playing the session
// ---------------------------------------------------------------------------

std::string PathOf(const ScenarioFiles& files, const SettingsFile& settings) {
    return files.directory + files.separator + settings.name;
}

void PrepareSettingsFiles(const ScenarioFiles& files) {
    for (const SettingsFile* settings : kSettingsFiles) {
        const std::string path = PathOf(files, *settings);
        std::remove(path.c_str());
        if (settings->text == nullptr) continue;
        std::ofstream out(path, std::ios::binary);
        out << settings->text;
        if (!out.flush()) throw std::runtime_error("cannot write the settings file " + path);
    }
}

// The file's lines as the profile functions left them, without their line
// ends and blank lines: those are each platform's own choice (a new file
// gets "\r\n" on Windows, "\n" here; Wine drops blank lines), while the
// sections, keys and values, and their order, are what both must agree on.
void ReportFileLines(const std::string& path, const std::string& name, std::vector<std::string>& report) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the saved settings file " + path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) report.push_back(name + ": " + line);
    }
}

void Expect(int32_t result, std::string_view what) {
    if (result != 1) {
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(result) + ", not 1");
    }
}

}  // namespace

std::vector<std::string> RunScenario(const PluginDescriptor& plugin, const ScenarioFiles& files) {
    PrepareSettingsFiles(files);
    std::vector<std::string> report;
    FrameBuffer buffer;
    AudioFrame audio{};
    uint32_t frameNumber = 0;

    for (const Step& step : kSession) {
        switch (step.action) {
            case Action::kLoad:
                Expect(plugin.loadSettingsFn(PathOf(files, *step.settings).c_str()), "VisLoadSettings");
                break;
            case Action::kSave:
                Expect(plugin.saveSettingsFn(PathOf(files, *step.settings).c_str()), "VisSaveSettings");
                break;
            case Action::kStart:
                plugin.startFn();
                break;
            case Action::kStop:
                Expect(plugin.stopFn(), "VisStop");
                break;
            case Action::kClick:
                Expect(plugin.clickFn(step.x, step.y), "VisClick");
                break;
            case Action::kRender:
                buffer.Reshape(step.width, step.height, step.pitch);
                for (int32_t i = 0; i < step.count; ++i, ++frameNumber) {
                    audio.timestamp = step.firstTimestamp + static_cast<uint32_t>(i) * step.interval;
                    FillSpectrum(audio, step.spectrum, frameNumber);
                    const std::string frame = "frame " + std::to_string(frameNumber);
                    Expect(plugin.renderFn(buffer.Pixels(), step.width, step.height, step.pitch, &audio),
                           "VisRender of " + frame);
                    const std::string changed = buffer.FirstChangedPadding();
                    if (!changed.empty()) {
                        throw std::runtime_error(frame + ": the plug-in wrote outside the frame, at " + changed);
                    }
                    report.push_back(frame + " " + std::to_string(step.width) + "x" +
                                     std::to_string(step.height) + " pitch " + std::to_string(step.pitch) +
                                     " digest " + Hex64(buffer.Digest()));
                }
                break;
        }
    }
    for (const SettingsFile* settings : kReportedFiles) {
        ReportFileLines(PathOf(files, *settings), settings->name, report);
    }
    return report;
}

void WriteReport(const std::vector<std::string>& report, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : report) out << line << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write the report " + path);
}
