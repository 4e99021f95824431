// The colour conversion written as plainly as it reads: BT.709 limited range
// in 16-bit fixed point, one pixel and one 2x2 block at a time. The tests
// hold ArgbToYuv420p to it byte for byte, and the benchmark measures
// ArgbToYuv420p against it, compiled with the same flags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace plain_yuv {

constexpr int kShift = 16;
constexpr int kChromaShift = kShift + 2;  // chroma weighs the sum of four pixels

// Rounds to the nearest step, halves away from zero: the cast drops the fraction, so the half is
// added with the value's own sign. The red weight of kCb, about -6595.8 once scaled, becomes -6596
// and not -6595.
constexpr int32_t Fixed(double value) {
    const double scaled = value * static_cast<double>(int64_t{1} << kShift);
    return static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

struct Weights {
    int32_t red, green, blue;
};

constexpr double kRed = 0.2126, kBlue = 0.0722, kGreen = 1 - kRed - kBlue;
constexpr double kLumaScale = 219.0 / 255.0, kChromaScale = 224.0 / 255.0;
// Dividing by these brings blue minus luma and red minus luma into -0.5 to 0.5: pure blue has luma
// 0.0722, and 0.9278 / 1.8556 is 0.5.
constexpr double kCbDivisor = 2 * (1 - kBlue), kCrDivisor = 2 * (1 - kRed);
constexpr Weights kLuma = {Fixed(kRed * kLumaScale), Fixed(kGreen * kLumaScale), Fixed(kBlue * kLumaScale)};
constexpr Weights kCb = {Fixed(-kRed / kCbDivisor * kChromaScale), Fixed(-kGreen / kCbDivisor * kChromaScale),
                         Fixed((1 - kBlue) / kCbDivisor * kChromaScale)};
constexpr Weights kCr = {Fixed((1 - kRed) / kCrDivisor * kChromaScale), Fixed(-kGreen / kCrDivisor * kChromaScale),
                         Fixed(-kBlue / kCrDivisor * kChromaScale)};

inline int32_t Red(uint32_t p) { return static_cast<int32_t>((p >> 16) & 0xFF); }
inline int32_t Green(uint32_t p) { return static_cast<int32_t>((p >> 8) & 0xFF); }
inline int32_t Blue(uint32_t p) { return static_cast<int32_t>(p & 0xFF); }

// The offset holds the base of 16 and one half, so the shift rounds. White gives 56284 * 255 +
// 1081344 = 15433764, which shifts down to 235, and black gives 16: the result fits a byte without
// a clamp.
inline uint8_t Luma(uint32_t p) {
    const int32_t offset = (16 << kShift) + (1 << (kShift - 1));
    return static_cast<uint8_t>((kLuma.red * Red(p) + kLuma.green * Green(p) + kLuma.blue * Blue(p) + offset) >> kShift);
}

// Each sum is 0 to 1020, and the two extra bits of kChromaShift divide it by four, so the block is
// rounded only once. Pure blue in kCb gives 28784 * 1020 + 33685504 = 63045184, which shifts down
// to 240.
inline uint8_t Chroma(const Weights& w, int32_t red4, int32_t green4, int32_t blue4) {
    const int32_t offset = (128 << kChromaShift) + (1 << (kChromaShift - 1));
    return static_cast<uint8_t>(std::clamp((w.red * red4 + w.green * green4 + w.blue * blue4 + offset) >> kChromaShift, 16, 240));
}

// Same contract as ArgbToYuv420p.
inline void ArgbToYuv420p(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out) {
    const int chromaWidth = width / 2;
    uint8_t* luma = out.data();
    // The planes follow one another without padding: at 4x2, luma takes bytes 0 to 7, Cb starts at
    // 8 and Cr at 10, 12 bytes in all.
    uint8_t* cb = luma + int64_t{width} * height;
    uint8_t* cr = cb + int64_t{chromaWidth} * (height / 2);
    for (int y = 0; y < height; y += 2) {
        // pitch counts pixels, not bytes. Rows go in pairs, so height must be even, or bottom
        // would lie past the image.
        const uint32_t* top = pixels + int64_t{y} * pitch;
        const uint32_t* bottom = top + pitch;
        uint8_t* lumaTop = luma + int64_t{y} * width;
        uint8_t* lumaBottom = lumaTop + width;
        uint8_t* cbRow = cb + int64_t{y / 2} * chromaWidth;
        uint8_t* crRow = cr + int64_t{y / 2} * chromaWidth;
        for (int x = 0; x < width; ++x) {
            lumaTop[x] = Luma(top[x]);
            lumaBottom[x] = Luma(bottom[x]);
        }
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const uint32_t a = top[2 * cx], b = top[2 * cx + 1];
            const uint32_t c = bottom[2 * cx], d = bottom[2 * cx + 1];
            const int32_t red4 = Red(a) + Red(b) + Red(c) + Red(d);
            const int32_t green4 = Green(a) + Green(b) + Green(c) + Green(d);
            const int32_t blue4 = Blue(a) + Blue(b) + Blue(c) + Blue(d);
            cbRow[cx] = Chroma(kCb, red4, green4, blue4);
            crRow[cx] = Chroma(kCr, red4, green4, blue4);
        }
    }
}

}  // namespace plain_yuv
