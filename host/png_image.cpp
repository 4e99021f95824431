// libpng reports faults through longjmp: every object with a destructor
// stays outside the function that holds the setjmp.
#include "host/png_image.h"

#include <png.h>

#include "host/host_error.h"

namespace {

// Fast compression: frames of a sequence are written by the hundred, and the
// gain of the slower levels on line art is small.
constexpr int kCompressionLevel = 3;

// libpng calls this for each piece of output; the io pointer is the vector EncodePng registered,
// so the file grows there in order.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

bool WriteRows(png_structp png, png_infop info, int width, int height, std::vector<png_bytep>& rows) {
    // Armed before the first write call: a libpng error in any call below returns here with a
    // nonzero value, and the caller sees false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint32_t* pixels, int width, int height, int pitch) {
    // Widening width first keeps the whole product in size_t, where int could overflow on a huge
    // frame.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rgb.data() + static_cast<size_t>(y) * width * 3;
        // These pointers stay valid because rgb is never resized after this.
        rows[y] = row;
        const uint32_t* source = pixels + static_cast<int64_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            // The narrowing casts keep the low byte, so 0xFF336699 becomes 33 66 99 and the alpha
            // is dropped.
            row[3 * x] = static_cast<uint8_t>(source[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(source[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(source[x]);
        }
    }
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Catches failure of either create call; the destroy call accepts a null png.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw HostError("cannot encode a PNG frame: out of memory");
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    const bool written = WriteRows(png, info, width, height, rows);
    // Freed before the result is tested, so the throw leaks nothing.
    png_destroy_write_struct(&png, &info);
    if (!written) throw HostError("cannot encode a PNG frame");
    return out;
}
