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
// Rows are independent, so bands of them are the frame's tasks, or, when
// the frame's lines go by bands, the bands' own first step.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "plugin_state/frame_tasks.h"
#include "scene/scene.h"

namespace {

constexpr int32_t kClearingFade = 255;
constexpr ptrdiff_t kBlockBytes = 32;  // eight pixels
constexpr ptrdiff_t kPixelBytes = sizeof(ArgbColor);
// Rows handed out together when the frame has workers: a 4K frame's fade
// in 135 parts, a 480-row one's in 30.
constexpr int32_t kRowsPerTask = 16;

// Written as a subtraction of the smaller of the two, which compilers make
// two vector instructions (a minimum and a subtraction) per 16 bytes; the
// comparison form (value > amount ? value - amount : 0) became four.
unsigned char Lowered(unsigned char value, unsigned char amount) {
    return static_cast<unsigned char>(value - std::min(value, amount));
}

void FadeRow(unsigned char* bytes, ptrdiff_t count, const unsigned char (&amounts)[kBlockBytes]) {
    ptrdiff_t i = 0;
    for (; i + kBlockBytes <= count; i += kBlockBytes) {
        for (ptrdiff_t k = 0; k < kBlockBytes; ++k) bytes[i + k] = Lowered(bytes[i + k], amounts[k]);
    }
    for (; i < count; ++i) bytes[i] = Lowered(bytes[i], amounts[i % kPixelBytes]);
}

// The frame target and amounts of one fade, shared by its tasks.
struct FadePass {
    ArgbColor* pixels;
    ptrdiff_t pitch;
    ptrdiff_t width;
    int32_t height;
    int32_t amount;
    unsigned char amounts[kBlockBytes];
};

// A fade left to the line batch outlives FadeFrame's call.
FadePass gFadeInBatch;

void FadeRowsBetween(const FadePass& pass, int32_t firstRow, int32_t endRow) {
    // Copies again: the bytes stored could otherwise alias the pass's own,
    // which would then be read again for every block.
    ArgbColor* const pixels = pass.pixels;
    const ptrdiff_t pitch = pass.pitch;
    const ptrdiff_t width = pass.width;
    unsigned char amounts[kBlockBytes];
    std::memcpy(amounts, pass.amounts, kBlockBytes);
    if (pass.amount >= kClearingFade) {
        for (int32_t y = firstRow; y < endRow; ++y) std::fill(pixels + y * pitch, pixels + y * pitch + width, 0u);
        return;
    }
    for (int32_t y = firstRow; y < endRow; ++y) {
        FadeRow(reinterpret_cast<unsigned char*>(pixels + y * pitch), width * kPixelBytes, amounts);
    }
}

// The rows of one task: no two tasks share a row.
void FadeRows(void* job, int32_t task) {
    const FadePass& pass = *static_cast<const FadePass*>(job);
    const int32_t firstRow = task * kRowsPerTask;
    FadeRowsBetween(pass, firstRow, std::min(pass.height, firstRow + kRowsPerTask));
}

void FadeRowsInBatch(const void* job, int32_t rowBegin, int32_t rowEnd) {
    FadeRowsBetween(*static_cast<const FadePass*>(job), rowBegin, rowEnd);
}

}  // namespace

void FadeFrame() {
    // Copies of the frame target: the pixel stores could otherwise alias the
    // fields of gState, which would then be read again for every pixel.
    FadePass pass = {gState.pixels, gState.pitch, gState.width, gState.height, gState.fadeoutSpeed, {}};
    if (pass.amount == 0 || pass.width <= 0 || pass.height <= 0) return;
    const ArgbColor pixelAmounts = 0xFF000000u | static_cast<uint32_t>(pass.amount) * 0x00010101u;
    for (ptrdiff_t k = 0; k < kBlockBytes; k += kPixelBytes) std::memcpy(pass.amounts + k, &pixelAmounts, kPixelBytes);
    gFadeInBatch = pass;
    if (LeaveRowsToLineBatch(FadeRowsInBatch, &gFadeInBatch)) return;
    RunFrameTasks((pass.height + kRowsPerTask - 1) / kRowsPerTask, FadeRows, &pass);
}
