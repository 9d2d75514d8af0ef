/*
 * Produces icon bitmaps from PNG images held in module resources. load_icon finds the icon group
 * by id, choose_image picks the image nearest the requested size, decode_png turns it into 32-bit
 * BGRA, and resample scales it to the exact size by area averaging. read_dib_bits then copies rows
 * of a bitmap into a caller's buffer. The mask returned with each icon is the same size and all
 * zero bytes.
 */
#include "system/icon_resource.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orva::system {

namespace {

// The source pixels that a destination pixel covers along one axis, with how
// much of each it covers (in source pixels).
struct Span1d {
    // Index of the first source pixel the span touches.
    std::uint32_t first = 0;
    // One weight per source pixel from first onwards, each between 0 and 1; together they add up
    // to the source-to-destination ratio.
    std::vector<double> weights;
};

std::vector<Span1d> axis_spans(std::uint32_t source, std::uint32_t destination) {
    std::vector<Span1d> spans(destination);
    // Source 48 to destination 32 gives scale 1.5: pixel 1 covers [1.5, 3.0), so first is 1 with
    // weights 0.5 and 1.0.
    double scale = static_cast<double>(source) / destination;
    for (std::uint32_t d = 0; d < destination; ++d) {
        double begin = d * scale;
        double end = (d + 1) * scale;
        auto first = static_cast<std::uint32_t>(std::floor(begin));
        // The min keeps rounding in ceil from reaching past the last source pixel.
        auto last = std::min(source, static_cast<std::uint32_t>(std::ceil(end)));
        spans[d].first = first;
        for (std::uint32_t s = first; s < last; ++s) {
            double covered = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
            // Clamps the tiny negative coverage that floating-point error can produce.
            spans[d].weights.push_back(std::max(covered, 0.0));
        }
    }
    return spans;
}

std::uint8_t to_byte(double value) {
    // Rounds to nearest, half away from zero, then clamps to the 0–255 range of a channel.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Area-averaging resampler. Colours are averaged premultiplied by their alpha
// so that transparent pixels do not darken the edges.
IconBitmap resample(IconBitmap const& source, std::uint32_t width, std::uint32_t height) {
    // Same size: the decoded bitmap is returned as is.
    if (source.width == width && source.height == height) {
        return source;
    }
    IconBitmap out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    auto columns = axis_spans(source.width, width);
    auto rows = axis_spans(source.height, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            double sum[4] = {0, 0, 0, 0};
            double area = 0;
            for (std::size_t j = 0; j < rows[y].weights.size(); ++j) {
                for (std::size_t i = 0; i < columns[x].weights.size(); ++i) {
                    double weight = rows[y].weights[j] * columns[x].weights[i];
                    std::size_t at =
                        ((std::size_t{rows[y].first} + j) * source.width + columns[x].first + i) * 4;
                    // Alpha, 0–255, weights the colour sums, so a transparent pixel adds no
                    // colour.
                    double alpha = source.bgra[at + 3];
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += weight * source.bgra[at + c] * alpha;
                    }
                    sum[3] += weight * alpha;
                    area += weight;
                }
            }
            std::size_t at = (std::size_t{y} * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // Dividing by the alpha sum undoes the premultiplication; a fully transparent area
                // gets black.
                out.bgra[at + c] = sum[3] > 0 ? to_byte(sum[c] / sum[3]) : 0;
            }
            // Alpha is averaged over the covered area: half opaque white and half transparent
            // gives colour 255 and alpha 127.5, rounded to 128.
            out.bgra[at + 3] = area > 0 ? to_byte(sum[3] / area) : 0;
        }
    }
    return out;
}

// Exact size first, then the smallest image that covers the size, then the
// largest image.
IconImageResource const* choose_image(std::span<IconImageResource const> images, std::uint32_t width,
                                      std::uint32_t height) {
    // The smallest image, by area, that covers both dimensions.
    IconImageResource const* larger = nullptr;
    IconImageResource const* largest = nullptr;
    for (IconImageResource const& image : images) {
        if (image.width == width && image.height == height) {
            return &image;
        }
        // On equal areas the earlier image is kept.
        if (image.width >= width && image.height >= height &&
            (larger == nullptr || image.width * image.height < larger->width * larger->height)) {
            larger = &image;
        }
        if (largest == nullptr || image.width * image.height > largest->width * largest->height) {
            largest = &image;
        }
    }
    // Null only when the group holds no images.
    return larger != nullptr ? larger : largest;
}

} // namespace

// A fixed 32 by 32, whatever the display.
IconMetrics system_icon_metrics() {
    return {32, 32};
}

std::optional<IconBitmap> decode_png(std::span<unsigned char const> png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // A zero return means libpng could not read a PNG header from these bytes.
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return std::nullopt;
    }
    // Set after the header is read, so finish_read converts any PNG to 4 bytes per pixel in BGRA
    // order.
    image.format = PNG_FORMAT_BGRA;
    // Icons are small; a header that claims more is not an icon image.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return std::nullopt;
    }
    IconBitmap bitmap{image.width, image.height,
                      std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 4)};
    // A row stride of 0 asks libpng for tightly packed rows, matching the width × 4 buffer.
    if (png_image_finish_read(&image, nullptr, bitmap.bgra.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return bitmap;
}

std::optional<IconInfo> load_icon(ModuleResources const& module, std::uint16_t id, std::uint32_t width,
                                  std::uint32_t height) {
    // Zero sizes are refused before any decoding, which also keeps axis_spans from dividing by
    // zero.
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    auto group = std::ranges::find(module.icon_groups, id, &IconGroupResource::id);
    if (group == module.icon_groups.end()) {
        return std::nullopt;
    }
    IconImageResource const* chosen = choose_image(group->images, width, height);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    std::optional<IconBitmap> decoded = decode_png(chosen->png);
    if (!decoded) {
        return std::nullopt;
    }
    IconInfo info;
    info.color = resample(*decoded, width, height);
    // Zero-filled mask of the requested size, 4 bytes per pixel like the colour bitmap.
    info.mask = IconBitmap{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    return info;
}

// Copies whole rows from the top; answers the number copied, or 0 when out is too small, the
// widths differ or the pixel buffer is shorter than its stated size.
std::uint32_t read_dib_bits(IconBitmap const& bitmap, std::uint32_t width, std::uint32_t height,
                            std::span<std::uint8_t> out) {
    std::size_t row_bytes = std::size_t{width} * 4;
    if (out.size() < row_bytes * height || bitmap.width != width ||
        bitmap.bgra.size() < std::size_t{bitmap.width} * bitmap.height * 4) {
        return 0;
    }
    // A bitmap shorter than height gives only its own rows, leaving the rest of out untouched.
    std::uint32_t lines = std::min(height, bitmap.height);
    std::copy_n(bitmap.bgra.begin(), row_bytes * lines, out.begin());
    return lines;
}

} // namespace orva::system
