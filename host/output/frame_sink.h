// Where rendered frames go. The pipeline hands a sink each frame it wants:
// Encode runs on several threads at once (colour conversion, PNG
// compression), or EncodePart on the drawing thread's pool, Write runs on
// one thread in frame order, Finish once after the last frame.
#pragma once

#include <cstdint>
#include <vector>

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // Whether frame `frame` of the plan is delivered to this sink at all.
    virtual bool Wants(int64_t frame) const = 0;
    // How many threads Encode is worth on this machine.
    virtual int EncodeThreads() const = 0;
    // The cores this sink's own encoding leaves idle, which the plug-in's
    // frames may have as workers.
    virtual int FreeCores() const = 0;
    // ARGB pixels (pitch = width) -> the bytes Write delivers. Thread-safe.
    virtual void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const = 0;
    // A sink whose Encode costs less than copying the picture out of the
    // plug-in's buffer (a colour conversion does; PNG compression does not)
    // has its frames encoded straight from that buffer, on the drawing thread
    // and its pool, before the next frame is drawn: it says into how many
    // parts a frame's encoding splits (0: Encode, on the encode threads,
    // from a copy). With a composition or a fade the copy stays, since
    // those change the picture first.
    virtual int EncodeParts() const { return 0; }
    // Readies `encoded` for one frame's parts.
    virtual void BeginEncode(std::vector<uint8_t>&) const {}
    // Parts [first, end) of the frame into `encoded`; disjoint ranges may
    // run at once, and all of them together give Encode's bytes.
    virtual void EncodePart(const uint32_t*, std::vector<uint8_t>&, int, int) const {}
    // The most bytes Encode gives for one frame, for the pipeline's memory
    // budget.
    virtual int64_t EncodedBytesBound() const = 0;
    // Delivers one encoded frame; `frame` is its index in the plan. A sink
    // that keeps the bytes may take the buffer and leave another in its
    // place (of any size: Encode resizes it).
    virtual void Write(int64_t frame, std::vector<uint8_t>& encoded) = 0;
    // Completes the output after `framesWritten` frames; with stoppedEarly
    // the render was cut short and the output ends where it stands.
    virtual void Finish(int64_t framesWritten, bool stoppedEarly) = 0;
};
