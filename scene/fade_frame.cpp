// The fade that gives the picture its trails: every frame first darkens what
// the buffer still holds from the last one. Only the frame's own pixels are
// touched, never the padding between width and pitch.
//
// Lowering a channel by the fade amount and stopping at 0 is a saturating
// subtraction of bytes, which compilers turn into one vector instruction for
// many bytes at once. Alpha becomes 0, which is the same subtraction by 255.
// So each row is worked on as bytes, against a pattern of amounts taken from
// the word (amount, amount, amount, 255), which holds for either byte order,
// in blocks of 32 bytes that the compiler can keep in vector registers.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "scene/scene.h"

namespace {

constexpr int32_t kClearingFade = 255;
constexpr ptrdiff_t kBlockBytes = 32;  // eight pixels
constexpr ptrdiff_t kPixelBytes = sizeof(ArgbColor);

unsigned char Lowered(unsigned char value, unsigned char amount) {
    return value > amount ? static_cast<unsigned char>(value - amount) : 0;
}

void FadeRow(unsigned char* bytes, ptrdiff_t count, const unsigned char (&amounts)[kBlockBytes]) {
    ptrdiff_t i = 0;
    for (; i + kBlockBytes <= count; i += kBlockBytes) {
        for (ptrdiff_t k = 0; k < kBlockBytes; ++k) bytes[i + k] = Lowered(bytes[i + k], amounts[k]);
    }
    for (; i < count; ++i) bytes[i] = Lowered(bytes[i], amounts[i % kPixelBytes]);
}

}  // namespace

void FadeFrame() {
    // Copies of the frame target: the pixel stores could otherwise alias the
    // fields of gState, which would then be read again for every pixel.
    const int32_t amount = gState.fadeoutSpeed;
    const ptrdiff_t width = gState.width;
    const int32_t height = gState.height;
    const ptrdiff_t pitch = gState.pitch;
    ArgbColor* const pixels = gState.pixels;
    if (amount == 0 || width <= 0) return;
    if (amount >= kClearingFade) {
        for (int32_t y = 0; y < height; ++y) std::fill(pixels + y * pitch, pixels + y * pitch + width, 0u);
        return;
    }
    const ArgbColor pixelAmounts = 0xFF000000u | static_cast<uint32_t>(amount) * 0x00010101u;
    unsigned char amounts[kBlockBytes];
    for (ptrdiff_t k = 0; k < kBlockBytes; k += kPixelBytes) std::memcpy(amounts + k, &pixelAmounts, kPixelBytes);
    for (int32_t y = 0; y < height; ++y) {
        FadeRow(reinterpret_cast<unsigned char*>(pixels + y * pitch), width * kPixelBytes, amounts);
    }
}
