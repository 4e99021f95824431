// The twin player of the identity tests: gridwhirl.svp and
// gridwhirl_reference.svp, each loaded with its own state, driven through
// their descriptors with the same calls and the same frames, their buffers
// compared word for word.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interface/plugin_api.h"
#include "../test_frame.h"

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
    void* Symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }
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

inline std::string SettingsText(int resolution, int multiplier, int fadeout, int flags) {
    char text[160];
    std::snprintf(text, sizeof text, "[gridwhirl]\nresolution=%03d\nmultiplier=%02d\nfadeout=%03d\nprefs=%d%d%d%d%d%d\n",
                  resolution, multiplier, fadeout, flags >> 5 & 1, flags >> 4 & 1, flags >> 3 & 1,
                  flags >> 2 & 1, flags >> 1 & 1, flags & 1);
    return text;
}


// Both modules freshly loaded for each test, and a scratch folder for the
// settings files.
class TwinModulesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fast.Loaded()) << GRIDWHIRL_SVP_PATH << ": " << fast.Error();
        ASSERT_TRUE(reference.Loaded()) << GRIDWHIRL_REFERENCE_SVP_PATH << ": " << reference.Error();
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '-';
        }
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
