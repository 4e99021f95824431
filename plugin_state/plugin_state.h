// The plug-in's whole memory: one static record, constant-initialised, so
// loading the library runs none of our code. Every entry point works on it
// in place; nothing is ever allocated (a typical frame never calls malloc).
#pragma once

#include <cstdint>

using ArgbColor = uint32_t;  // alpha 24-31, red 16-23, green 8-15, blue 0-7

inline constexpr int kMaxResolution = 128;  // the grid is always held at its largest
inline constexpr int kTextBufferSize = 128;
inline constexpr double kTiltDegrees = -110.0;

// One node of the grid, in scene pixels: x and z on the floor, y the height
// (0 on the floor, negative above it).
struct GridNode {
    int32_t x;
    int32_t y;
    int32_t z;
};

struct PluginState {
    // Settings: loaded by VisLoadSettings, changed by clicks on the overlay.
    int32_t resolution;          // nodes per grid side, 2..128 once loaded (0 before)
    int32_t rotationMultiplier;  // spin per frame in 0.05-degree steps, 0..99
    int32_t fadeoutSpeed;        // subtracted from every channel per frame, 0..255
    int32_t bgEqualizer;         // flag: background spectrum columns
    int32_t horLines;            // flag: lines along the grid's rows
    int32_t vertLines;           // flag: lines between successive history rows
    int32_t bottomLines;         // flag: drop lines from the nodes to the floor
    int32_t colorChange;         // flag: slow drift of the line colour
    int32_t showFps;             // flag: frame-rate readout while the overlay is closed

    // Options overlay.
    int32_t menuVisible;                  // flag: toggled by clicks, cleared by every load
    int32_t clickX;                       // last click, frame pixels; set by VisClick
    int32_t clickY;
    char resolutionText[kTextBufferSize];  // "resolution (%4d nodes)", set by DrawOverlay

    // Frame target: the frame handed to the current VisRender call.
    ArgbColor* pixels;  // top-left pixel; meaningful only during VisRender
    int32_t pitch;      // words from one row's start to the next
    int32_t width;      // stored by VisRender's size check; 0 before the first frame
    int32_t height;

    // Colours.
    ArgbColor currentColor;  // grid lines and nodes now; moved by DriftColor
    ArgbColor targetColor;   // where DriftColor is heading
    ArgbColor lineColor;     // text strokes and (with row or column lines) drop lines

    // Scene.
    double spinAngle;  // degrees about the vertical axis; grows, never wrapped
    double tiltAngle;  // degrees; kTiltDegrees for the library's whole life
    int32_t gridSpan;  // side of the floor square in scene pixels; set by LayoutGrid
    GridNode nodes[kMaxResolution][kMaxResolution];  // [row][column]; row 0 is fed

    // Frame-rate readout.
    int32_t framesCounted;   // frames since the text was last renewed; VisStart zeroes it
    uint32_t elapsedMs;      // timestamp milliseconds since then; wraps around
    uint32_t lastTimestamp;  // the previous frame's timestamp
    char fpsText[kTextBufferSize];  // "%d fps" as last formatted
};

// The one instance.
extern PluginState gState;

// The system's one pseudo-random source: a linear congruential generator
// whose state starts at 1 on every thread and is never reseeded, so every
// load draws the same numbers. Returns 0..32767.
int32_t NextRandom();

// Back to the load-time values, state, random source and lent parallel-for
// alike. For tests,
// which need a freshly loaded library without reloading it.
void ResetPluginState();
