// Images brought to the size they are shown at, once before the render:
//   FitInside    the largest size of the image's shape inside a box
//   ScaleTo      the image at any size: box-averaged down, bilinear up
//   ScaleToFill  the image covering a frame, its overflow cut evenly
#pragma once

#include <cstdint>
#include <vector>

#include "host/compose/compose.h"

void FitInside(int imageWidth, int imageHeight, int boxWidth, int boxHeight, int& width, int& height);
std::vector<uint32_t> ScaleTo(const Image& image, int width, int height);
std::vector<uint32_t> ScaleToFill(const Image& image, int width, int height);
