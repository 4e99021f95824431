// Frames as PNG files: opaque 8-bit RGB, since the plug-in's alpha byte means
// nothing to a viewer.
#pragma once

#include <cstdint>
#include <vector>

// ARGB pixels (pitch in pixels) -> the bytes of a PNG file.
std::vector<uint8_t> EncodePng(const uint32_t* pixels, int width, int height, int pitch);
