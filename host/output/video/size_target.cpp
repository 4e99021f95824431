// The encoders hold each chunk near the rate asked for, not to the byte: the
// margins below keep the whole file under the target, and the file is looked
// at before it replaces anything (VideoSink::Finish).
#include "host/output/video/size_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/system/host_error.h"

namespace {

// A frame of this landscape, mostly black with thin lines, still shows its
// lines at a few thousandths of a bit a pixel; below that the encoder's
// coarsest steps no longer reach the rate.
constexpr double kLeastBitsPerPixel = 0.002;
constexpr int64_t kLeastVideoBitrate = 64000;
// What the encoders may run over their rates by: the sound's (AAC's and
// constrained Opus's) and the video's, as a share.
constexpr double kSoundOvershoot = 0.05;
constexpr double kVideoMargin = 0.05;
// The container: its header and index, and per packet its sample table
// entries (MP4) or block headers (Matroska). Sound packets are 1024 sample
// frames (AAC) or 20 ms (Opus), whichever is more.
constexpr int64_t kContainerBytes = 64 << 10;
constexpr int64_t kBytesPerPacket = 24;

int64_t SoundBytes(const SizeBudget& budget) {
    return std::llround(budget.audioBitrate * (1 + kSoundOvershoot) * budget.seconds / 8);
}

int64_t ContainerBytes(const SizeBudget& budget) {
    const double soundPackets = budget.seconds * std::max(budget.sampleRate / 1024.0, 50.0);
    return kContainerBytes + kBytesPerPacket * (budget.videoFrames + std::llround(soundPackets));
}

}  // namespace

int64_t MinimumVideoBitrate(int width, int height, double fps) {
    return std::max<int64_t>(kLeastVideoBitrate, std::llround(kLeastBitsPerPixel * width * height * fps));
}

std::string MegabytesText(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

int64_t VideoBitrateForSize(const SizeBudget& budget, const std::string& option) {
    const int64_t fixed = SoundBytes(budget) + ContainerBytes(budget) + budget.coverBytes;
    const double videoBytes = static_cast<double>(budget.maxBytes - fixed) * (1 - kVideoMargin);
    const int64_t rate = std::llround(videoBytes * 8 / budget.seconds);
    const int64_t least = MinimumVideoBitrate(budget.width, budget.height, budget.fps);
    if (rate >= least) return rate;
    const int64_t needed =
        fixed + static_cast<int64_t>(std::ceil(static_cast<double>(least) * budget.seconds / 8 / (1 - kVideoMargin)));
    const int64_t shown = (needed + 99'999) / 100'000 * 100'000;  // rounded up to the 0.1 MB it is shown in
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %.3f s at %dx%d needs at least %s (the sound alone takes %s at %d kbit/s; a lower "
                  "--audio-bitrate or a shorter --duration fits more)",
                  option.c_str(), budget.seconds, budget.width, budget.height, MegabytesText(shown).c_str(),
                  MegabytesText(SoundBytes(budget)).c_str(), budget.audioBitrate / 1000);
    throw UsageError(text);
}
