// The render pipeline's memory: the frames in flight between its stages
// stay within a byte budget however many encoder threads a sink asks for.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "host/music/demo_music.h"
#include "host/render/frame_pipeline.h"
#include "host/system/plugin_host.h"
#include "host/system/tests/test_support.h"

namespace {

// A sink that asks for a thread per core of a very large machine and
// claims large encoded frames; it records which picture buffers it is
// handed (one per slot of the pipeline) and that frames arrive in order.
class GreedySink final : public FrameSink {
public:
    explicit GreedySink(int64_t claimedBytes) : claimedBytes_(claimedBytes) {}

    bool Wants(int64_t) const override { return true; }
    int EncodeThreads() const override { return 64; }
    int FreeCores() const override { return 0; }
    void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const override {
        {
            std::lock_guard lock(mutex_);
            buffers_.insert(pixels);
        }
        encoded.assign(1, 0);
    }
    int64_t EncodedBytesBound() const override { return claimedBytes_; }
    void Write(int64_t frame, std::vector<uint8_t>&) override {
        if (frame != written_) outOfOrder_ = true;
        ++written_;
    }
    void Finish(int64_t, bool) override {}

    size_t BuffersSeen() const { return buffers_.size(); }
    int64_t Written() const { return written_; }
    bool OutOfOrder() const { return outOfOrder_; }

private:
    int64_t claimedBytes_;
    mutable std::mutex mutex_;
    mutable std::set<const uint32_t*> buffers_;
    int64_t written_ = 0;
    bool outOfOrder_ = false;
};

}  // namespace

TEST(FramePipeline, FramesInFlightStayWithinTheByteBudgetWhateverTheEncoderCount) {
    ScratchFolder folder;
    PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
    plugin.LoadSettings(folder / "none.ini");
    plugin.Start();
    DemoMusic music;
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    const FramePlan plan = PlanFrames(kDemoSampleRate, music.FrameCount(), 30, 0, 5.0);

    // The encoded bytes a sink may give per frame: several frames fit the
    // budget, or not even three do.
    for (const int64_t claimedBytes : {int64_t{200'000'000}, kFramesInFlightBytes}) {
        DemoMusic audio;
        GreedySink sink(claimedBytes);
        PipelineJob job;
        job.plugin = &plugin;
        job.width = kWidth;
        job.height = kHeight;
        job.plan = plan;
        job.audio = &audio;
        job.sink = &sink;
        RunFramePipeline(job);
        const int64_t slotBytes = int64_t{4} * kWidth * kHeight + claimedBytes;
        ASSERT_EQ(sink.Written(), plan.frameCount);
        EXPECT_FALSE(sink.OutOfOrder());
        EXPECT_GE(sink.BuffersSeen(), 3u) << "the three stages still overlap";
        if (3 * slotBytes <= kFramesInFlightBytes) {
            EXPECT_LE(static_cast<int64_t>(sink.BuffersSeen()) * slotBytes, kFramesInFlightBytes)
                << sink.BuffersSeen() << " frames of " << slotBytes << " bytes in flight";
        } else {
            EXPECT_EQ(sink.BuffersSeen(), 3u) << "frames too large for the budget go one per stage";
        }
    }
    plugin.Stop();
}
