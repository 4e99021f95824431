// What every fuzz target shares: a failed check that stops the run where
// libFuzzer (or the corpus replay) sees it, a reader that turns the input
// into a stream of small decisions, and a scratch folder for the files that
// the plug-in and the host read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A broken property: prints what was expected and aborts, so libFuzzer keeps
// the input as a crash artifact and the replay fails.
[[noreturn]] void FuzzCheckFailed(std::string_view what);

inline void Require(bool holds, std::string_view what) {
    if (!holds) FuzzCheckFailed(what);
}

// Reads the fuzz input front to back; once it runs dry every value is 0, so
// any prefix of an input is itself a valid input.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return position_ >= size_; }
    size_t Remaining() const { return Empty() ? 0 : size_ - position_; }

    uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }

    uint16_t Uint16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }

    uint32_t Uint32() {
        const uint32_t low = Uint16();
        return low | static_cast<uint32_t>(Uint16()) << 16;
    }

    // Up to length bytes, fewer when the input ends first.
    std::string Text(size_t length) {
        const size_t taken = length < Remaining() ? length : Remaining();
        std::string text(reinterpret_cast<const char*>(data_ + position_), taken);
        position_ += taken;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A folder of this process's own, made on first use (in /dev/shm where there
// is one, since the settings layer flushes every save to disk) and removed
// with everything in it when the process exits normally.
const std::filesystem::path& ScratchFolder();

// Writes bytes to path, replacing whatever was there.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or an empty text for a missing one.
std::string ReadFile(const std::filesystem::path& path);
