#include "host/yuv_convert.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr int kShift = 16;  // fraction bits of the luma coefficients

constexpr int32_t Fixed(double value, int shift) {
    const double scaled = value * static_cast<double>(int64_t{1} << shift);
    return static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// BT.709 luma weights and the limited-range scales.
constexpr double kRed = 0.2126;
constexpr double kBlue = 0.0722;
constexpr double kGreen = 1 - kRed - kBlue;
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;
constexpr double kCbDivisor = 2 * (1 - kBlue);
constexpr double kCrDivisor = 2 * (1 - kRed);

struct Weights {
    int32_t red, green, blue;
};

constexpr Weights kLuma = {Fixed(kRed * kLumaScale, kShift), Fixed(kGreen * kLumaScale, kShift),
                           Fixed(kBlue * kLumaScale, kShift)};
// Chroma works on the sum of four pixels: two more fraction bits.
constexpr int kChromaShift = kShift + 2;
constexpr Weights kCb = {Fixed(-kRed / kCbDivisor * kChromaScale, kShift),
                         Fixed(-kGreen / kCbDivisor * kChromaScale, kShift),
                         Fixed((1 - kBlue) / kCbDivisor * kChromaScale, kShift)};
constexpr Weights kCr = {Fixed((1 - kRed) / kCrDivisor * kChromaScale, kShift),
                         Fixed(-kGreen / kCrDivisor * kChromaScale, kShift),
                         Fixed(-kBlue / kCrDivisor * kChromaScale, kShift)};

constexpr int32_t kLumaOffset = (16 << kShift) + (1 << (kShift - 1));
constexpr int32_t kChromaOffset = (128 << kChromaShift) + (1 << (kChromaShift - 1));

inline int32_t Red(uint32_t p) { return static_cast<int32_t>((p >> 16) & 0xFF); }
inline int32_t Green(uint32_t p) { return static_cast<int32_t>((p >> 8) & 0xFF); }
inline int32_t Blue(uint32_t p) { return static_cast<int32_t>(p & 0xFF); }

inline uint8_t Luma(uint32_t p) {
    return static_cast<uint8_t>(
        (kLuma.red * Red(p) + kLuma.green * Green(p) + kLuma.blue * Blue(p) + kLumaOffset) >> kShift);
}

inline uint8_t Chroma(const Weights& w, int32_t red4, int32_t green4, int32_t blue4) {
    const int32_t value = (w.red * red4 + w.green * green4 + w.blue * blue4 + kChromaOffset) >> kChromaShift;
    return static_cast<uint8_t>(std::clamp(value, 16, 240));
}

}  // namespace

int64_t Yuv420pSize(int width, int height) {
    return int64_t{width} * height + 2 * (int64_t{width / 2} * (height / 2));
}

void ArgbToYuv420p(const uint32_t* pixels, int width, int height, int pitch,
                   std::span<uint8_t> out) {
    assert(width % 2 == 0 && height % 2 == 0);
    assert(static_cast<int64_t>(out.size()) >= Yuv420pSize(width, height));
    const int chromaWidth = width / 2;
    uint8_t* luma = out.data();
    uint8_t* cb = luma + int64_t{width} * height;
    uint8_t* cr = cb + int64_t{chromaWidth} * (height / 2);

    for (int y = 0; y < height; y += 2) {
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
