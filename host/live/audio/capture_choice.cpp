/*
 * Turns the driver's device list and an optional requested name into one capture device, or
 * nullopt for the default input. A request is settled by ChooseRequested alone and never falls
 * back to a monitor; without one, monitors are tried first.
 */
#include "host/live/audio/capture_choice.h"

#include <algorithm>

#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

bool IsMonitor(const std::string& name) { return name.starts_with(kMonitorPrefix); }

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

CaptureChoice ChooseRequested(const CaptureDevices& devices, const std::string& requested) {
    // A driver that lists nothing may still open a device by name.
    if (!devices.listed) return requested;
    // An exact match wins before the search by part, so "Mic" can still be chosen when "Mic 2" is
    // listed too.
    if (std::find(devices.names.begin(), devices.names.end(), requested) != devices.names.end()) {
        return requested;
    }
    std::vector<std::string> matches;
    const std::string wanted = LowerCase(requested);
    for (const std::string& name : devices.names) {
        if (LowerCase(name).find(wanted) != std::string::npos) matches.push_back(name);
    }
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
        throw HostError("no capture device named '" + requested +
                        "'; `gridwhirl live --list-devices` lists them");
    }
    throw HostError("'" + requested + "' matches several capture devices: " + Quoted(matches));
}

}  // namespace

CaptureChoice ChooseCaptureDevice(const CaptureDevices& devices, const std::string& requested) {
    // An empty list is an error only if the driver could list; otherwise opening by name or by
    // default is still tried.
    if (devices.listed && devices.names.empty()) {
        throw HostError("no audio capture device found: nothing to listen to (no input and no "
                        "monitor of an output)");
    }
    if (!requested.empty()) return ChooseRequested(devices, requested);
    if (!devices.defaultOutput.empty()) {
        const std::string monitor = kMonitorPrefix + devices.defaultOutput;
        if (std::find(devices.names.begin(), devices.names.end(), monitor) != devices.names.end()) {
            return monitor;
        }
    }
    // With one output there is one monitor, whatever the default is called.
    const auto monitors = std::count_if(devices.names.begin(), devices.names.end(), IsMonitor);
    // With none or several monitors the choice would be a guess, so the default input is taken.
    if (monitors == 1) return *std::find_if(devices.names.begin(), devices.names.end(), IsMonitor);
    return std::nullopt;
}

std::string DescribeChoice(const CaptureChoice& choice) {
    return choice ? "'" + *choice + "'" : "the default input";
}
