// The host's spectrum analyser and frame plan in the WebAssembly build, for
// the page's video export: the same StereoSpectrum and PlanFrames that
// `gridwhirl render` runs, so that the same music at the same options gives
// the same spectra frame by frame. gridwhirl-core.mjs wraps these.
//   gw_plan_frames         sample rate, length, fps, start, duration -> the frames
//   gw_plan_preroll_frames the frames drawn before frame 0, as render's --start draws them
//   gw_analysis_open       options -> the two analysers of one stream
//   gw_analysis_input      room for the next decoded samples, interleaved stereo
//   gw_analysis_append     keeps them, forgetting what no later frame reads
//   gw_analysis_fill       the spectra of the frame whose samples end at a frame
//   gw_analysis_spectrum   where those 2 x 256 bytes are
//   gw_analysis_close
// The options are checked in the JavaScript before they come here (this
// build catches no C++ exceptions), and every call answers with a status as
// session_exports.cpp's do.
//
// Depends on: host/spectrum/spectrum_analyser.h, host/output/frame_plan.h.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/output/frame_plan.h"
#include "host/spectrum/spectrum_analyser.h"

namespace {

enum AnalysisStatus : int32_t {
    kAnalysisOk = 1,
    kStartPastEnd = -10,   // start at or past the end of the audio
    kShorterThanFrame = -11,
    kNoAnalysis = -12,
    kTooManySamples = -13  // one append larger than kLargestAppendFrames
};

constexpr int64_t kLargestAppendFrames = int64_t{1} << 20;

struct WebAnalysis {
    std::optional<StereoSpectrum> spectrum;  // set while open
    int sampleRate = 0;
    std::vector<float> samples;   // interleaved stereo, frame firstFrame on
    int64_t firstFrame = 0;
    std::vector<float> incoming;  // what the JavaScript writes before an append
    AudioFrame frame{};           // the last fill's spectra
};

WebAnalysis gAnalysis;
FramePlan gPlan;

}  // namespace

extern "C" {

// Plans the frames as render does, its refusals as statuses; duration <= 0
// means to the end. The gw_plan_* below read the plan.
EMSCRIPTEN_KEEPALIVE int32_t gw_plan_frames(int32_t sampleRate, double sourceFrames, int32_t fpsNum, int32_t fpsDen,
                                            double start, double duration) {
    const std::optional<double> span = duration > 0 ? std::optional<double>(duration) : std::nullopt;
    const FramePlanResult result =
        TryPlanFrames(sampleRate, static_cast<int64_t>(sourceFrames), FrameRate(fpsNum, fpsDen), start, span);
    switch (result.refusal) {
        case PlanRefusal::kNone: break;
        case PlanRefusal::kStartPastEnd: return kStartPastEnd;
        case PlanRefusal::kShorterThanFrame: return kShorterThanFrame;
    }
    gPlan = result.plan;
    return kAnalysisOk;
}

EMSCRIPTEN_KEEPALIVE double gw_plan_frame_count() { return static_cast<double>(gPlan.frameCount); }
EMSCRIPTEN_KEEPALIVE double gw_plan_start_sample() { return static_cast<double>(gPlan.startSample); }
EMSCRIPTEN_KEEPALIVE double gw_plan_end_sample(double frame) {
    return static_cast<double>(gPlan.EndSample(static_cast<int64_t>(frame)));
}
EMSCRIPTEN_KEEPALIVE double gw_plan_preroll_frames() { return static_cast<double>(PrerollFramesFor(gPlan)); }
// The time the frame's AudioFrame carries (a pre-roll frame's too).
EMSCRIPTEN_KEEPALIVE double gw_plan_timestamp_ms(double frame) {
    return static_cast<double>(gPlan.AudioFrameMs(static_cast<int64_t>(frame)));
}

// scale: 0 linear, 1 log. The stream's samples start at frame 0.
EMSCRIPTEN_KEEPALIVE int32_t gw_analysis_open(int32_t scale, double smoothing, double minDb, double maxDb,
                                              int32_t sampleRate) {
    AnalyserOptions options;
    options.smoothing = smoothing;
    options.minDb = minDb;
    options.maxDb = maxDb;
    options.scale = scale == 1 ? SpectrumScale::kLog : SpectrumScale::kLinear;
    gAnalysis.spectrum.emplace(options);
    gAnalysis.sampleRate = sampleRate;
    gAnalysis.samples.clear();
    gAnalysis.firstFrame = 0;
    return kAnalysisOk;
}

// Room for `frames` interleaved stereo frames, or null.
EMSCRIPTEN_KEEPALIVE float* gw_analysis_input(int32_t frames) {
    if (!gAnalysis.spectrum || frames < 0 || frames > kLargestAppendFrames) return nullptr;
    gAnalysis.incoming.resize(static_cast<size_t>(frames) * 2);
    return gAnalysis.incoming.data();
}

// Keeps the `frames` frames written at gw_analysis_input, after those before.
// keepFrom: the earliest frame a later fill can read (it never goes back).
EMSCRIPTEN_KEEPALIVE int32_t gw_analysis_append(int32_t frames, double keepFrom) {
    if (!gAnalysis.spectrum) return kNoAnalysis;
    if (frames < 0 || static_cast<size_t>(frames) * 2 > gAnalysis.incoming.size()) return kTooManySamples;
    auto& samples = gAnalysis.samples;
    const int64_t bufferEnd = gAnalysis.firstFrame + static_cast<int64_t>(samples.size() / 2);
    const int64_t forget = std::clamp(static_cast<int64_t>(keepFrom), gAnalysis.firstFrame, bufferEnd) - gAnalysis.firstFrame;
    samples.erase(samples.begin(), samples.begin() + 2 * forget);
    gAnalysis.firstFrame += forget;
    samples.insert(samples.end(), gAnalysis.incoming.begin(), gAnalysis.incoming.begin() + 2 * frames);
    return kAnalysisOk;
}

// The frames the analysis reads before each frame's end.
EMSCRIPTEN_KEEPALIVE int32_t gw_analysis_window() {
    return gAnalysis.spectrum ? gAnalysis.spectrum->WindowFrames() : 0;
}

// Both spectra of the frame whose samples end at endFrame, as the render
// loop takes them; frames not (yet) appended count as silence.
EMSCRIPTEN_KEEPALIVE int32_t gw_analysis_fill(double endFrame, uint32_t timestampMs) {
    if (!gAnalysis.spectrum) return kNoAnalysis;
    const StereoSamples view{gAnalysis.samples, gAnalysis.firstFrame, gAnalysis.sampleRate};
    gAnalysis.spectrum->Fill(view, static_cast<int64_t>(endFrame), timestampMs, gAnalysis.frame);
    return kAnalysisOk;
}

EMSCRIPTEN_KEEPALIVE uint8_t* gw_analysis_spectrum() { return &gAnalysis.frame.spectrum[0][0]; }

EMSCRIPTEN_KEEPALIVE void gw_analysis_close() {
    gAnalysis.spectrum.reset();
    gAnalysis.samples = {};
    gAnalysis.incoming = {};
}

}  // extern "C"
