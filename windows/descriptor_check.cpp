// Field-by-field checks of the descriptor; see descriptor_check.h.
#include "windows/descriptor_check.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

// Compares the record that queryModule returns with fixed expected values and gathers a message
// for each mismatch instead of stopping at the first. One vector of faults travels by reference
// through the helpers, so messages keep the order of the checks. A null record ends the run at
// once, because every later step reads through it. The struct's fields come first, then the raw
// words, which take their expected addresses from the same struct.
constexpr const char* kExpectedModuleName = "morvex::gridwhirl";
constexpr size_t kDescriptorBytes = 44;  // as a 32-bit player reads it

// Turns a function pointer into an integer, so that pointers of different types fit one array, one
// set and CheckEqual.
template <typename Function>
uintptr_t AddressOf(Function function) {
    return reinterpret_cast<uintptr_t>(function);
}

// The six entry points in the record's order.
std::array<uintptr_t, std::size(kEntryPointNames)> EntryPoints(const PluginDescriptor& descriptor) {
    // Must keep the order of kEntryPointNames: callers use one index for both the address and its
    // name in a message.
    return {AddressOf(descriptor.startFn),        AddressOf(descriptor.renderFn),
            AddressOf(descriptor.saveSettingsFn), AddressOf(descriptor.loadSettingsFn),
            AddressOf(descriptor.stopFn),         AddressOf(descriptor.clickFn)};
}

void CheckEqual(uintptr_t actual, uintptr_t expected, const std::string& what, std::vector<std::string>& faults) {
    if (actual != expected) {
        faults.push_back(what + " is " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
}

// The 11 words of the 32-bit record, each read from its own offset.
void CheckRawWords(const PluginDescriptor* descriptor, std::vector<std::string>& faults) {
    // The offsets hold only with 4-byte pointers; wider ones would move every field after
    // moduleName.
    if constexpr (sizeof(void*) == 4) {
        uint32_t words[kDescriptorBytes / 4];
        std::memcpy(words, descriptor, sizeof words);
        CheckEqual(words[0], 1, "the word at offset 0 (version)", faults);
        CheckEqual(words[1], AddressOf(descriptor->moduleName), "the word at offset 4 (moduleName)", faults);
        CheckEqual(words[2], 2, "the word at offset 8 (dataFlags)", faults);
        const auto entryPoints = EntryPoints(*descriptor);
        for (size_t i = 0; i < std::size(entryPoints); ++i) {
            // The entry points follow three words, so i = 0 reads words[3] at offset 12 and i = 5
            // reads words[8] at offset 32.
            CheckEqual(words[3 + i], entryPoints[i],
                       "the word at offset " + std::to_string(12 + 4 * i) + " (" + kEntryPointNames[i] + ")",
                       faults);
        }
        CheckEqual(words[9], 0, "the word at offset 36 (reserved0)", faults);
        CheckEqual(words[10], 0, "the word at offset 40 (reserved1)", faults);
    } else {
        (void)descriptor;
        (void)faults;
    }
}

}  // namespace

std::vector<std::string> CheckDescriptor(QueryModuleFn queryModule) {
    std::vector<std::string> faults;
    const PluginDescriptor* descriptor = queryModule();
    if (descriptor == nullptr) return {"QueryModule returned a null address"};
    if (queryModule() != descriptor) faults.push_back("a second QueryModule call returned another address");

    CheckEqual(descriptor->version, 1, "version", faults);
    // Tested first because strcmp must not be given a null pointer.
    if (descriptor->moduleName == nullptr) {
        faults.push_back("moduleName is a null address");
    } else if (std::strcmp(descriptor->moduleName, kExpectedModuleName) != 0) {
        faults.push_back(std::string("moduleName is \"") + descriptor->moduleName + "\", expected \"" +
                         kExpectedModuleName + "\"");
    }
    CheckEqual(descriptor->dataFlags, 2, "dataFlags", faults);
    const auto entryPoints = EntryPoints(*descriptor);
    for (size_t i = 0; i < std::size(entryPoints); ++i) {
        if (entryPoints[i] == 0) faults.push_back(std::string(kEntryPointNames[i]) + " is a null address");
    }
    // A set drops duplicates, so one shared address leaves 5 of 6. Two null entry points also
    // count as shared and add this message to their own.
    if (std::set<uintptr_t>(std::begin(entryPoints), std::end(entryPoints)).size() != std::size(entryPoints)) {
        faults.push_back("two entry points share one address");
    }
    CheckEqual(descriptor->reserved0, 0, "reserved0", faults);
    CheckEqual(descriptor->reserved1, 0, "reserved1", faults);
    CheckRawWords(descriptor, faults);
    return faults;
}
