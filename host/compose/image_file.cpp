// Pictures from disk and from music files: PNG through libpng, JPEG through
// libjpeg, each asked for its size before a single pixel is allocated.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/system/child_process.h"
#include "host/compose/compose.h"
#include "host/system/host_error.h"

namespace {

// A file this large is no cover; it is refused before it is read.
constexpr std::uintmax_t kMaxImageFileBytes = 128u << 20;
// What ffmpeg may hand back for an embedded picture (a PNG of at most
// 2048x2048 is far smaller).
constexpr size_t kMaxExtractedBytes = 64u << 20;
constexpr int kCoverArtSide = 2048;

bool IsPng(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool IsJpeg(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

void CheckSize(int width, int height, const std::string& name) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        throw UsageError(name + ": " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels; an image may have at most " + std::to_string(kMaxImageSide) + " a side");
    }
}

Image DecodePng(const std::vector<uint8_t>& bytes, const std::string& name) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        throw UsageError(name + ": not a readable PNG image (" + png.message + ")");
    }
    if (png.width > static_cast<png_uint_32>(kMaxImageSide) || png.height > static_cast<png_uint_32>(kMaxImageSide)) {
        png_image_free(&png);
        CheckSize(static_cast<int>(std::min<png_uint_32>(png.width, 1u << 30)),
                  static_cast<int>(std::min<png_uint_32>(png.height, 1u << 30)), name);
    }
    // BGRA in memory is 0xAARRGGBB in a little-endian word.
    png.format = PNG_FORMAT_BGRA;
    Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        throw UsageError(name + ": a damaged PNG image (" + png.message + ")");
    }
    return image;
}

// libjpeg reports a fault by calling error_exit, which must not return:
// it jumps back to the decoder's start with the message kept.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void JpegFault(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    (*decoder->err->format_message)(decoder, errors->message);
    std::longjmp(errors->back, 1);
}

void JpegWarning(j_common_ptr, int) {}  // a recoverable flaw is no reason to stop

// Returns false with the message in `errors` on a fault; the image's
// storage is sized only after the header's size has passed `check`.
bool DecodeJpegInto(const std::vector<uint8_t>& bytes, Image& image, JpegErrors& errors, int& width, int& height) {
    // Declared before setjmp, so that the jump back leaves no destructor unrun.
    std::vector<JSAMPLE> row;
    jpeg_decompress_struct decoder;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFault;
    errors.manager.emit_message = JpegWarning;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&decoder, TRUE);
    width = static_cast<int>(decoder.image_width);
    height = static_cast<int>(decoder.image_height);
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        jpeg_destroy_decompress(&decoder);
        return true;  // the caller refuses it by its size
    }
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    row.resize(static_cast<size_t>(width) * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int y = static_cast<int>(decoder.output_scanline);
        jpeg_read_scanlines(&decoder, rows, 1);
        for (int x = 0; x < width; ++x) {
            const JSAMPLE* rgb = row.data() + 3 * x;
            image.pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (uint32_t{rgb[0]} << 16) |
                                                                (uint32_t{rgb[1]} << 8) | rgb[2];
        }
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

Image DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name) {
    JpegErrors errors{};
    Image image;
    int width = 0;
    int height = 0;
    if (!DecodeJpegInto(bytes, image, errors, width, height)) {
        throw UsageError(name + ": a damaged JPEG image (" + errors.message + ")");
    }
    CheckSize(width, height, name);
    return image;
}

}  // namespace

Image DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name) {
    if (IsPng(bytes)) return DecodePng(bytes, name);
    if (IsJpeg(bytes)) return DecodeJpeg(bytes, name);
    throw UsageError(name + ": not a PNG or JPEG image");
}

Image LoadImageFile(const std::filesystem::path& path, std::string_view what) {
    const std::string name = std::string(what) + " " + path.string();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw UsageError(name + ": no such file");
    if (!std::filesystem::is_regular_file(status)) throw UsageError(name + ": not a file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxImageFileBytes) {
        throw UsageError(name + ": " + (error ? error.message() : "larger than " + std::to_string(kMaxImageFileBytes >> 20) + " MB"));
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw UsageError(name + ": cannot be read");
    return DecodeImage(bytes, name);
}

std::optional<Image> ExtractCoverArt(const std::filesystem::path& music) {
    const std::string side = std::to_string(kCoverArtSide);
    std::vector<uint8_t> bytes;
    try {
        // "file:" keeps any name a plain path; the picture comes back on a
        // pipe as one PNG, already no larger than a frame can show.
        ChildProcess ffmpeg({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + music.string(), "-map", "0:v:0",
                             "-frames:v", "1", "-vf",
                             "scale=w='min(iw," + side + ")':h='min(ih," + side + ")':force_original_aspect_ratio=decrease",
                             "-c:v", "png", "-f", "image2pipe", "pipe:1"},
                            {}, "ffmpeg was not found", ChildProcess::Output::kPiped);
        std::vector<uint8_t> buffer(1 << 16);
        for (size_t got; (got = ffmpeg.ReadSome(buffer)) != 0;) {
            if (bytes.size() + got > kMaxExtractedBytes) return std::nullopt;
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        }
        if (ffmpeg.Wait().exitCode != 0 || bytes.empty()) return std::nullopt;
        return DecodeImage(bytes, "the picture in " + music.string());
    } catch (const HostError&) {
        return std::nullopt;  // no ffmpeg, or a picture it cannot give: the render goes on without one
    }
}
