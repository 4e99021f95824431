// A still as a JPEG file (libjpeg), for a video's thumbnail.
#pragma once

#include <cstdint>
#include <vector>

// The quality thumbnails are written at: no visible blocks on thin lines.
inline constexpr int kThumbnailQuality = 92;

// ARGB pixels (pitch = width) -> the bytes of a baseline JPEG file with
// 4:2:0 chroma, in place of out's contents.
void EncodeJpeg(const uint32_t* pixels, int width, int height, int quality, std::vector<uint8_t>& out);
