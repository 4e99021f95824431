// libpng reports faults through longjmp: every object with a destructor
// stays outside the function that holds the setjmp.
#include "host/output/png_image.h"

#include <png.h>

#include "host/system/host_error.h"

namespace {

// Fast compression: frames of a sequence are written by the hundred, and the
// gain of the slower levels on line art is small.
constexpr int kCompressionLevel = 3;

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// Converted one row at a time into `row`, so that no RGB copy of the whole
// frame is ever made (at 8K that would be 100 MB per encoding thread).
bool WriteRows(png_structp png, png_infop info, const uint32_t* pixels, int width, int height, int pitch,
               uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* source = pixels + static_cast<int64_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(source[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(source[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(source[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

int64_t PngBytesBound(int width, int height) {
    // Each row is a filter byte and its RGB bytes. Stored deflate blocks add
    // 5 bytes per 64 KB at most, IDAT chunks 12 bytes per 8 KB; the signature,
    // IHDR, IEND and zlib's own framing fit in the last term.
    const int64_t raw = static_cast<int64_t>(height) * (1 + 3 * static_cast<int64_t>(width));
    constexpr int64_t kFramingBytes = 1024;
    return raw + raw / 512 + kFramingBytes;
}

void EncodePng(const uint32_t* pixels, int width, int height, int pitch, std::vector<uint8_t>& out) {
    out.clear();
    // Reserved, not touched: the pages a frame does not fill are never mapped
    // in, and growing never copies a frame.
    out.reserve(static_cast<size_t>(PngBytesBound(width, height)));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw HostError("cannot encode a PNG frame: out of memory");
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    const bool written = WriteRows(png, info, pixels, width, height, pitch, row.data());
    png_destroy_write_struct(&png, &info);
    if (!written) throw HostError("cannot encode a PNG frame");
}
