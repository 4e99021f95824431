#include "host/output/video/yuv_convert.h"

#include <algorithm>
#include <cassert>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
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

// The formula itself, on the columns of a row pair from an even column on.
// Row pairs go by value: a byte store may alias anything but a local copy,
// and the loops vectorise only if the pointers stay in registers.
void ConvertColumns(RowPair rows, int from, int width) {
    for (int x = from; x < width; ++x) {
        rows.lumaTop[x] = Luma(rows.top[x]);
        rows.lumaBottom[x] = Luma(rows.bottom[x]);
    }
    for (int cx = from / 2; cx < width / 2; ++cx) {
        const uint32_t a = rows.top[2 * cx], b = rows.top[2 * cx + 1];
        const uint32_t c = rows.bottom[2 * cx], d = rows.bottom[2 * cx + 1];
        const int32_t red4 = Red(a) + Red(b) + Red(c) + Red(d);
        const int32_t green4 = Green(a) + Green(b) + Green(c) + Green(d);
        const int32_t blue4 = Blue(a) + Blue(b) + Blue(c) + Blue(d);
        rows.cb[cx] = Chroma(kCb, red4, green4, blue4);
        rows.cr[cx] = Chroma(kCr, red4, green4, blue4);
    }
}

// A form of the conversion takes whole steps of columns of a row pair and
// says how far it got; the plain formula does the rest.
using StepsFunction = int (*)(RowPair rows, int width);

int NoSteps(RowPair, int) { return 0; }

template <StepsFunction kSteps>
void ConvertPairs(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out, int firstPair,
                  int endPair) {
    assert(width % 2 == 0 && height % 2 == 0);
    assert(static_cast<int64_t>(out.size()) >= Yuv420pSize(width, height));
    assert(0 <= firstPair && firstPair <= endPair && endPair <= height / 2);
    const int chromaWidth = width / 2;
    uint8_t* luma = out.data();
    uint8_t* cb = luma + int64_t{width} * height;
    uint8_t* cr = cb + int64_t{chromaWidth} * (height / 2);

    for (int y = 2 * firstPair; y < 2 * endPair; y += 2) {
        const uint32_t* top = pixels + int64_t{y} * pitch;
        uint8_t* lumaTop = luma + int64_t{y} * width;
        const RowPair rows = {top, top + pitch, lumaTop, lumaTop + width, cb + int64_t{y / 2} * chromaWidth,
                              cr + int64_t{y / 2} * chromaWidth};
        ConvertColumns(rows, kSteps(rows, width), width);
    }
}

template <StepsFunction kSteps>
void Convert(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out) {
    ConvertPairs<kSteps>(pixels, width, height, pitch, out, 0, height / 2);
}

#if defined(__SSE2__)
// The same integers, four pixels to a 128-bit register (SSE2, on every
// x86-64) or eight to a 256-bit one (AVX2, where the processor has it), four
// registers of each row per step. Pixels split into 16-bit lanes (blue, red)
// and (green, alpha); pmaddwd then forms each weighted sum in 32 bits just
// as the formula does, alpha weighing 0. Luma's green weight is beyond
// int16, so green is weighted by (weight - 2^16) and 2^16 * green is added
// back as green shifted up. The 2x2 sums of chroma are the two rows added
// lane by lane, then even columns plus odd ones.

// pmaddwd takes int16 weights.
static_assert(INT16_MIN <= kLuma.green - 65536 && kLuma.green - 65536 <= INT16_MAX && kLuma.red <= INT16_MAX &&
              kLuma.blue <= INT16_MAX);
static_assert(INT16_MIN <= std::min({kCb.red, kCb.green, kCb.blue, kCr.red, kCr.green, kCr.blue}) &&
              std::max({kCb.red, kCb.green, kCb.blue, kCr.red, kCr.green, kCr.blue}) <= INT16_MAX);

#define GRIDWHIRL_AVX2 __attribute__((target("avx2")))

// The operations the step needs, on 128-bit registers.
struct Sse2 {
    using Int = __m128i;
    static constexpr int kPixels = 4;
    static Int Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Int Set(int32_t value) { return _mm_set1_epi32(value); }
    static Int Set8(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static Int And(Int a, Int b) { return _mm_and_si128(a, b); }
    static Int Add16(Int a, Int b) { return _mm_add_epi16(a, b); }
    static Int Add32(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int MultiplyAdd16(Int a, Int b) { return _mm_madd_epi16(a, b); }
    static Int HighBytes16(Int a) { return _mm_srli_epi16(a, 8); }
    static Int LowWordUp32(Int a) { return _mm_slli_epi32(a, 16); }
    static Int ShiftDown32(Int a, int bits) { return _mm_srai_epi32(a, bits); }
    static Int Pack32To16(Int a, Int b) { return _mm_packs_epi32(a, b); }
    static Int Pack16To8(Int a, Int b) { return _mm_packus_epi16(a, b); }
    static Int Clamp8(Int a, Int low, Int high) { return _mm_min_epu8(_mm_max_epu8(a, low), high); }
    static Int Even32(Int a, Int b) { return Shuffle<_MM_SHUFFLE(2, 0, 2, 0)>(a, b); }
    static Int Odd32(Int a, Int b) { return Shuffle<_MM_SHUFFLE(3, 1, 3, 1)>(a, b); }
    template <int kOrder>
    static Int Shuffle(Int a, Int b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), kOrder));
    }
    // The bytes of a luma register, and of a register of Cb beside Cr, as
    // the packs left them.
    static void StoreLuma(uint8_t* to, Int luma) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), luma); }
    static void StoreChroma(uint8_t* cb, uint8_t* cr, Int cbCr) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), cbCr);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_unpackhi_epi64(cbCr, cbCr));
    }
};

