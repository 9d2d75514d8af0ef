#pragma once
// Icon resources compiled into the executable, read the way the Windows
// icon functions read an executable's icon group: pick the image for a size
// (LoadImageW), give its colour and mask bitmaps (GetIconInfo) and copy a
// bitmap's pixels as a 32-bit top-down bitmap (GetDIBits). No toolkit here:
// images are PNG streams decoded with libpng.
//
// Pure functions over constant data; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orva::system {

// The size of a large icon (Windows: GetSystemMetrics SM_CXICON and
// SM_CYICON). This desktop has no such metric; windows are given their
// large icon at 32 × 32, the size Windows reports at 100 % scale.
struct IconMetrics {
    int width = 0;
    int height = 0;
};
[[nodiscard]] IconMetrics system_icon_metrics();

// One image of an icon group: its size as the group's directory gives it and
// its PNG stream.
struct IconImageResource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<unsigned char const> png;
};

struct IconGroupResource {
    std::uint16_t id = 0;
    std::span<IconImageResource const> images;
};

// The resources of one module (the executable's, see manifest/window_icon.h).
struct ModuleResources {
    std::span<IconGroupResource const> icon_groups;
};

// A bitmap of an icon: pixels of four bytes, blue, green, red, alpha, rows
// from top to bottom.
struct IconBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

// What GetIconInfo gives: the colour bitmap (absent for a monochrome icon)
// and the mask. The mask of an image that carries its own alpha is all zero
// (every pixel keeps its colour), as Windows makes it for PNG icon images.
struct IconInfo {
    std::optional<IconBitmap> color;
    IconBitmap mask;
};

// Loads the image of icon group `id` for width × height: the image of exactly
// that size, else the smallest larger one scaled down, else the largest one
// scaled up (area-averaged, on premultiplied alpha). None when the group is
// missing or the chosen image does not decode.
[[nodiscard]] std::optional<IconInfo> load_icon(ModuleResources const& module, std::uint16_t id,
                                                std::uint32_t width, std::uint32_t height);

// Copies `bitmap` into `out` as a 32-bit top-down bitmap of width × height,
// the way GetDIBits does: out must hold width × height × 4 bytes; answers
// the number of lines copied, which is below `height` when the bitmap is
// smaller, and 0 when the buffer is too small or the widths differ.
[[nodiscard]] std::uint32_t read_dib_bits(IconBitmap const& bitmap, std::uint32_t width, std::uint32_t height,
                                          std::span<std::uint8_t> out);

// A PNG stream as a bitmap of blue, green, red, alpha (sRGB, not
// premultiplied), or none when it does not decode.
[[nodiscard]] std::optional<IconBitmap> decode_png(std::span<unsigned char const> png);

} // namespace orva::system
