// Which device `gridwhirl live` listens to, and its errors.
#include <gtest/gtest.h>

#include "host/system/host_error.h"
#include "host/live/audio/capture_choice.h"

namespace {

const std::string kSpeakers = "Built-in Audio Analog Stereo";
const std::string kHeadset = "USB Headset";
// Built from the output's name, so kSpeakers and kHeadset must stay defined above: constants in
// one file are initialised in order.
const std::string kSpeakersMonitor = "Monitor of " + kSpeakers;
const std::string kHeadsetMonitor = "Monitor of " + kHeadset;
const std::string kMicrophone = "Built-in Audio Microphone";

// One row of a table: devices holds whether the driver lists its devices, the capture names, and
// the default output's name. An expected std::nullopt means the default input.
struct ChoiceCase {
    const char* what;
    CaptureDevices devices;
    std::string requested;
    CaptureChoice expected;
};

// No row requests a device, so the choice rests on the list and the default output. A lone monitor
// wins even when the default output has another name; with two monitors and no match, neither is
// picked.
TEST(ChooseCaptureDevice, PrefersTheMonitorOfTheDefaultOutput) {
    const ChoiceCase cases[] = {
        {"the default output's monitor among several",
         {true, {kMicrophone, kSpeakersMonitor, kHeadsetMonitor}, kHeadset}, "", kHeadsetMonitor},
        {"the only monitor, default output unknown", {true, {kMicrophone, kSpeakersMonitor}, ""}, "",
         kSpeakersMonitor},
        {"the only monitor, though the default is named otherwise",
         {true, {kMicrophone, kSpeakersMonitor}, "HDMI"}, "", kSpeakersMonitor},
        {"several monitors, none the default's: the default input",
         {true, {kMicrophone, kSpeakersMonitor, kHeadsetMonitor}, "HDMI"}, "", std::nullopt},
        {"no monitor: the default input", {true, {kMicrophone}, kSpeakers}, "", std::nullopt},
        {"a driver that lists nothing: the default input", {false, {}, ""}, "", std::nullopt},
    };
    for (const ChoiceCase& c : cases) EXPECT_EQ(ChooseCaptureDevice(c.devices, c.requested), c.expected) << c.what;
}

TEST(ChooseCaptureDevice, TakesTheRequestedDeviceByNameOrUniquePart) {
    // The default output's monitor is in this list and would be chosen without a request, so the
    // microphone row also shows that a request comes first.
    const CaptureDevices devices{true, {kMicrophone, kSpeakersMonitor, kHeadsetMonitor}, kSpeakers};
    // "usb headset" is a unique part because the list holds the headset only as its monitor. "Mic"
    // is also a part of "Mic 2", so an exact match has to win before parts are counted.
    const ChoiceCase cases[] = {
        {"exact name", devices, kMicrophone, kMicrophone},
        {"unique part, any case", devices, "usb headset", kHeadsetMonitor},
        {"exact name that is also part of another", {true, {"Mic", "Mic 2"}, ""}, "Mic", "Mic"},
        {"unlisted driver: the name as given", {false, {}, ""}, "hw:1", "hw:1"},
    };
    for (const ChoiceCase& c : cases) EXPECT_EQ(ChooseCaptureDevice(c.devices, c.requested), c.expected) << c.what;
}

TEST(ChooseCaptureDevice, SaysClearlyWhatIsWrong) {
    struct ErrorCase {
        const char* what;
        CaptureDevices devices;
        std::string requested;
        std::string messagePart;
    };
    // "built-in" fits both names here, the microphone's and that of the speakers' monitor, which
    // makes it ambiguous.
    const CaptureDevices devices{true, {kMicrophone, kSpeakersMonitor}, kSpeakers};
    // An empty list is an error only when the driver does list devices, and it is reported ahead
    // of the requested name.
    const ErrorCase cases[] = {
        {"no capture device at all", {true, {}, kSpeakers}, "", "no audio capture device"},
        {"no capture device at all, though one is requested", {true, {}, ""}, "Mic", "no audio capture device"},
        {"no such device", devices, "Webcam", "no capture device named 'Webcam'"},
        {"ambiguous part", devices, "built-in", "matches several capture devices: '" + kMicrophone},
    };
    for (const ErrorCase& c : cases) {
        try {
            ChooseCaptureDevice(c.devices, c.requested);
            // Reached only if the call returned. The failure is recorded without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const HostError& error) {
            // Only a part of the message is compared, so the wording around it can change freely.
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

}  // namespace
