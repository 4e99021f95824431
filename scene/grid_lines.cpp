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
    ArgbColor color;    // currentColor
    ArgbColor dropColor;
};

// Segment `index` of the list.
LineEnds GridSegmentAt(const void* job, int32_t index) {
    const GridSegments& s = *static_cast<const GridSegments*>(job);
    const ProjectedGrid& grid = *s.grid;
    if (index >= s.rowPass) {
        // Between successive history rows, column by column.
        const int32_t column = (index - s.rowPass) / (s.n - 1);
        const int32_t row = (index - s.rowPass) % (s.n - 1);
        return SegmentEnds(grid.nodes[row][column], grid.nodes[row + 1][column], s.color);
    }
    // Along each row: the segment to the next node, then the node's drop
    // line to the floor, or the node alone as a dot.
    const int32_t row = index / s.perRow;
    const int32_t within = index % s.perRow;
    const int32_t column = s.rowLines ? within / 2 : within;
    const ProjectedPoint node = grid.nodes[row][column];
    if (s.rowLines && within % 2 == 0 && column < s.n - 1) {
        return SegmentEnds(node, grid.nodes[row][column + 1], s.color);
    }
    if (s.dropLines) return SegmentEnds(node, grid.floors[row][column], s.dropColor);
    return SegmentEnds(node, node, s.color);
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
    segments.color = gState.currentColor;
    segments.dropColor = segments.rowLines || IsOn(gState.vertLines) ? gState.lineColor : gState.currentColor;
    const int32_t columnPass = IsOn(gState.vertLines) ? n * (n - 1) : 0;
    QueueLines(segments.rowPass + columnPass, GridSegmentAt, &segments);
}

LineEnds SegmentEnds(ProjectedPoint start, ProjectedPoint end, ArgbColor color) {
    // Screen y grows downward, scene y upward.
    const int64_t hx = gState.width / 2;
    const int64_t hy = gState.height / 2;
    // Equal ends make the one plot.
    return {SaturateToInt32(hx + start.px), SaturateToInt32(hy - start.py), SaturateToInt32(hx + end.px),
            SaturateToInt32(hy - end.py), color};
}
