// The node grid: its layout on the floor, its history scroll and the feed of
// the spectrum into its first row. Only the n x n square in use is touched;
// the array is always 128 x 128, so node [r][c] never moves in memory.
#include "scene/scene.h"

namespace {

// From this width on a frame is wide: its grid keeps wider margins and its
// heights are doubled.
constexpr int32_t kWideFrameWidth = 400;

// Wide frames give up 100 pixels per 256 of width, narrow ones 20 per 64, so
// the grid keeps a margin on either side.
int32_t GridSpanForWidth(int32_t width) {
    return width >= kWideFrameWidth ? width - 100 * (width / 256) : width - 20 * (width / 64);
}

}  // namespace

void LayoutGrid(bool resetHeights) {
    const int32_t span = GridSpanForWidth(gState.width);
    gState.gridSpan = span;
    const int32_t n = gState.resolution;
    if (n == 0) return;  // no settings yet: nothing to place
    const int32_t step = span / (n - 1);
    const int32_t half = span / 2;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            GridNode& node = gState.nodes[r][c];
            node.x = c * step - half;
            node.z = r * step - half;
            if (resetHeights) node.y = 0;
        }
    }
}

void ScrollHistory() {
    const int32_t n = gState.resolution;
    // Back to front, so each row receives its neighbour's heights as they
    // were before this frame.
    for (int32_t r = n - 1; r >= 1; --r) {
        for (int32_t c = 0; c < n; ++c) gState.nodes[r][c].y = gState.nodes[r - 1][c].y;
    }
}

void FeedSpectrum(const AudioFrame* frame) {
    const int32_t n = gState.resolution;
    const int32_t binsPerGroup = kSpectrumBins / n;
    int32_t sum = 0;
    for (int32_t i = 0; i < kSpectrumBins; ++i) {
        sum += frame->spectrum[0][i] + frame->spectrum[1][i];
        if (i == 0 || i % binsPerGroup != 0) continue;
        const int32_t group = i / binsPerGroup;
        const int32_t average = sum / (2 * binsPerGroup);
        const int32_t height = gState.width >= kWideFrameWidth ? 2 * average : average;
        // Higher bins go to lower columns; groups past column 0 wrap into
        // the unused end of row 0, never outside it.
        const int32_t column = (n - group) & (kMaxResolution - 1);
        gState.nodes[0][column].y = -height;
        sum = 0;
    }
}
