// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>

#include "host/output/jpeg_image.h"

namespace {

// The encoder writes into a buffer libjpeg grows with malloc; compressing
// pixels already in memory has no fault to report but running out of it,
// which ends the program as any allocation failure does.
void JpegFault(j_common_ptr encoder) {
    char message[JMSG_LENGTH_MAX];
    (*encoder->err->format_message)(encoder, message);
    std::fprintf(stderr, "gridwhirl: JPEG encoder: %s\n", message);
    std::abort();
}

}  // namespace

void EncodeJpeg(const uint32_t* pixels, int width, int height, int quality, std::vector<uint8_t>& out) {
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    errors.error_exit = JpegFault;
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    while (encoder.next_scanline < encoder.image_height) {
        const uint32_t* in = pixels + static_cast<size_t>(encoder.next_scanline) * width;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>((in[x] >> 16) & 0xFF);
            row[3 * x + 1] = static_cast<JSAMPLE>((in[x] >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<JSAMPLE>(in[x] & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
}
