#include "host/yuv_convert.h"

#include <algorithm>
#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where a row pair's two lines of pixels come from and its four lines of
// samples go; column x of the pixels is chroma column x / 2.
struct RowPair {
    const uint32_t* top;
    const uint32_t* bottom;
    uint8_t* lumaTop;
    uint8_t* lumaBottom;
    uint8_t* cb;
    uint8_t* cr;
};

// The formula itself, one 2x2 block at a time: columns x and x + 1.
void ConvertBlock(const RowPair& rows, int x) {
    const uint32_t a = rows.top[x], b = rows.top[x + 1];
    const uint32_t c = rows.bottom[x], d = rows.bottom[x + 1];
    rows.lumaTop[x] = Luma(a);
    rows.lumaTop[x + 1] = Luma(b);
    rows.lumaBottom[x] = Luma(c);
    rows.lumaBottom[x + 1] = Luma(d);
    const int32_t red4 = Red(a) + Red(b) + Red(c) + Red(d);
    const int32_t green4 = Green(a) + Green(b) + Green(c) + Green(d);
    const int32_t blue4 = Blue(a) + Blue(b) + Blue(c) + Blue(d);
    rows.cb[x / 2] = Chroma(kCb, red4, green4, blue4);
    rows.cr[x / 2] = Chroma(kCr, red4, green4, blue4);
}

#if defined(__SSE2__)
// The same integers, 16 columns of a row pair at a time. Pixels split into
// 16-bit lanes (blue, red) and (green, alpha); pmaddwd then forms the
// weighted sums in 32 bits exactly as the formula does, alpha getting weight
// 0. Luma's green weight is beyond int16, so green is weighted by
// (weight - 2^16) and 2^16 * green is added back as green shifted up.
constexpr int kStepColumns = 16;

// Two 16-bit weights side by side, the first in the low lane.
inline __m128i WeightPair(int32_t low, int32_t high) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(low) | (static_cast<uint32_t>(high) << 16)));
}

struct Channels {
    __m128i blueRed, greenAlpha;  // 16-bit lanes, two per pixel or block
};

inline Channels Split(__m128i pixels) {
    return {_mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF)), _mm_srli_epi16(pixels, 8)};
}

// Luma of four pixels, as 32-bit lanes.
inline __m128i Luma4(const Channels& p) {
    const __m128i blueRed = _mm_madd_epi16(p.blueRed, WeightPair(kLuma.blue, kLuma.red));
    const __m128i green = _mm_add_epi32(_mm_madd_epi16(p.greenAlpha, WeightPair(kLuma.green - 65536, 0)),
                                        _mm_slli_epi32(p.greenAlpha, 16));
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(blueRed, green), _mm_set1_epi32(kLumaOffset)), kShift);
}

inline __m128i LumaBytes16(const Channels (&p)[4]) {
    return _mm_packus_epi16(_mm_packs_epi32(Luma4(p[0]), Luma4(p[1])), _mm_packs_epi32(Luma4(p[2]), Luma4(p[3])));
}

// Channel sums of four 2x2 blocks from the column sums of eight columns:
// even columns plus odd columns.
inline __m128i BlockSums(__m128i columns0to3, __m128i columns4to7) {
    const __m128 low = _mm_castsi128_ps(columns0to3), high = _mm_castsi128_ps(columns4to7);
    return _mm_add_epi16(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
}

// One chroma component of four blocks, as 32-bit lanes.
inline __m128i Chroma4(const Weights& w, const Channels& block) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(block.blueRed, WeightPair(w.blue, w.red)),
                                      _mm_madd_epi16(block.greenAlpha, WeightPair(w.green, 0)));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kChromaOffset)), kChromaShift);
}

void ConvertStep(const RowPair& rows, int x) {
    Channels top[4], bottom[4];
    for (int i = 0; i < 4; ++i) {
        top[i] = Split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.top + x + 4 * i)));
        bottom[i] = Split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.bottom + x + 4 * i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.lumaTop + x), LumaBytes16(top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.lumaBottom + x), LumaBytes16(bottom));

    Channels columns[4];
    for (int i = 0; i < 4; ++i) {
        columns[i] = {_mm_add_epi16(top[i].blueRed, bottom[i].blueRed),
                      _mm_add_epi16(top[i].greenAlpha, bottom[i].greenAlpha)};
    }
    const Channels blocks0to3 = {BlockSums(columns[0].blueRed, columns[1].blueRed),
                                 BlockSums(columns[0].greenAlpha, columns[1].greenAlpha)};
    const Channels blocks4to7 = {BlockSums(columns[2].blueRed, columns[3].blueRed),
                                 BlockSums(columns[2].greenAlpha, columns[3].greenAlpha)};
    const __m128i cb = _mm_packs_epi32(Chroma4(kCb, blocks0to3), Chroma4(kCb, blocks4to7));
    const __m128i cr = _mm_packs_epi32(Chroma4(kCr, blocks0to3), Chroma4(kCr, blocks4to7));
    const __m128i chroma = _mm_min_epu8(_mm_max_epu8(_mm_packus_epi16(cb, cr), _mm_set1_epi8(16)),
                                        _mm_set1_epi8(static_cast<char>(240)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.cb + x / 2), chroma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.cr + x / 2), _mm_unpackhi_epi64(chroma, chroma));
}
#endif

void ConvertRowPair(const RowPair& rows, int width) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + kStepColumns <= width; x += kStepColumns) {
        ConvertStep(rows, x);
    }
#endif
    for (; x < width; x += 2) {
        ConvertBlock(rows, x);
    }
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
        uint8_t* lumaTop = luma + int64_t{y} * width;
        ConvertRowPair({top, top + pitch, lumaTop, lumaTop + width, cb + int64_t{y / 2} * chromaWidth,
                        cr + int64_t{y / 2} * chromaWidth},
                       width);
    }
}