// The same on 256-bit registers, whose packs and shuffles work in each
// 128-bit half: the stores put the bytes back in order. The register is
// wrapped and passed by reference because the generic code between these
// calls is not compiled for AVX, where a bare __m256i has no calling
// convention; it all inlines into Avx2Steps.
struct Avx2 {
    struct Int {
        __m256i v;
    };
    static constexpr int kPixels = 8;
    GRIDWHIRL_AVX2 static Int Load(const uint32_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
    GRIDWHIRL_AVX2 static Int Set(int32_t value) { return {_mm256_set1_epi32(value)}; }
    GRIDWHIRL_AVX2 static Int Set8(uint8_t value) { return {_mm256_set1_epi8(static_cast<char>(value))}; }
    GRIDWHIRL_AVX2 static Int And(const Int& a, const Int& b) { return {_mm256_and_si256(a.v, b.v)}; }
    GRIDWHIRL_AVX2 static Int Add16(const Int& a, const Int& b) { return {_mm256_add_epi16(a.v, b.v)}; }
    GRIDWHIRL_AVX2 static Int Add32(const Int& a, const Int& b) { return {_mm256_add_epi32(a.v, b.v)}; }
    GRIDWHIRL_AVX2 static Int MultiplyAdd16(const Int& a, const Int& b) { return {_mm256_madd_epi16(a.v, b.v)}; }
    GRIDWHIRL_AVX2 static Int HighBytes16(const Int& a) { return {_mm256_srli_epi16(a.v, 8)}; }
    GRIDWHIRL_AVX2 static Int LowWordUp32(const Int& a) { return {_mm256_slli_epi32(a.v, 16)}; }
    GRIDWHIRL_AVX2 static Int ShiftDown32(const Int& a, int bits) { return {_mm256_srai_epi32(a.v, bits)}; }
    GRIDWHIRL_AVX2 static Int Pack32To16(const Int& a, const Int& b) { return {_mm256_packs_epi32(a.v, b.v)}; }
    GRIDWHIRL_AVX2 static Int Pack16To8(const Int& a, const Int& b) { return {_mm256_packus_epi16(a.v, b.v)}; }
    GRIDWHIRL_AVX2 static Int Clamp8(const Int& a, const Int& low, const Int& high) {
        return {_mm256_min_epu8(_mm256_max_epu8(a.v, low.v), high.v)};
    }
    GRIDWHIRL_AVX2 static Int Even32(const Int& a, const Int& b) { return Shuffle<_MM_SHUFFLE(2, 0, 2, 0)>(a, b); }
    GRIDWHIRL_AVX2 static Int Odd32(const Int& a, const Int& b) { return Shuffle<_MM_SHUFFLE(3, 1, 3, 1)>(a, b); }
    template <int kOrder>
    GRIDWHIRL_AVX2 static Int Shuffle(const Int& a, const Int& b) {
        return {_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a.v), _mm256_castsi256_ps(b.v), kOrder))};
    }
    // The packs leave luma in groups of four pixels ordered 0 2 4 6 1 3 5 7.
    GRIDWHIRL_AVX2 static void StoreLuma(uint8_t* to, const Int& luma) {
        const __m256i inOrder = _mm256_permutevar8x32_epi32(luma.v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), inOrder);
    }
    // Blocks in pairs: the low half holds Cb pairs 0 2 4 6 then the same of
    // Cr, the high half pairs 1 3 5 7 of each; interleaving the halves by
    // 16-bit lanes puts each plane in order.
    GRIDWHIRL_AVX2 static void StoreChroma(uint8_t* cb, uint8_t* cr, const Int& cbCr) {
        const __m256i halvesSwapped = _mm256_permute2x128_si256(cbCr.v, cbCr.v, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm256_castsi256_si128(_mm256_unpacklo_epi16(cbCr.v, halvesSwapped)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm256_castsi256_si128(_mm256_unpackhi_epi16(cbCr.v, halvesSwapped)));
    }
};

template <class S>
struct Channels {
    typename S::Int blueRed, greenAlpha;  // 16-bit lanes, two to a pixel or a block
};

template <class S>
Channels<S> Split(const typename S::Int& pixels) {
    return {S::And(pixels, S::Set(0x00FF00FF)), S::HighBytes16(pixels)};
}

