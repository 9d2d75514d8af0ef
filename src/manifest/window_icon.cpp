/*
 * Loads the application's icon group from the executable at the system's large-icon size and turns
 * it into RGBA pixels for a window icon. ExecutableIconSystem forwards each IconSystem call to the
 * system layer. load_default_window_icon makes its calls through whichever IconSystem it is given,
 * in this order: metrics, module, icon, colour bits, then mask bits only when needed.
 */
#include "manifest/window_icon.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orva::manifest {

system::IconMetrics ExecutableIconSystem::icon_metrics() const {
    return system::system_icon_metrics();
}

system::ModuleResources const* ExecutableIconSystem::module_handle() const {
    return &executable_resources();
}

std::optional<system::IconInfo> ExecutableIconSystem::load_icon(system::ModuleResources const& module,
                                                                std::uint16_t id, std::uint32_t width,
                                                                std::uint32_t height) const {
    return system::load_icon(module, id, width, height);
}

std::uint32_t ExecutableIconSystem::read_dib_bits(system::IconBitmap const& bitmap, std::uint32_t width,
                                                  std::uint32_t height, std::span<std::uint8_t> out) const {
    return system::read_dib_bits(bitmap, width, height, out);
}

std::optional<window::WindowIcon> load_default_window_icon(IconSystem const& system) {
    system::IconMetrics metrics = system.icon_metrics();
    // A metric of 0 or below becomes 32, so a failed metrics query still asks for a 32×32 icon,
    // while 48 stays 48.
    auto width = static_cast<std::uint32_t>(metrics.width < 1 ? 32 : metrics.width);
    auto height = static_cast<std::uint32_t>(metrics.height < 1 ? 32 : metrics.height);

    system::ModuleResources const* module = system.module_handle();
    if (module == nullptr) {
        return std::nullopt;
    }
    std::optional<system::IconInfo> info = system.load_icon(*module, k_icon_resource_id, width, height);
    if (!info || !info->color) {
        return std::nullopt;
    }

    std::size_t pixel_count = std::size_t{width} * height;
    std::vector<std::uint8_t> pixels(pixel_count * 4, 0);
    // Each pixel takes 4 bytes, and the read must report every line; for a 32×32 icon that is 32,
    // else the icon is dropped.
    if (system.read_dib_bits(*info->color, width, height, pixels) != height) {
        return std::nullopt;
    }

    // Alpha counts as absent only when byte 3 of every pixel is 0; one nonzero alpha keeps the
    // colour alpha unchanged.
    bool no_alpha = true;
    for (std::size_t i = 0; i < pixel_count; ++i) {
        no_alpha = no_alpha && pixels[i * 4 + 3] == 0;
    }
    if (no_alpha) {
        std::vector<std::uint8_t> mask(pixel_count * 4, 0);
        if (system.read_dib_bits(info->mask, width, height, mask) != height) {
            return std::nullopt;
        }
        // Both buffers hold pixel_count*4 bytes, so count equals pixel_count; mask byte 0 gives
        // alpha 255, any other value gives 0.
        std::size_t count = std::min(pixels.size(), mask.size()) / 4;
        for (std::size_t i = 0; i < count; ++i) {
            pixels[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
        }
    }

    // Swaps bytes 0 and 2 of each pixel, so 10,20,30,255 becomes 30,20,10,255.
    for (std::size_t i = 0; i < pixel_count; ++i) {
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
    }
    return window::WindowIcon{std::move(pixels), width, height};
}

} // namespace orva::manifest
