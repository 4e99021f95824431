// The background columns: per spectrum bin a green line up from the middle
// row for channel 0 and a blue one down for channel 1.
#include "raster/raster.h"
#include "scene/scene.h"

void DrawSpectrumColumn(int32_t bin, const AudioFrame* frame, int32_t widthBeforeFrame) {
    const int32_t up = frame->spectrum[0][bin];
    const int32_t down = frame->spectrum[1][bin];
    // Spread over the width stored before this frame's size check: on the
    // very first frame that is 0, and the columns stand at x = bin.
    const int32_t x = widthBeforeFrame != 0
                          ? SaturateToInt32(static_cast<int64_t>(bin) * widthBeforeFrame / 255)
                          : bin;
    const int32_t middle = gState.height / 2;

    const int32_t top = up <= middle ? middle - up + 1 : middle + 1;
    DrawLine(x, middle, x, top, PackColor(255, 0, 255, up));

    const int32_t bottom = static_cast<int64_t>(middle) + down <= gState.height - 1 ? middle + down : middle;
    DrawLine(x, middle, x, bottom, PackColor(255, 0, down, 255));
}

void DrawSpectrumColumns(const AudioFrame* frame, int32_t widthBeforeFrame) {
    for (int32_t bin = 0; bin < kSpectrumBins; ++bin) DrawSpectrumColumn(bin, frame, widthBeforeFrame);
}
