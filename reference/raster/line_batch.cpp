// A batch of lines in the plain form: each line drawn as it comes.
#include "raster/raster.h"

void OpenLineBatch() {}

void QueueLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ArgbColor color) {
    if (x0 == x1 && y0 == y1) {
        BlendPixel(x0, y0, color);
        return;
    }
    DrawLine(x0, y0, x1, y1, color);
}

void DrawLineBatch() {}
