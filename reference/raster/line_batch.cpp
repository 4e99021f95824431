// A batch of lines in the plain form: each line drawn as it comes.
#include "raster/raster.h"

void OpenLineBatch() {}

void QueueLines(int32_t count, LinesAtFn linesAt, const void* job) {
    for (int32_t i = 0; i < count; ++i) {
        LineEnds line;
        linesAt(job, i, 1, &line);
        if (line.x0 == line.x1 && line.y0 == line.y1) {
            BlendPixel(line.x0, line.y0, line.color);
        } else {
            DrawLine(line.x0, line.y0, line.x1, line.y1, line.color);
        }
    }
}

void DrawLineBatch() {}
