// Arbitrary bytes as the video file an encoder claims to have written: the
// looks that decide whether it may replace an earlier render (the MP4 box
// walk, the Matroska element walk) must end on every input, with a reason
// or none, never reading outside the file or looping.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/output/video/matroska_check.h"
#include "host/output/video/mp4_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = ScratchFolder() / "video";
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<std::string> mp4 = Mp4Fault(path);
    const std::optional<std::string> matroska = MatroskaFault(path);
    Require(size > 0 || (mp4 && matroska), "an empty file passed as a whole video");
    Require(!mp4 || !mp4->empty(), "an MP4 fault without a reason");
    Require(!matroska || !matroska->empty(), "a Matroska fault without a reason");
    return 0;
}
