// One mutex and one condition variable govern the ring: at a few hundred
// frames a second the lock is nowhere near the cost of a frame, and a single
// wait predicate per stage is easy to check for deadlocks.
#include "host/render/frame_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "host/spectrum/sample_window.h"

namespace {

constexpr size_t kAudioFramesAhead = 32;  // analysis runs at most this far ahead

// The slots hold the frames in flight, each a picture and its encoded
// bytes: at 8K that is up to 230 MB a slot. Their number follows the
// encoders (two each keep them busy) but never past kFramesInFlightBytes,
// so that memory does not grow with the machine's core count; three slots
// (one per stage) are the least that keep the stages overlapping.
constexpr int kFewestSlots = 3;

int SlotCount(int encoders, int64_t slotBytes) {
    const int64_t affordable = std::max<int64_t>(kFewestSlots, kFramesInFlightBytes / std::max<int64_t>(slotBytes, 1));
    return static_cast<int>(std::min<int64_t>(2 * encoders + 2, affordable));
}

enum class SlotState { Free, Rendered, Encoded };

struct Slot {
    std::vector<uint32_t> pixels;    // the plug-in's picture, or with a composition its shrunk landscape
    std::vector<uint32_t> composed;  // the composition's frame, when the layout draws one
    std::vector<uint8_t> encoded;
    int64_t frame = -1;
    SlotState state = SlotState::Free;
};

class Pipeline {
public:
    explicit Pipeline(const PipelineJob& job)
        : job_(job), encodesFromPicture_(job.sink->EncodeParts() > 0 && job.composition == nullptr && !job.fade.Any()) {
        const int encoders = std::max(1, job.sink->EncodeThreads());
        const int64_t pictureBytes =
            encodesFromPicture_ ? 0
                                : static_cast<int64_t>(sizeof(uint32_t)) *
                                      (job.composition ? int64_t{job.composition->ShrunkWidth()} *
                                                             job.composition->ShrunkHeight()
                                                       : int64_t{job.width} * job.height);
        const int64_t composedBytes =
            job.composition ? static_cast<int64_t>(sizeof(uint32_t)) * job.composition->Width() * job.composition->Height() : 0;
        const int64_t slotBytes = pictureBytes + composedBytes + job.sink->EncodedBytesBound();
        const int slots = SlotCount(encoders, slotBytes);
        slots_.resize(static_cast<size_t>(slots));
        // Each encoder needs a slot of its own while the producer fills one
        // and the writer empties another.
        encoderCount_ = encodesFromPicture_ ? 0 : std::clamp(encoders, 1, slots - 2);
    }

    PipelineResult Run() {
        std::vector<std::thread> threads;
        threads.emplace_back([this] { Guard([this] { Analyse(); }); });
        for (int i = 0; i < encoderCount_; ++i) threads.emplace_back([this] { Guard([this] { Encode(); }); });
        threads.emplace_back([this] { Guard([this] { Write(); }); });
        Guard([this] { Produce(); });
        for (std::thread& thread : threads) thread.join();
        if (error_) std::rethrow_exception(error_);
        job_.sink->Finish(written_, stoppedEarly_);
        return {written_, stoppedEarly_};
    }

private:
    template <typename Body>
    void Guard(Body body) {
        try {
            body();
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            abort_ = true;
            changed_.notify_all();
        }
    }

    bool StopRequested() const { return job_.stop != nullptr && job_.stop->load(); }

