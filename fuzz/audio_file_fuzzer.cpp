// Arbitrary bytes as the music file that the host is asked to play: the
// first byte picks the file name's extension (libsndfile reads a few
// headerless formats only by it), the rest is the file.
//
// Opening either fails with a HostError that names the file, or gives a
// stream whose sample rate and frame count are sane and which, read to its
// end in blocks of every size, yields exactly the frames it counted.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/music/audio_file.h"
#include "host/system/host_error.h"

namespace {

constexpr const char* kExtensions[] = {"", ".wav", ".flac", ".mp3", ".ogg", ".opus", ".aiff",
                                       ".au", ".raw", ".gsm", ".caf", ".w64", ".vox"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

void ReadToTheEnd(AudioFile& audio) {
    // Blocks of odd sizes, so that the stream's own block boundaries fall
    // anywhere within them.
    constexpr size_t kBlockFrames[] = {1, 7, 4096, 4097, 333};
    std::vector<float> block(2 * 4097);
    int64_t total = 0;
    for (size_t turn = 0;; ++turn) {
        const size_t frames = kBlockFrames[turn % (sizeof kBlockFrames / sizeof kBlockFrames[0])];
        const int64_t got = audio.Read(std::span<float>(block.data(), 2 * frames));
        Require(got >= 0 && got <= static_cast<int64_t>(frames), "Read gave more frames than asked for");
        total += got;
        if (got < static_cast<int64_t>(frames)) break;
    }
    Require(total == audio.FrameCount(), "reading the stream to its end did not give the frames it counted");
    Require(audio.Read(std::span<float>(block.data(), 2)) == 0, "the stream gave frames after its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::filesystem::path path =
        ScratchFolder() / (std::string("music") + kExtensions[data[0] % kExtensionCount]);
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    std::unique_ptr<AudioFile> audio;
    try {
        audio = AudioFile::Open(path);
    } catch (const HostError& error) {
        Require(std::string(error.what()).find(path.string()) != std::string::npos,
                "the error message does not name the file");
    }
    if (audio != nullptr) {
        Require(audio->SampleRate() >= kLowestSampleRate && audio->SampleRate() <= kHighestSampleRate,
                "an opened file has an impossible sample rate");
        Require(audio->FrameCount() > 0, "an opened file holds no frames");
        try {
            ReadToTheEnd(*audio);
        } catch (const HostError& error) {
            // Opening decoded the whole file once already.
            FuzzCheckFailed(std::string("a file that opened failed while read: ") + error.what());
        }
    }
    std::filesystem::remove(path);
    return 0;
}
