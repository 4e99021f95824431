// The six entry points, and with them the one place where the order of a
// start, a frame and a click is written. Each step is a pass of its layer,
// raster <- scene <- overlay <- here: a lower layer never calls up, and a
// click that needs a fresh start says so to VisClick, which starts.
#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "plugin_state/frame_tasks.h"
#include "plugin_state/plugin_state.h"
#include "plugin_state/settings.h"
#include "raster/raster.h"
#include "scene/scene.h"

namespace {

bool IsOn(int32_t flag) { return flag != 0; }

// The frame's projection, from the projection pass to the grid-lines pass.
// Scratch for one frame: nothing reads it across frames, and being static it
// costs no allocation.
ProjectedGrid gFrameProjection;

}  // namespace

extern "C" void VisStart() {
    StartScene();
    RestartFrameCount();
}

// Every plot blends with what lies beneath, so this order is visible in the
// picture: the fade, the background columns, the grid, then the overlay and
// the frame-rate text on top.
extern "C" int32_t VisRender(uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, const AudioFrame* frame) {
    EnsureSettingsLoaded();
    TakeFrameWorkers();
    // The columns spread over the width from before this frame's size check.
    const int32_t widthBeforeFrame = gState.width;

    TrackFrameTime(frame->timestamp);
    FitGridToFrame(width, height);
    gState.pixels = pixels;
    gState.pitch = pitch;

    if (IsOn(gState.colorChange)) DriftColor();
    // From the fade to the grid nothing plots but the background columns'
    // and the grid's lines, so they are one batch: the fast core draws it
    // band by band, fading each band just before its lines, the plain one
    // fades the frame and draws the lines one by one as they come.
    OpenLineBatch();
    FadeFrame();
    ScrollHistory();
    if (IsOn(gState.bgEqualizer)) QueueSpectrumColumns(frame, widthBeforeFrame);
    FeedSpectrum(frame);

    AdvanceSpin();
    ProjectGrid(gFrameProjection);
    QueueGridLines(gFrameProjection);
    DrawLineBatch();

    if (IsOn(gState.menuVisible)) DrawOverlay();
    UpdateFpsReadout(frame->timestamp);
    return 1;
}

extern "C" int32_t VisSaveSettings(const char* iniPath) {
    SaveSettings(iniPath);
    return 1;
}

extern "C" int32_t VisLoadSettings(const char* iniPath) {
    LoadSettings(iniPath);
    return 1;
}

// Stop ends nothing and frees nothing: a later start works on the state as
// it was left.
extern "C" int32_t VisStop() { return 1; }

// May come from any thread at any time: the frame in flight keeps the
// setting it took, the next one takes this.
extern "C" void VisSetParallelFor(GridwhirlParallelFor run, void* pool) { LendParallelFor(run, pool); }

extern "C" int32_t VisClick(int32_t x, int32_t y) {
    EnsureSettingsLoaded();
    // At once, within the click: the next frame already shows the new grid.
    if (HandleClick(x, y) == ClickOutcome::kResolutionChanged) VisStart();
    return 1;
}
