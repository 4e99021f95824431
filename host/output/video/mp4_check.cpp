/*
 * Walks the top-level boxes of a file from byte 0, reading only their headers and seeking over
 * their contents. The first fault found ends the walk and is returned as text. Whether moov and
 * mdat were seen is judged only after the last box, so either may come first.
 */
#include "host/output/video/mp4_check.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace {

constexpr uint64_t kBoxHeaderBytes = 8;
constexpr uint64_t kLargeBoxHeaderBytes = 16;

uint64_t BigEndian(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    // Most significant byte first: 00 00 01 00 gives 256.
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

std::optional<std::string> Mp4Fault(const std::filesystem::path& file) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error) return "it cannot be read (" + error.message() + ")";
    if (size == 0) return std::string("it is empty");
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string("it cannot be opened");

    bool first = true;
    bool hasIndex = false;
    bool hasData = false;
    for (uint64_t at = 0; at < size;) {
        std::array<unsigned char, kLargeBoxHeaderBytes> header{};
        in.seekg(static_cast<std::streamoff>(at));
        // The room left is tested before the read, so a tail of 1 to 7 bytes is reported as a cut
        // header.
        if (size - at < kBoxHeaderBytes || !in.read(reinterpret_cast<char*>(header.data()), kBoxHeaderBytes)) {
            return "it ends inside a box header at byte " + std::to_string(at);
        }
        const std::string type(reinterpret_cast<const char*>(header.data() + 4), 4);
        uint64_t boxSize = BigEndian(header.data(), 4);
        uint64_t headerBytes = kBoxHeaderBytes;
        // A size of 1 says that the real one is in the eight bytes after the type, which makes the
        // header 16 bytes long.
        if (boxSize == 1) {
            if (size - at < kLargeBoxHeaderBytes ||
                !in.read(reinterpret_cast<char*>(header.data() + kBoxHeaderBytes), kBoxHeaderBytes)) {
                return "it ends inside a box header at byte " + std::to_string(at);
            }
            boxSize = BigEndian(header.data() + kBoxHeaderBytes, 8);
            headerBytes = kLargeBoxHeaderBytes;
        } else if (boxSize == 0) {
            boxSize = size - at;  // the last box runs to the end of the file
        }
        if (first && type != "ftyp") return std::string("it does not start with an MP4 file type box");
        // A size below its own header's would stall or misalign the walk. Comparing with size - at
        // keeps a huge 64-bit size from overflowing a sum.
        if (boxSize < headerBytes || boxSize > size - at) {
            return "its " + type + " box at byte " + std::to_string(at) + " runs past the end (cut short?)";
        }
        first = false;
        hasIndex = hasIndex || type == "moov";
        hasData = hasData || type == "mdat";
        at += boxSize;
    }
    if (!hasIndex) return std::string("it has no moov index");
    if (!hasData) return std::string("it has no mdat data");
    return std::nullopt;
}
