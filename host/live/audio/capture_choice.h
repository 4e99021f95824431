// Which capture device `gridwhirl live` listens to. Data flows:
//   CaptureDevices       what the audio driver lists, and the default output's name
//   ChooseCaptureDevice  --device NAME, else the default output's monitor, else the default input
//   DescribeChoice       the device's name for messages
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CaptureDevices {
    bool listed = true;                 // false: the driver cannot list its devices
    std::vector<std::string> names;     // capture devices, monitors of outputs included
    std::string defaultOutput;          // name of the default output device; empty when unknown
};

// nullopt opens the system's default input.
using CaptureChoice = std::optional<std::string>;

// The prefix the sound server gives the capture device that records what an
// output plays.
inline constexpr const char* kMonitorPrefix = "Monitor of ";

// requested: --device, matched exactly or else as a unique case-insensitive
// part of a name. Throws HostError when no capture device exists at all, or
// when the requested name matches none or several.
CaptureChoice ChooseCaptureDevice(const CaptureDevices& devices, const std::string& requested);

std::string DescribeChoice(const CaptureChoice& choice);
