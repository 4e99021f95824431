// The static state record and the random source.
#include "plugin_state/plugin_state.h"

#include "plugin_state/frame_tasks.h"

namespace {

constexpr PluginState LoadTimeState() {
    PluginState state{};
    state.tiltAngle = kTiltDegrees;
    return state;
}

constexpr uint32_t kRandomSeed = 1;
thread_local uint32_t randomState = kRandomSeed;

}  // namespace

constinit PluginState gState = LoadTimeState();

int32_t NextRandom() {
    // Unsigned arithmetic wraps modulo 2^32; from state 1 the first step gives 2745024, whose bits
    // 16-30 make 41.
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFFu);
}

void ResetPluginState() {
    // Static, because the nodes alone would take 196,608 bytes of stack.
    static constexpr PluginState kLoadTime = LoadTimeState();
    gState = kLoadTime;
    // The state is thread_local, so other threads' generators keep their positions.
    randomState = kRandomSeed;
    ForgetParallelFor();
}
