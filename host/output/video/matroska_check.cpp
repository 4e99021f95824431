// EBML numbers are "variable-size integers": the count of leading zero bits
// of the first byte gives the count of bytes that follow. An element's ID
// keeps its marker bit; its size drops it, and a size of all ones means
// "unknown", which a muxer that finished its file never leaves on the
// Segment.
#include "host/output/video/matroska_check.h"

#include <cstdint>
#include <fstream>
#include <system_error>

namespace {

// The IDs keep their marker bit, as ReadNumber gives them with keepMarker set, so they compare
// directly with what is read: 0x1A is 00011010, three leading zeros, hence a four-byte ID.
constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr int kMaxIdBytes = 4;
constexpr int kMaxSizeBytes = 8;

struct Element {
    uint32_t id = 0;
    uint64_t size = 0;
    bool unknownSize = false;
    // An absolute position in the file, past both the ID and the size, so dataAt + size is where
    // the next element starts.
    uint64_t dataAt = 0;  // where its contents start
};

// One variable-size integer at `at` of the file; bytes 0 on a fault.
uint64_t ReadNumber(std::ifstream& in, uint64_t at, uint64_t end, int maxBytes, bool keepMarker, int& bytes,
                    bool& allOnes) {
    // Stays 0 until the whole number has been read. Callers must test this and not the value,
    // since 0 is also a valid size (an empty element).
    bytes = 0;
    unsigned char first = 0;
    in.seekg(static_cast<std::streamoff>(at));
    if (at >= end || !in.read(reinterpret_cast<char*>(&first), 1)) return 0;
    // Counts up to the first set bit: 0x1A gives 4, 0x80 gives 1. A byte with no set bit among its
    // first maxBytes ends at maxBytes + 1 and is refused below.
    int length = 1;
    while (length <= maxBytes && (first & (0x80 >> (length - 1))) == 0) ++length;
    if (length > maxBytes || at + static_cast<uint64_t>(length) > end) return 0;
    const unsigned marker = 0x80u >> (length - 1);
    // As a size, 0x42 0x86 has marker 0x40 and length 2: 0x42 & 0x3F leaves 2, and 2 << 8 | 0x86
    // gives 646. As an ID it would stay 0x4286.
    uint64_t value = keepMarker ? first : (first & (marker - 1));
    // The marker bit is left out of the test: the single byte 0xFF has all seven of its value bits
    // set, so it means unknown.
    allOnes = (first & (marker - 1)) == marker - 1;
    for (int i = 1; i < length; ++i) {
        unsigned char next = 0;
        if (!in.read(reinterpret_cast<char*>(&next), 1)) return 0;
        value = value << 8 | next;
        allOnes = allOnes && next == 0xFF;
    }
    bytes = length;
    return value;
}

// The element at `at`, which must lie within `end`; nothing when its
// header is cut short.
std::optional<Element> ReadElement(std::ifstream& in, uint64_t at, uint64_t end) {
    int idBytes = 0;
    int sizeBytes = 0;
    bool ignored = false;
    Element element;
    // Four bytes at most, so the cast loses nothing. The all-ones flag matters only for sizes and
    // is dropped here.
    element.id = static_cast<uint32_t>(ReadNumber(in, at, end, kMaxIdBytes, true, idBytes, ignored));
    if (idBytes == 0) return std::nullopt;
    element.size = ReadNumber(in, at + static_cast<uint64_t>(idBytes), end, kMaxSizeBytes, false, sizeBytes,
                              element.unknownSize);
    if (sizeBytes == 0) return std::nullopt;
    element.dataAt = at + static_cast<uint64_t>(idBytes + sizeBytes);
    return element;
}

std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    return text;
}

}  // namespace

std::optional<std::string> MatroskaFault(const std::filesystem::path& file) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error) return "it cannot be read (" + error.message() + ")";
    if (size == 0) return std::string("it is empty");
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string("it cannot be opened");

    const std::optional<Element> header = ReadElement(in, 0, size);
    if (!header || header->id != kEbmlHeader) return std::string("it does not start with an EBML header");
    // ReadNumber refuses a header that passes the end, so dataAt is at most size and the
    // subtraction cannot wrap. Adding a huge claimed size to dataAt could.
    if (header->unknownSize || header->size > size - header->dataAt) {
        return std::string("its EBML header runs past the end (cut short?)");
    }
    const uint64_t segmentAt = header->dataAt + header->size;
    if (segmentAt == size) return std::string("it has no Segment after its header");
    const std::optional<Element> segment = ReadElement(in, segmentAt, size);
    if (!segment) return "it ends inside the Segment's header at byte " + std::to_string(segmentAt);
    if (segment->id != kSegment) return "its element after the header is " + Hex(segment->id) + ", not a Segment";
    if (segment->unknownSize) return std::string("its Segment has no length (the muxer never finished it)");
    if (segment->size != size - segment->dataAt) {
        return segment->size > size - segment->dataAt ? std::string("its Segment runs past the end (cut short?)")
                                                       : std::string("there is more after its Segment");
    }
    bool hasInfo = false;
    bool hasTracks = false;
    bool hasCluster = false;
    // Only the Segment's direct children are read, their contents skipped. Each turn moves at
    // least two bytes on, one of ID and one of size, and the check below keeps the next position
    // within the file, so the loop ends exactly at size.
    for (uint64_t at = segment->dataAt; at < size;) {
        const std::optional<Element> child = ReadElement(in, at, size);
        if (!child) return "it ends inside an element header at byte " + std::to_string(at);
        if (child->unknownSize || child->size > size - child->dataAt) {
            return "its element " + Hex(child->id) + " at byte " + std::to_string(at) + " runs past the end (cut short?)";
        }
        hasInfo = hasInfo || child->id == kInfo;
        hasTracks = hasTracks || child->id == kTracks;
        hasCluster = hasCluster || child->id == kCluster;
        at = child->dataAt + child->size;
    }
    // Looked at only after the whole walk, because the three may come in any order and more than
    // once.
    if (!hasInfo) return std::string("its Segment has no Info");
    if (!hasTracks) return std::string("its Segment has no Tracks");
    if (!hasCluster) return std::string("its Segment has no Cluster of data");
    return std::nullopt;
}
