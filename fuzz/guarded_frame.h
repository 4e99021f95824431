// A frame buffer as tight as a player may hand over: exactly height rows of
// pitch pixels, so that AddressSanitizer stops any access past its last
// word. The padding between width and pitch on each row is part of the
// allocation, so it holds a canary and, under AddressSanitizer, is poisoned
// as well: a read of it stops the run too. (Poisoning works on 8-byte
// granules; a padding word that shares a granule with a pixel stays
// readable, and its canary still shows a write.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

class GuardedFrame {
public:
    static constexpr uint32_t kPaddingCanary = 0xA5C3E10Fu;

    GuardedFrame(int32_t width, int32_t height, int32_t pitch, uint32_t fill)
        : width_(width), height_(height), pitch_(pitch),
          words_(new uint32_t[static_cast<size_t>(height) * static_cast<size_t>(pitch)]) {
        for (int32_t y = 0; y < height_; ++y) {
            uint32_t* row = Row(y);
            for (int32_t x = 0; x < width_; ++x) row[x] = fill;
            for (int32_t x = width_; x < pitch_; ++x) row[x] = kPaddingCanary;
        }
        PoisonPadding();
    }
    ~GuardedFrame() { UnpoisonPadding(); }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;

    uint32_t* Pixels() { return words_.get(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Pitch() const { return pitch_; }
    size_t Bytes() const { return static_cast<size_t>(height_) * static_cast<size_t>(pitch_) * 4; }

    // Whether every padding word still holds the canary.
    bool PaddingIntact() {
        UnpoisonPadding();
        bool intact = true;
        for (int32_t y = 0; y < height_ && intact; ++y) {
            const uint32_t* row = Row(y);
            for (int32_t x = width_; x < pitch_; ++x) intact = intact && row[x] == kPaddingCanary;
        }
        PoisonPadding();
        return intact;
    }

private:
    uint32_t* Row(int32_t y) { return words_.get() + static_cast<ptrdiff_t>(y) * pitch_; }

    void PoisonPadding() {
        for (int32_t y = 0; y < height_ && pitch_ > width_; ++y) {
            ASAN_POISON_MEMORY_REGION(Row(y) + width_, static_cast<size_t>(pitch_ - width_) * 4);
        }
    }
    void UnpoisonPadding() {
        for (int32_t y = 0; y < height_ && pitch_ > width_; ++y) {
            ASAN_UNPOISON_MEMORY_REGION(Row(y) + width_, static_cast<size_t>(pitch_ - width_) * 4);
        }
    }

    int32_t width_;
    int32_t height_;
    int32_t pitch_;
    std::unique_ptr<uint32_t[]> words_;
};
