// gridwhirl live: the picture of what a capture device records, by default
// the monitor of the default output, so that whatever the computer plays is
// visualised.
#include <SDL.h>

#include <array>
#include <iostream>
#include <memory>

#include "host/system/host_error.h"
#include "host/system/interrupt.h"
#include "host/system/plugin_host.h"
#include "host/system/usable_cores.h"
#include "host/spectrum/spectrum_analyser.h"
#include "host/live/audio/audio_capture.h"
#include "host/live/play_and_live.h"
#include "host/live/audio/sdl_session.h"
#include "host/live/window_session.h"

namespace {

class LiveFeed final : public FrameFeed {
public:
    LiveFeed(AudioCapture& capture, StereoSpectrum& spectrum, std::string device)
        : capture_(capture), spectrum_(spectrum), device_(std::move(device)) {}

    // What comes in cannot be heard ahead: a picture shown later is that late.
    void FillFrame(uint32_t timestampMs, double /*showDelaySeconds*/, AudioFrame& frame) override {
        const int64_t end = capture_.CopyShown(latest_);
        spectrum_.Fill(StereoSamples{latest_, end - kMaxAnalyserWindow, capture_.SampleRate()}, end,
                       timestampMs, frame);
    }

    void HandleKey(int32_t, bool) override {}
    bool Finished() const override { return false; }
    uint32_t AudioDevice() const override { return capture_.Device(); }
    std::string Title() const override { return "gridwhirl: live, " + device_; }

private:
    AudioCapture& capture_;
    StereoSpectrum& spectrum_;
    std::string device_;
    std::array<float, 2 * kMaxAnalyserWindow> latest_{};
};

void PrintDevices(const CaptureDevices& devices, const CaptureChoice& choice) {
    if (!devices.listed) {
        std::cout << "The audio driver lists no devices; live opens its default input.\n";
        return;
    }
    // The one live takes without --device is starred.
    for (const std::string& name : devices.names) {
        std::cout << (choice == name ? "* " : "  ") << name << '\n';
    }
    if (!choice) std::cout << "(without --device: the default input)\n";
}

}  // namespace

void RunLive(const LiveOptions& options) {
    const std::atomic<bool>& interrupted = InstallInterruptHandlers();
    const PolledStop polled;  // every stretch of the run looks at the flag
    IncludeMonitorsInCaptureDevices();
    if (options.listDevices) {
        SdlSession sdl(SDL_INIT_AUDIO);
        const CaptureDevices devices = ListCaptureDevices();
        PrintDevices(devices, ChooseCaptureDevice(devices, ""));
        return;
    }
    // Everything that can fail on the user's input fails before a window opens.
    PluginHost plugin = PluginHost::Load(ChoosePluginPath(options.window.plugin));
    // A window's frames have the machine to themselves; between them the
    // session sends the workers to sleep while it waits for the display.
    plugin.LendWorkers(UsableCores(), kFrameRunWatch);
    StereoSpectrum spectrum(options.window.analyser);
    SdlSession sdl(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
    const CaptureChoice device = ChooseCaptureDevice(ListCaptureDevices(), options.device);
    auto capture = std::make_unique<AudioCapture>(device, options.offsetMs);
    std::cerr << "gridwhirl live: listening to " << DescribeChoice(device) << '\n';
    WindowSession session(plugin, options.window, "gridwhirl", interrupted);
    LiveFeed feed(*capture, spectrum, DescribeChoice(device));
    capture->Start();
    const WindowSession::End end = session.Run(feed);
    capture.reset();
    session.Close();
    if (end == WindowSession::End::kInterrupted) throw Interrupted("interrupted; " + SettingsNote(session));
    if (end == WindowSession::End::kDeviceLost) {
        throw HostError("the capture device " + DescribeChoice(device) + " went away; " + SettingsNote(session));
    }
    if (!session.SettingsSaved()) throw HostError("the settings were not saved (see the warning above)");
}