// Two 16-bit weights side by side, the first in the low lane.
template <class S>
typename S::Int WeightPair(int32_t low, int32_t high) {
    return S::Set(static_cast<int32_t>(static_cast<uint16_t>(low) | (static_cast<uint32_t>(high) << 16)));
}

// Luma of one register of pixels, as 32-bit lanes.
template <class S>
typename S::Int LumaLanes(const Channels<S>& p) {
    const auto blueRed = S::MultiplyAdd16(p.blueRed, WeightPair<S>(kLuma.blue, kLuma.red));
    const auto green = S::Add32(S::MultiplyAdd16(p.greenAlpha, WeightPair<S>(kLuma.green - 65536, 0)),
                                S::LowWordUp32(p.greenAlpha));
    return S::ShiftDown32(S::Add32(S::Add32(blueRed, green), S::Set(kLumaOffset)), kShift);
}

template <class S>
typename S::Int LumaBytes(const Channels<S> (&p)[4]) {
    return S::Pack16To8(S::Pack32To16(LumaLanes(p[0]), LumaLanes(p[1])),
                        S::Pack32To16(LumaLanes(p[2]), LumaLanes(p[3])));
}

// Channel sums of the blocks of two registers of column sums.
template <class S>
Channels<S> BlockSums(const Channels<S>& columns, const Channels<S>& next) {
    return {S::Add16(S::Even32(columns.blueRed, next.blueRed), S::Odd32(columns.blueRed, next.blueRed)),
            S::Add16(S::Even32(columns.greenAlpha, next.greenAlpha), S::Odd32(columns.greenAlpha, next.greenAlpha))};
}

// One chroma component of a register of blocks, as 32-bit lanes.
template <class S>
typename S::Int ChromaLanes(const Weights& w, const Channels<S>& blocks) {
    const auto sum = S::Add32(S::MultiplyAdd16(blocks.blueRed, WeightPair<S>(w.blue, w.red)),
                              S::MultiplyAdd16(blocks.greenAlpha, WeightPair<S>(w.green, 0)));
    return S::ShiftDown32(S::Add32(sum, S::Set(kChromaOffset)), kChromaShift);
}

template <class S>
int Steps(RowPair rows, int width) {
    constexpr int kStepColumns = 4 * S::kPixels;
    int x = 0;
    for (; x + kStepColumns <= width; x += kStepColumns) {
        Channels<S> top[4], bottom[4], columns[4];
        for (int i = 0; i < 4; ++i) {
            top[i] = Split<S>(S::Load(rows.top + x + i * S::kPixels));
            bottom[i] = Split<S>(S::Load(rows.bottom + x + i * S::kPixels));
            columns[i] = {S::Add16(top[i].blueRed, bottom[i].blueRed),
                          S::Add16(top[i].greenAlpha, bottom[i].greenAlpha)};
        }
        S::StoreLuma(rows.lumaTop + x, LumaBytes(top));
        S::StoreLuma(rows.lumaBottom + x, LumaBytes(bottom));
        const Channels<S> blocks[2] = {BlockSums(columns[0], columns[1]), BlockSums(columns[2], columns[3])};
        const auto cb = S::Pack32To16(ChromaLanes(kCb, blocks[0]), ChromaLanes(kCb, blocks[1]));
        const auto cr = S::Pack32To16(ChromaLanes(kCr, blocks[0]), ChromaLanes(kCr, blocks[1]));
        S::StoreChroma(rows.cb + x / 2, rows.cr + x / 2, S::Clamp8(S::Pack16To8(cb, cr), S::Set8(16), S::Set8(240)));
    }
    return x;
}

// The two instances, with every call inside inlined: for AVX2 that is what
// makes the generic step AVX2 code, only called where the processor has it.
__attribute__((flatten)) int Sse2Steps(RowPair rows, int width) { return Steps<Sse2>(rows, width); }

GRIDWHIRL_AVX2 __attribute__((flatten)) int Avx2Steps(RowPair rows, int width) {
    return Steps<Avx2>(rows, width);
}
#endif

}  // namespace

int64_t Yuv420pSize(int width, int height) {
    return int64_t{width} * height + 2 * (int64_t{width / 2} * (height / 2));
}

std::span<const YuvConversion> YuvConversions() {
    static const std::vector<YuvConversion> conversions = [] {
        std::vector<YuvConversion> forms = {{"plain", Convert<NoSteps>, ConvertPairs<NoSteps>}};
#if defined(__SSE2__)
        forms.push_back({"SSE2", Convert<Sse2Steps>, ConvertPairs<Sse2Steps>});
        if (__builtin_cpu_supports("avx2")) {
            forms.push_back({"AVX2", Convert<Avx2Steps>, ConvertPairs<Avx2Steps>});
        }
#endif
        return forms;
    }();
    return conversions;
}

void ArgbToYuv420p(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out) {
    static const auto fastest = YuvConversions().back().convert;
    fastest(pixels, width, height, pitch, out);
}

void ArgbToYuv420pRows(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out,
                       int firstPair, int endPair) {
    static const auto fastest = YuvConversions().back().convertPairs;
    fastest(pixels, width, height, pitch, out, firstPair, endPair);
}
