// The grid-lines pass: every segment of the grid from the frame's projected
// grid. Since every plot blends with what lies beneath, the order is visible
// in the picture: row by row each node's row segment and then its drop line
// (or dot), then all column segments column by column.
#include "raster/raster.h"
#include "scene/scene.h"

namespace {

bool IsOn(int32_t flag) { return flag != 0; }

// Along each row: the segment to the next node, then the node's drop line
// to the floor, or the node alone as a dot.
void DrawRowPass(const ProjectedGrid& grid) {
    const int32_t n = gState.resolution;
    const bool rowLines = IsOn(gState.horLines);
    const bool dropLines = IsOn(gState.bottomLines);
    const ArgbColor dropColor = rowLines || IsOn(gState.vertLines) ? gState.lineColor : gState.currentColor;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const ProjectedPoint node = grid.nodes[i][j];
            if (rowLines && j < n - 1) DrawProjectedSegment(node, grid.nodes[i][j + 1], gState.currentColor);
            if (dropLines) {
                DrawProjectedSegment(node, grid.floors[i][j], dropColor);
            } else {
                DrawProjectedSegment(node, node, gState.currentColor);
            }
        }
    }
}

// Between successive history rows, column by column.
void DrawColumnPass(const ProjectedGrid& grid) {
    const int32_t n = gState.resolution;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n - 1; ++j) {
            DrawProjectedSegment(grid.nodes[j][i], grid.nodes[j + 1][i], gState.currentColor);
        }
    }
}

}  // namespace

void DrawGridLines(const ProjectedGrid& grid) {
    // Nothing else plots between the two passes, so all their segments are
    // one batch of lines: the fast core draws it band by band, the plain one
    // line by line.
    OpenLineBatch();
    DrawRowPass(grid);
    if (IsOn(gState.vertLines)) DrawColumnPass(grid);
    DrawLineBatch();
}

void DrawProjectedSegment(ProjectedPoint start, ProjectedPoint end, ArgbColor color) {
    // Screen y grows downward, scene y upward.
    const int64_t hx = gState.width / 2;
    const int64_t hy = gState.height / 2;
    // Equal ends make the one plot.
    QueueLine(SaturateToInt32(hx + start.px), SaturateToInt32(hy - start.py),
              SaturateToInt32(hx + end.px), SaturateToInt32(hy - end.py), color);
}
