// Frames as PNG files: opaque 8-bit RGB, since the plug-in's alpha byte means
// nothing to a viewer.
#pragma once

#include <cstdint>
#include <vector>

// ARGB pixels (pitch in pixels) -> the bytes of a PNG file, in place of
// out's contents (its storage is reused from frame to frame).
void EncodePng(const uint32_t* pixels, int width, int height, int pitch, std::vector<uint8_t>& out);

// The most bytes EncodePng can give for a frame of this size: its rows
// stored without compression, and the file's framing.
int64_t PngBytesBound(int width, int height);
