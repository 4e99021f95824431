// Scaling in two steps: an integer box average first, so that a large
// image shrinks without aliasing, then bilinear sampling to the exact size.
// Channels are averaged weighted by alpha, so a transparent pixel's colour
// never bleeds into its neighbours.
#include "host/compose/image_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

// Each output pixel averages one factor x factor block. The size is floored, so leftover columns
// and rows at the right and bottom are dropped: 1001 columns at factor 4 give 250, and column 1000
// is never read.
Image BoxReduce(const Image& image, int factor) {
    Image out{std::max(1, image.width / factor), std::max(1, image.height / factor), {}};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::array<uint64_t, 4> sum{};  // alpha-weighted blue, green, red; alpha
            int count = 0;
            for (int dy = 0; dy < factor && y * factor + dy < image.height; ++dy) {
                for (int dx = 0; dx < factor && x * factor + dx < image.width; ++dx) {
                    const uint32_t pixel = image.pixels[static_cast<size_t>(y * factor + dy) * image.width + x * factor + dx];
                    const uint32_t alpha = pixel >> 24;
                    for (int c = 0; c < 3; ++c) sum[c] += ((pixel >> (8 * c)) & 0xFF) * alpha;
                    sum[3] += alpha;
                    ++count;
                }
            }
            // Alpha is averaged over the whole block, but colour is divided by the alpha sum, both
            // rounded to nearest. One opaque red pixel among three clear ones gives alpha (255 +
            // 2) / 4 = 64 with red still 255. A fully clear block skips the division by zero and
            // stays 0.
            uint32_t pixel = static_cast<uint32_t>((sum[3] + count / 2) / count) << 24;
            for (int c = 0; c < 3 && sum[3] > 0; ++c) pixel |= static_cast<uint32_t>((sum[c] + sum[3] / 2) / sum[3]) << (8 * c);
            out.pixels[static_cast<size_t>(y) * out.width + x] = pixel;
        }
    }
    return out;
}

// The image sampled bilinearly over the source rectangle (sx, sy, sw, sh).
std::vector<uint32_t> Sample(const Image& image, double sx, double sy, double sw, double sh, int width, int height) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    auto at = [&](int x, int y) {
        // Sampling half a pixel past the border repeats the edge pixel.
        return image.pixels[static_cast<size_t>(std::clamp(y, 0, image.height - 1)) * image.width +
                            std::clamp(x, 0, image.width - 1)];
    };
    for (int y = 0; y < height; ++y) {
        const double fy = sy + (y + 0.5) * sh / height - 0.5;
        const int y0 = static_cast<int>(std::floor(fy));
        const double wy = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = sx + (x + 0.5) * sw / width - 0.5;
            // Floor, not a plain cast, because positions can be negative. Widening 2 columns to 4
            // puts x = 0 at -0.25: floor gives x0 = -1 and wx = 0.75, where truncation would give
            // a negative weight.
            const int x0 = static_cast<int>(std::floor(fx));
            const double wx = fx - x0;
            const std::array<uint32_t, 4> corners = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
            const std::array<double, 4> weights = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
            std::array<double, 4> sum{};
            for (int i = 0; i < 4; ++i) {
                const double alpha = static_cast<double>(corners[i] >> 24) * weights[i];
                for (int c = 0; c < 3; ++c) sum[c] += ((corners[i] >> (8 * c)) & 0xFF) * alpha;
                sum[3] += alpha;
            }
            uint32_t pixel = static_cast<uint32_t>(std::lround(sum[3])) << 24;
            // Dividing by the summed alpha undoes the weighting; a clear result keeps colour 0.
            for (int c = 0; c < 3 && sum[3] > 0; ++c) {
                pixel |= static_cast<uint32_t>(std::clamp<long>(std::lround(sum[c] / sum[3]), 0, 255)) << (8 * c);
            }
            out[static_cast<size_t>(y) * width + x] = pixel;
        }
    }
    return out;
}

// Shrinks by whole factors while the image is at least twice the target.
Image Reduced(const Image& image, double neededWidth, double neededHeight) {
    // The smaller ratio decides, so neither side shrinks below its target: 1000x600 for 300x200
    // gives min(3.33, 3) = 3, hence 333x200. Enlarging gives a factor below 2 and leaves the image
    // as it is.
    const int factor = static_cast<int>(std::min(image.width / std::max(1.0, neededWidth), image.height / std::max(1.0, neededHeight)));
    return factor >= 2 ? BoxReduce(image, factor) : image;
}

}  // namespace

void FitInside(int imageWidth, int imageHeight, int boxWidth, int boxHeight, int& width, int& height) {
    // Shapes are compared by cross-multiplying in 64 bits, which avoids rounding and overflow.
    // 1600x900 in a 400x400 box is limited by width and becomes 400x225. Image sides must be above
    // zero, as they are divisors.
    if (static_cast<int64_t>(imageWidth) * boxHeight > static_cast<int64_t>(imageHeight) * boxWidth) {
        width = boxWidth;
        height = std::max(1, static_cast<int>(static_cast<int64_t>(boxWidth) * imageHeight / imageWidth));
    } else {
        height = boxHeight;
        width = std::max(1, static_cast<int>(static_cast<int64_t>(boxHeight) * imageWidth / imageHeight));
    }
}

std::vector<uint32_t> ScaleTo(const Image& image, int width, int height) {
    // Each axis is scaled on its own, so the shape is kept only if the caller passes a matching
    // size.
    const Image reduced = Reduced(image, width, height);
    return Sample(reduced, 0, 0, reduced.width, reduced.height, width, height);
}

std::vector<uint32_t> ScaleToFill(const Image& image, int width, int height) {
    // The part of the image of the frame's shape, centred.
    double sw = image.width;
    double sh = image.height;
    if (sw * height > sh * width) {
        sw = sh * width / height;
    } else {
        sh = sw * height / width;
    }
    // The crop must fill the frame, so the whole image needs proportionally more. For 4000x4000
    // onto 1000x500, sh is 2000, the need is 1000x1000 and the factor 4.
    const Image reduced = Reduced(image, width * image.width / sw, height * image.height / sh);
    // Measured from the real reduced size, since flooring can make it differ from 1 / factor.
    // Above, 0.25 moves the crop's top from 1000 to 250 and its height from 2000 to 500.
    const double scaleX = static_cast<double>(reduced.width) / image.width;
    const double scaleY = static_cast<double>(reduced.height) / image.height;
    return Sample(reduced, (image.width - sw) / 2 * scaleX, (image.height - sh) / 2 * scaleY, sw * scaleX,
                  sh * scaleY, width, height);
}
