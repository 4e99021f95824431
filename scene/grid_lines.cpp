// The grid-lines pass: every segment of the grid from the frame's projected
// grid, into the frame's batch of lines. Since every plot blends with what lies beneath, the order is visible
// in the picture: row by row each node's row segment and then its drop line
// (or dot), then all column segments column by column.
//
// The segments go to the raster as one numbered list in that order, each
// number standing for one segment, so that the raster can set them up in
// any order (or at once, on the frame's workers) and still draw them in
// this one.
#include "raster/raster.h"
#include "scene/scene.h"

namespace {

bool IsOn(int32_t flag) { return flag != 0; }

// The segments of one frame's grid.
struct GridSegments {
    const ProjectedGrid* grid;
    int32_t n;
    bool rowLines;      // each node but a row's last: a segment to the next node first
    bool dropLines;     // each node: its drop line to the floor, else the node alone as a dot
    int32_t perRow;     // segments of one row in the row pass
    int32_t rowPass;    // segments of the whole row pass; the column pass follows
    int64_t hx, hy;     // the frame's middle
    ArgbColor color;    // currentColor
    ArgbColor dropColor;
};

// Screen y grows downward, scene y upward. Equal ends make the one plot.
LineEnds EndsAbout(int64_t hx, int64_t hy, ProjectedPoint start, ProjectedPoint end, ArgbColor color) {
    return {SaturateToInt32(hx + start.px), SaturateToInt32(hy - start.py), SaturateToInt32(hx + end.px),
            SaturateToInt32(hy - end.py), color};
}

// Segments first.. of the list: found once, then walked in the list's order.
void GridSegmentsAt(const void* job, int32_t first, int32_t count, LineEnds* out) {
    const GridSegments& s = *static_cast<const GridSegments*>(job);
    const ProjectedGrid& grid = *s.grid;
    const int32_t end = first + count;
    int32_t index = first;
    if (index < s.rowPass) {
        // Along each row: the segment to the next node, then the node's drop
        // line to the floor, or the node alone as a dot.
        // Where the list stands is kept as the node and whether its row
        // segment is next: found by one division here, then by one step
        // per segment.
        int32_t row = index / s.perRow;
        const int32_t within = index % s.perRow;
        int32_t column = s.rowLines ? within / 2 : within;
        bool segmentNext = s.rowLines && within % 2 == 0 && column < s.n - 1;
        const int32_t rowPassEnd = end < s.rowPass ? end : s.rowPass;
        for (; index < rowPassEnd; ++index) {
            const ProjectedPoint node = grid.nodes[row][column];
            if (segmentNext) {
                *out++ = EndsAbout(s.hx, s.hy, node, grid.nodes[row][column + 1], s.color);
                segmentNext = false;
                continue;
            }
            *out++ = s.dropLines ? EndsAbout(s.hx, s.hy, node, grid.floors[row][column], s.dropColor)
                                 : EndsAbout(s.hx, s.hy, node, node, s.color);
            if (++column == s.n) {
                column = 0;
                ++row;
            }
            segmentNext = s.rowLines && column < s.n - 1;
        }
    }
    if (index == end) return;
    // Between successive history rows, column by column.
    int32_t column = (index - s.rowPass) / (s.n - 1);
    int32_t row = (index - s.rowPass) % (s.n - 1);
    for (; index < end; ++index) {
        *out++ = EndsAbout(s.hx, s.hy, grid.nodes[row][column], grid.nodes[row + 1][column], s.color);
        if (++row == s.n - 1) {
            row = 0;
            ++column;
        }
    }
}

}  // namespace

void QueueGridLines(const ProjectedGrid& grid) {
    const int32_t n = gState.resolution;
    GridSegments segments = {};
    segments.grid = &grid;
    segments.n = n;
    segments.rowLines = IsOn(gState.horLines);
    segments.dropLines = IsOn(gState.bottomLines);
    segments.perRow = segments.rowLines ? 2 * n - 1 : n;
    segments.rowPass = n * segments.perRow;
    segments.hx = gState.width / 2;
    segments.hy = gState.height / 2;
    segments.color = gState.currentColor;
    segments.dropColor = segments.rowLines || IsOn(gState.vertLines) ? gState.lineColor : gState.currentColor;
    const int32_t columnPass = IsOn(gState.vertLines) ? n * (n - 1) : 0;
    QueueLines(segments.rowPass + columnPass, GridSegmentsAt, &segments);
}

LineEnds SegmentEnds(ProjectedPoint start, ProjectedPoint end, ArgbColor color) {
    return EndsAbout(gState.width / 2, gState.height / 2, start, end, color);
}
