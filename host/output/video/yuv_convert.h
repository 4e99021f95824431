// ARGB frames from the plug-in to the 4:2:0 planes H.264 wants, in integer
// arithmetic so that every machine and every thread count gives the same
// bytes. BT.709 coefficients, limited ("TV") range: Y in 16..235 and Cb, Cr
// in 16..240; each chroma sample is computed from the average of its 2x2
// block of pixels. The ffmpeg command tags the stream to match.
#pragma once

#include <cstdint>
#include <span>

// Bytes of one yuv420p picture of an even width and height.
int64_t Yuv420pSize(int width, int height);

// Converts width x height pixels (pitch in pixels, ignoring alpha) into the
// Y, Cb and Cr planes laid end to end in out, which holds Yuv420pSize bytes.
// Uses the fastest of YuvConversions.
void ArgbToYuv420p(const uint32_t* pixels, int width, int height, int pitch,
                   std::span<uint8_t> out);

// The same for row pairs [firstPair, endPair) alone (rows 2 * firstPair up
// to 2 * endPair and their chroma rows), into the whole picture's planes in
// out: disjoint ranges of one picture may be converted at once, and
// together they give ArgbToYuv420p's bytes.
void ArgbToYuv420pRows(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out,
                       int firstPair, int endPair);

// The forms of ArgbToYuv420p this processor can run, all giving the same
// bytes: the plain formula first, then SSE2 and AVX2 where the processor has
// them, slowest to fastest. The tests hold each to the formula.
struct YuvConversion {
    const char* name;
    void (*convert)(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out);
    // ArgbToYuv420pRows in this form.
    void (*convertPairs)(const uint32_t* pixels, int width, int height, int pitch, std::span<uint8_t> out,
                         int firstPair, int endPair);
};
std::span<const YuvConversion> YuvConversions();
