// The render pipeline's memory: the frames in flight between its stages
// stay within a byte budget however many encoder threads a sink asks for;
// and a sink that encodes in parts from the plug-in's buffer gets each
// frame as it was drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "host/music/demo_music.h"
#include "host/render/frame_pipeline.h"
#include "host/system/plugin_host.h"
#include "host/system/tests/test_support.h"

namespace {

// A job drawing the plan's frames of the music at one size into the sink.
PipelineJob JobOf(PluginHost& plugin, int width, int height, const FramePlan& plan, StereoSource& audio,
                  FrameSink& sink) {
    PipelineJob job;
    job.plugin = &plugin;
    job.width = width;
    job.height = height;
    job.plan = plan;
    job.audio = &audio;
    job.sink = &sink;
    return job;
}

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
        RunFramePipeline(JobOf(plugin, kWidth, kHeight, plan, audio, sink));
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

namespace {

// A sink whose frames are encoded in parts from the plug-in's own buffer:
// each part copies its rows of the picture into the encoded bytes, so a
// written frame must be exactly the picture the plug-in drew for it (which
// the pipeline's watch shows), whole and untorn by the frame after.
class RowCopySink final : public FrameSink {
public:
    RowCopySink(int width, int height) : width_(width), height_(height) {}

    bool Wants(int64_t) const override { return true; }
    int EncodeThreads() const override { return 2; }
    int FreeCores() const override { return 0; }
    void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const override {
        wholeEncodes_.fetch_add(1);
        BeginEncode(encoded);
        EncodePart(pixels, encoded, 0, height_);
    }
    int EncodeParts() const override { return height_; }
    void BeginEncode(std::vector<uint8_t>& encoded) const override {
        // Anything a missed part would leave shows as a difference.
        encoded.assign(RowBytes() * static_cast<size_t>(height_), 0xEE);
    }
    void EncodePart(const uint32_t* pixels, std::vector<uint8_t>& encoded, int first, int end) const override {
        std::memcpy(encoded.data() + RowBytes() * static_cast<size_t>(first),
                    pixels + static_cast<size_t>(first) * static_cast<size_t>(width_),
                    RowBytes() * static_cast<size_t>(end - first));
    }
    int64_t EncodedBytesBound() const override { return static_cast<int64_t>(RowBytes()) * height_; }
    void Write(int64_t frame, std::vector<uint8_t>& encoded) override {
        std::lock_guard lock(mutex_);
        const auto drawn = drawn_.find(frame);
        if (drawn == drawn_.end() || encoded != drawn->second) ++wrongFrames_;
        drawn_.erase(frame);
        ++written_;
    }
    void Finish(int64_t, bool) override {}

    // The pipeline's watch: the picture of each frame as drawn.
    void Drawn(int64_t frame, const uint32_t* picture) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(picture);
        std::lock_guard lock(mutex_);
        drawn_[frame].assign(bytes, bytes + RowBytes() * static_cast<size_t>(height_));
    }

    int64_t Written() const { return written_; }
    int64_t WrongFrames() const { return wrongFrames_; }
    int WholeEncodes() const { return wholeEncodes_.load(); }

private:
    size_t RowBytes() const { return sizeof(uint32_t) * static_cast<size_t>(width_); }

    int width_;
    int height_;
    std::mutex mutex_;
    std::map<int64_t, std::vector<uint8_t>> drawn_;
    int64_t written_ = 0;
    int64_t wrongFrames_ = 0;
    mutable std::atomic<int> wholeEncodes_{0};
};

}  // namespace

TEST(FramePipeline, ASinkEncodingInPartsGetsEveryFrameAsDrawnAndAFadeStillGetsTheCopy) {
    ScratchFolder folder;
    PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
    plugin.LoadSettings(folder / "none.ini");
    // A frame large enough for the plug-in's pool to share, so that the
    // parts run on its workers.
    plugin.LendWorkers(4);
    plugin.Start();
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    DemoMusic music;
    const FramePlan plan = PlanFrames(kDemoSampleRate, music.FrameCount(), 30, 0, 1.5);
    struct Case {
        const char* what;
        Fade fade;
        bool inParts;  // a fade changes the picture first, so it needs the copy
    };
    const Case cases[] = {
        {"no fade", {}, true},
        {"a fade in", {10, 0, plan.frameCount}, false},
    };
    for (const Case& c : cases) {
        DemoMusic audio;
        RowCopySink sink(kWidth, kHeight);
        PipelineJob job = JobOf(plugin, kWidth, kHeight, plan, audio, sink);
        job.fade = c.fade;
        job.watch = [&](int64_t frame, const uint32_t* picture) { sink.Drawn(frame, picture); };
        RunFramePipeline(job);
        ASSERT_EQ(sink.Written(), plan.frameCount) << c.what;
        EXPECT_EQ(sink.WholeEncodes(), c.inParts ? 0 : plan.frameCount) << c.what;
        if (c.inParts) {
            EXPECT_EQ(sink.WrongFrames(), 0) << "frames that differ from the picture drawn";
        } else {
            // The fade darkens the first frames after they are drawn.
            EXPECT_GT(sink.WrongFrames(), 0) << "the fade was not applied";
        }
    }
    plugin.Stop();
}
