// The background columns: per spectrum bin a green line up from the middle
// row for channel 0 and a blue one down for channel 1, queued in that order
// (bin 0's two lines first) into the frame's batch of lines.
#include "raster/raster.h"
#include "scene/scene.h"

namespace {

struct SpectrumLines {
    const AudioFrame* frame;
    int32_t widthBeforeFrame;
};

// Line `index` of the columns: bin index / 2, upward when even.
void ColumnLinesAt(const void* job, int32_t first, int32_t count, LineEnds* out) {
    const SpectrumLines& lines = *static_cast<const SpectrumLines*>(job);
    for (int32_t index = first; index < first + count; ++index) {
        *out++ = SpectrumColumnLine(index / 2, index % 2, lines.frame, lines.widthBeforeFrame);
    }
}

}  // namespace

LineEnds SpectrumColumnLine(int32_t bin, int32_t channel, const AudioFrame* frame, int32_t widthBeforeFrame) {
    // Spread over the width stored before this frame's size check: on the
    // very first frame that is 0, and the columns stand at x = bin.
    const int32_t x = widthBeforeFrame != 0
                          ? SaturateToInt32(static_cast<int64_t>(bin) * widthBeforeFrame / 255)
                          : bin;
    const int32_t middle = gState.height / 2;
    if (channel == 0) {
        const int32_t up = frame->spectrum[0][bin];
        const int32_t top = up <= middle ? middle - up + 1 : middle + 1;
        return {x, middle, x, top, PackColor(255, 0, 255, up)};
    }
    const int32_t down = frame->spectrum[1][bin];
    const int32_t bottom = static_cast<int64_t>(middle) + down <= gState.height - 1 ? middle + down : middle;
    return {x, middle, x, bottom, PackColor(255, 0, down, 255)};
}

void QueueSpectrumColumns(const AudioFrame* frame, int32_t widthBeforeFrame) {
    const SpectrumLines lines = {frame, widthBeforeFrame};
    QueueLines(2 * kSpectrumBins, ColumnLinesAt, &lines);
}
