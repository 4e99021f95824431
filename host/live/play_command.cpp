// gridwhirl play FILE: the file is streamed from disk a few seconds ahead,
// played through the default output (or silently, on our own clock), and
// every frame shows the spectrum of the samples that reach the ear at that
// moment.
#include <SDL.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "host/music/audio_file.h"
#include "host/music/music_file.h"
#include "host/system/host_error.h"
#include "host/system/interrupt.h"
#include "host/system/plugin_host.h"
#include "host/system/usable_cores.h"
#include "host/spectrum/spectrum_analyser.h"
#include "host/live/audio/audio_playback.h"
#include "host/live/play_and_live.h"
#include "host/live/audio/sdl_session.h"
#include "host/live/window_session.h"

namespace {

constexpr double kSeekSeconds = 5;

class PlayFeed final : public FrameFeed {
public:
    PlayFeed(AudioPlayback& playback, StereoSpectrum& spectrum, std::string name)
        : playback_(playback), spectrum_(spectrum), name_(std::move(name)) {}

    void FillFrame(uint32_t timestampMs, double showDelaySeconds, AudioFrame& frame) override {
        const int64_t heardEnd = playback_.CopyHeard(heard_, showDelaySeconds);
        const StereoSamples samples{heard_, heardEnd - kMaxAnalyserWindow, playback_.SampleRate()};
        spectrum_.Fill(samples, heardEnd, timestampMs, frame);
    }

    void HandleKey(int32_t key, bool repeat) override {
        if (key == SDLK_SPACE && !repeat) playback_.TogglePause();
        if (key == SDLK_LEFT) playback_.SeekBy(-kSeekSeconds);
        if (key == SDLK_RIGHT) playback_.SeekBy(kSeekSeconds);
    }

    bool Finished() const override { return playback_.Finished(); }
    uint32_t AudioDevice() const override { return playback_.Device(); }

    std::string Title() const override {
        return "gridwhirl: " + name_ + (playback_.Paused() ? " (paused)" : "") + (playback_.Silent() ? " (silent)" : "");
    }

private:
    AudioPlayback& playback_;
    StereoSpectrum& spectrum_;
    std::string name_;
    std::array<float, 2 * kMaxAnalyserWindow> heard_{};
};

}  // namespace

void RunPlay(const PlayOptions& options) {
    // Everything that can fail on the user's input fails before a window opens.
    const std::atomic<bool>& interrupted = InstallInterruptHandlers();
    const PolledStop polled;  // every stretch of the run looks at the flag
    PluginHost plugin = PluginHost::Load(ChoosePluginPath(options.window.plugin));
    // A window's frames have the machine to themselves; between them the
    // session sends the workers to sleep while it waits for the display.
    plugin.LendWorkers(UsableCores(), kFrameRunWatch);
    StereoSpectrum spectrum(options.window.analyser);
    std::unique_ptr<SeekableSource> music = OpenMusic(options.music);
    if (interrupted.load()) throw Interrupted("interrupted while reading " + options.music.string());
    // The sound device is optional: AudioPlayback starts SDL's audio itself.
    SdlSession sdl(SDL_INIT_VIDEO);
    auto playback = std::make_unique<AudioPlayback>(std::move(music), PlaybackOptions{options.offsetMs, options.mute});
    WindowSession session(plugin, options.window, "gridwhirl", interrupted);
    PlayFeed feed(*playback, spectrum, options.music.filename().string());
    playback->Start();
    const WindowSession::End end = session.Run(feed);
    const std::optional<std::string> readError = playback->ReadError();
    playback.reset();  // the sound fades out before the window goes
    session.Close();
    if (end == WindowSession::End::kInterrupted) throw Interrupted("interrupted; " + SettingsNote(session));
    if (end == WindowSession::End::kDeviceLost) throw HostError("the audio output went away; " + SettingsNote(session));
    if (readError) throw HostError("playback stopped: " + *readError + "; " + SettingsNote(session));
    if (!session.SettingsSaved()) throw HostError("the settings were not saved (see the warning above)");
}