    // Decoding and the two FFTs per frame, ahead of the plug-in.
    void Analyse() {
        StereoSpectrum spectrum(job_.analyser);
        SampleWindow window(*job_.audio, spectrum.WindowFrames());
        for (int64_t frame = -job_.prerollFrames; frame < job_.plan.frameCount; ++frame) {
            AudioFrame audio{};
            const int64_t end = job_.plan.EndSample(frame);
            spectrum.Fill(window.Through(end), end, job_.plan.AudioFrameMs(frame), audio);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return abort_ || producerDone_ || audioFrames_.size() < kAudioFramesAhead; });
            if (abort_ || producerDone_) return;
            audioFrames_.push_back(audio);
            changed_.notify_all();
        }
    }

    void Produce() {
        const int width = job_.width;
        const int height = job_.height;
        std::vector<uint32_t> picture(static_cast<size_t>(width) * height, 0);
        std::vector<Click> clicks(job_.clicks.begin(), job_.clicks.end());
        std::stable_sort(clicks.begin(), clicks.end(),
                         [](const Click& a, const Click& b) { return a.seconds < b.seconds; });
        size_t nextClick = 0;
        // The plug-in's pool for frames large enough to share, as the plug-in
        // itself decides.
        const bool sharedFrame = static_cast<int64_t>(width) * height >= PluginHost::kMinPixelsForWorkers;
        const RowBands shrinkBands(sharedFrame ? job_.plugin->Workers() : nullptr);

        for (int64_t frame = -job_.prerollFrames; frame < job_.plan.frameCount; ++frame) {
            if (StopRequested()) {
                stoppedEarly_ = true;
                break;
            }
            AudioFrame audio;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return abort_ || !audioFrames_.empty(); });
                if (abort_) break;
                audio = audioFrames_.front();
                audioFrames_.pop_front();
                changed_.notify_all();
            }
            const double now = static_cast<double>(job_.plan.TimestampMs(frame));
            for (; nextClick < clicks.size() && clicks[nextClick].seconds * 1000 <= now; ++nextClick) {
                job_.plugin->Click(clicks[nextClick].x, clicks[nextClick].y);
            }
            job_.plugin->Render(picture.data(), width, height, width, audio);
            if (frame < 0) continue;  // the pre-roll: drawn for its history alone
            if (job_.drawn) job_.drawn(frame + 1);
            if (job_.watch) job_.watch(frame, picture.data());
            if (!job_.sink->Wants(frame)) continue;

            Slot& slot = slots_[produced_ % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return abort_ || slot.state == SlotState::Free; });
                if (abort_) break;
            }
            // A free slot belongs to this thread alone until it is marked.
            if (job_.composition) {
                // Brought down here, on the plug-in's pool while it waits for
                // the next frame: a supersampled picture is four times the
                // frame, too much to copy into the slot and filter later.
                slot.pixels.resize(static_cast<size_t>(job_.composition->ShrunkWidth()) *
                                   job_.composition->ShrunkHeight());
                job_.composition->Shrink(picture.data(), slot.pixels.data(), shrinkBands);
            } else if (encodesFromPicture_) {
                EncodeFromPicture(picture.data(), slot.encoded, shrinkBands);
            } else {
                slot.pixels = picture;
            }
            slot.frame = frame;
            std::lock_guard lock(mutex_);
            slot.state = encodesFromPicture_ ? SlotState::Encoded : SlotState::Rendered;
            ++produced_;
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        producerDone_ = true;
        changed_.notify_all();
    }

    // The sink's parts of one frame, read from the plug-in's own buffer
    // before it draws the next.
    void EncodeFromPicture(const uint32_t* picture, std::vector<uint8_t>& encoded, const RowBands& bands) const {
        struct Parts {
            const FrameSink* sink;
            const uint32_t* picture;
            std::vector<uint8_t>* encoded;
        } parts{job_.sink, picture, &encoded};
        job_.sink->BeginEncode(encoded);
        bands.Run(job_.sink->EncodeParts(), &parts, [](void* job, int first, int end) {
            const auto* p = static_cast<const Parts*>(job);
            p->sink->EncodePart(p->picture, *p->encoded, first, end);
        });
    }

    void Encode() {
        Composition::Scratch scratch;  // this thread's, from frame to frame
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return abort_ || nextEncode_ < produced_ || producerDone_; });
                if (abort_ || nextEncode_ >= produced_) return;
                slot = &slots_[nextEncode_++ % slots_.size()];
            }
            std::span<uint32_t> frame = slot->pixels;
            if (job_.composition) {
                frame = {job_.composition->Finish(slot->pixels.data(), slot->composed, scratch),
                         static_cast<size_t>(job_.composition->Width()) * job_.composition->Height()};
            }
            if (job_.fade.Any()) ApplyPictureGain(frame, PictureGain(job_.fade, slot->frame));
            job_.sink->Encode(frame.data(), slot->encoded);
            std::lock_guard lock(mutex_);
            slot->state = SlotState::Encoded;
            changed_.notify_all();
        }
    }

    void Write() {
        for (;;) {
            Slot* slot = &slots_[nextWrite_ % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return abort_ || slot->state == SlotState::Encoded || (producerDone_ && nextWrite_ >= produced_);
                });
                if (abort_ || slot->state != SlotState::Encoded) return;
            }
            job_.sink->Write(slot->frame, slot->encoded);
            {
                std::lock_guard lock(mutex_);
                slot->state = SlotState::Free;
                ++nextWrite_;
                written_ = nextWrite_;
                changed_.notify_all();
            }
            if (job_.progress) job_.progress(written_);
        }
    }

    const PipelineJob& job_;
    const bool encodesFromPicture_;  // on the drawing thread, without the copy or the encode threads
    int encoderCount_ = 1;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<AudioFrame> audioFrames_;  // analysed, not yet rendered
    int64_t produced_ = 0;    // frames placed in slots
    int64_t nextEncode_ = 0;  // the next slot sequence number to encode
    int64_t nextWrite_ = 0;   // the next slot sequence number to write
    int64_t written_ = 0;
    bool producerDone_ = false;
    bool stoppedEarly_ = false;
    bool abort_ = false;
    std::exception_ptr error_;
};

}  // namespace

PipelineResult RunFramePipeline(const PipelineJob& job) { return Pipeline(job).Run(); }
