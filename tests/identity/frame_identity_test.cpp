// gridwhirl.svp against gridwhirl_reference.svp, the module with the first,
// straightforward drawing and frame passes: both loaded into this process,
// each with its own state, driven through their descriptors with the same
// random session (frame sizes and pitches, settings files, clicks, spectra,
// timestamps). After every call the two buffers, padding and guard row
// included, must be equal word for word.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interface/plugin_api.h"
#include "../test_frame.h"

namespace {

class LoadedModule {
public:
    explicit LoadedModule(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            error_ = dlerror();
            return;
        }
        const auto query = reinterpret_cast<QueryModuleFn>(dlsym(handle_, kQueryModuleSymbol));
        if (query != nullptr) plugin_ = query();
    }
    ~LoadedModule() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const PluginDescriptor* operator->() const { return plugin_; }
    bool Loaded() const { return plugin_ != nullptr; }
    const std::string& Error() const { return error_; }

private:
    void* handle_;
    const PluginDescriptor* plugin_ = nullptr;
    std::string error_;
};

// One player driving both modules with the same calls and the same frames.
class TwinSession {
public:
    TwinSession(const PluginDescriptor* fast, const PluginDescriptor* reference,
                std::filesystem::path folder, uint32_t seed)
        : fast_(fast), reference_(reference), folder_(std::move(folder)), random_(seed), seed_(seed) {}

    void LoadSettings(const std::string& iniText) {
        const std::filesystem::path ini = folder_ / "player.ini";
        std::ofstream(ini, std::ios::binary) << iniText;
        EXPECT_EQ(fast_->loadSettingsFn(ini.c_str()), 1);
        EXPECT_EQ(reference_->loadSettingsFn(ini.c_str()), 1);
        Note("load " + iniText);
    }

    void Start() {
        fast_->startFn();
        reference_->startFn();
        Note("start");
    }

    void Click(int32_t x, int32_t y) {
        EXPECT_EQ(fast_->clickFn(x, y), 1);
        EXPECT_EQ(reference_->clickFn(x, y), 1);
        Note("click " + std::to_string(x) + ", " + std::to_string(y));
    }

    // A frame of the given size; the buffers keep their picture while the
    // size stays, so the fade works on what the last frame drew.
    void Render(int width, int height, int pitch) {
        if (!fastFrame_ || width != fastFrame_->Width() || height != fastFrame_->Height() ||
            pitch != fastFrame_->Pitch()) {
            fastFrame_.emplace(width, height, pitch);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) fastFrame_->At(x, y) = static_cast<uint32_t>(random_());
            referenceFrame_ = fastFrame_;
        }
        NextAudio();
        EXPECT_EQ(fast_->renderFn(fastFrame_->Pixels(), width, height, pitch, &audio_), 1);
        EXPECT_EQ(reference_->renderFn(referenceFrame_->Pixels(), width, height, pitch, &audio_), 1);
        Note("frame " + std::to_string(width) + " x " + std::to_string(height) + " pitch " +
             std::to_string(pitch) + " at " + std::to_string(audio_.timestamp));
        ++frames_;
    }

    // Whether the two buffers are equal; the message names the first
    // differing word and the last calls that led there.
    testing::AssertionResult SamePictures() const {
        if (!fastFrame_) return testing::AssertionSuccess();
        const auto& fast = fastFrame_->Words();
        const auto& reference = referenceFrame_->Words();
        for (size_t i = 0; i < fast.size(); ++i) {
            if (fast[i] == reference[i]) continue;
            std::ostringstream message;
            message << "seed " << seed_ << ", frame " << frames_ << ": word " << i << " (x "
                    << i % fastFrame_->Pitch() << ", y " << i / fastFrame_->Pitch() << ") is " << std::hex
                    << fast[i] << ", the reference has " << reference[i] << std::dec << "\nlast calls:";
            for (const std::string& call : recent_) message << "\n  " << call;
            return testing::AssertionFailure() << message.str();
        }
        return testing::AssertionSuccess();
    }

    std::mt19937& Random() { return random_; }
    int Frames() const { return frames_; }

private:
    void Note(const std::string& call) {
        recent_.push_back(call);
        if (recent_.size() > 8) recent_.erase(recent_.begin());
    }

    // Spectra of several characters, timestamps mostly 40 ms apart with the
    // odd jump back or far ahead.
    void NextAudio() {
        std::uniform_int_distribution<int> percent(0, 99);
        const int timing = percent(random_);
        audio_.timestamp += timing < 90 ? 40 : timing < 95 ? 1500 : static_cast<uint32_t>(-3000);
        const int kind = percent(random_) % 4;
        for (int channel = 0; channel < 2; ++channel) {
            for (int bin = 0; bin < 256; ++bin) {
                uint8_t value = 0;
                switch (kind) {
                    case 0: value = 0; break;                                           // silence
                    case 1: value = static_cast<uint8_t>(random_()); break;             // noise
                    case 2: value = 255; break;                                         // full scale
                    default: value = static_cast<uint8_t>((bin * 3 + frames_ * 7) % 256); break;
                }
                audio_.spectrum[channel][bin] = value;
            }
        }
    }

    const PluginDescriptor* fast_;
    const PluginDescriptor* reference_;
    std::filesystem::path folder_;
    std::mt19937 random_;
    uint32_t seed_;
    AudioFrame audio_{};
    std::optional<TestFrame> fastFrame_, referenceFrame_;
    std::vector<std::string> recent_;
    int frames_ = 0;
};

class FrameIdentityTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fast.Loaded()) << GRIDWHIRL_SVP_PATH << ": " << fast.Error();
        ASSERT_TRUE(reference.Loaded()) << GRIDWHIRL_REFERENCE_SVP_PATH << ": " << reference.Error();
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = std::filesystem::path(testing::TempDir()) /
                 ("gridwhirl-identity-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Each test loads its own copies, so every test starts from load-time state.
    LoadedModule fast{GRIDWHIRL_SVP_PATH};
    LoadedModule reference{GRIDWHIRL_REFERENCE_SVP_PATH};
    std::filesystem::path folder;
};

std::string SettingsText(int resolution, int multiplier, int fadeout, int flags) {
    char text[160];
    std::snprintf(text, sizeof text, "[gridwhirl]\nresolution=%03d\nmultiplier=%02d\nfadeout=%03d\nprefs=%d%d%d%d%d%d\n",
                  resolution, multiplier, fadeout, flags >> 5 & 1, flags >> 4 & 1, flags >> 3 & 1,
                  flags >> 2 & 1, flags >> 1 & 1, flags & 1);
    return text;
}

// Settings texts as a player's file may hold them: in range, beyond it, of
// the wrong length, missing.
std::string RandomSettingsText(std::mt19937& random) {
    std::uniform_int_distribution<int> percent(0, 99);
    if (percent(random) < 5) return "[other]\nkey=1\n";
    if (percent(random) < 5) return "[gridwhirl]\nresolution=7\nmultiplier=123\nfadeout=9999\nprefs=10\n";
    const int resolution = percent(random) < 10 ? std::uniform_int_distribution<int>(0, 999)(random)
                                                : std::uniform_int_distribution<int>(2, 128)(random);
    const int fadeout = std::array<int, 6>{0, 1, 32, 200, 254, 255}[random() % 6];
    return SettingsText(resolution, static_cast<int>(random() % 100), fadeout, static_cast<int>(random() % 64));
}

// Clicks that open the overlay, hit its widgets (the spin-box halves and
// the check boxes) or miss them and close it.
std::pair<int32_t, int32_t> RandomClick(std::mt19937& random) {
    static constexpr std::array<std::pair<int32_t, int32_t>, 14> kTargets = {{
        {178, 22}, {178, 30}, {178, 38}, {178, 46}, {178, 54}, {178, 62},
        {10, 70}, {10, 80}, {10, 92}, {100, 70}, {100, 80}, {100, 92},
        {400, 300}, {-5, 7},
    }};
    return kTargets[random() % kTargets.size()];
}

TEST_F(FrameIdentityTest, RandomSessionsGiveTheSamePictures) {
    constexpr int kSessions = 10;
    constexpr int kCallsPerSession = 100;
    for (uint32_t seed = 1; seed <= kSessions; ++seed) {
        TwinSession session(fast.operator->(), reference.operator->(), folder, seed);
        std::mt19937& random = session.Random();
        std::uniform_int_distribution<int> percent(0, 99);
        session.LoadSettings(RandomSettingsText(random));
        if (seed % 3 != 0) session.Start();  // a player may render before it starts
        int width = 0, height = 0, pitch = 0;
        for (int call = 0; call < kCallsPerSession; ++call) {
            const int what = percent(random);
            if (what < 4) {
                session.LoadSettings(RandomSettingsText(random));
            } else if (what < 6) {
                session.Start();
            } else if (what < 16) {
                const auto [x, y] = RandomClick(random);
                session.Click(x, y);
            } else {
                if (call == 0 || percent(random) < 8) {
                    // Mostly small frames, now and then an empty, a one-pixel
                    // or a large one.
                    const int size = percent(random);
                    width = size < 5 ? 0 : size < 10 ? 1 : size < 97 ? 2 + static_cast<int>(random() % 400) : 960;
                    height = size < 5 ? static_cast<int>(random() % 3)
                           : size < 10 ? 1
                           : size < 97 ? 2 + static_cast<int>(random() % 300)
                                       : 540;
                    pitch = width + static_cast<int>(random() % 65);
                }
                session.Render(width, height, pitch);
            }
            ASSERT_TRUE(session.SamePictures());
        }
    }
}

// Every combination of the six flags at each kind of fade, a few frames each,
// the overlay open for half of them.
TEST_F(FrameIdentityTest, EverySettingsCombinationGivesTheSamePictures) {
    TwinSession session(fast.operator->(), reference.operator->(), folder, 77);
    std::mt19937& random = session.Random();
    for (const int fadeout : {0, 1, 32, 255}) {
        for (int flags = 0; flags < 64; ++flags) {
            const int resolution = 2 + static_cast<int>(random() % 127);
            session.LoadSettings(SettingsText(resolution, static_cast<int>(random() % 100), fadeout, flags));
            session.Start();
            if (flags % 2 == 0) session.Click(300, 300);  // opens the overlay
            for (int frame = 0; frame < 3; ++frame) {
                session.Render(321, 241, 333);
                ASSERT_TRUE(session.SamePictures()) << "fadeout " << fadeout << ", prefs " << flags;
            }
        }
    }
}

// Every resolution on a frame of the size players use, one frame each.
TEST_F(FrameIdentityTest, EveryResolutionGivesTheSamePictures) {
    TwinSession session(fast.operator->(), reference.operator->(), folder, 5);
    for (int resolution = 2; resolution <= 128; resolution += 3) {
        session.LoadSettings(SettingsText(resolution, 10, 32, 0b111110));
        session.Start();
        session.Render(640, 480, 640);
        session.Render(640, 480, 640);
        ASSERT_TRUE(session.SamePictures()) << "resolution " << resolution;
    }
}

}  // namespace
