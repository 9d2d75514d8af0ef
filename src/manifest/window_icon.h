#pragma once
// The default window icon: the executable's icon group 32512 at the system's
// large-icon size, as RGBA pixels for the window shell.
//
// Runs on the start-up thread that makes the application manifest; the
// system below is only read.

#include <cstdint>
#include <optional>
#include <span>

#include "system/icon_resource.h"
#include "window/window_shell.h"

namespace orva::manifest {

// The id of the application's icon group (IDI_APPLICATION's value).
inline constexpr std::uint16_t k_icon_resource_id = 32512;

// The executable's own resources: icon group 32512 made from icons/icon.ico
// at build time (embedded_icons.cpp).
[[nodiscard]] system::ModuleResources const& executable_resources();

// What the icon loader asks of the system, one call per system function it
// stands for, so that tests can hand it bitmaps of their own.
class IconSystem {
public:
    virtual ~IconSystem() = default;
    // GetSystemMetrics(SM_CXICON / SM_CYICON).
    [[nodiscard]] virtual system::IconMetrics icon_metrics() const = 0;
    // GetModuleHandleW(nullptr): none when there is no module.
    [[nodiscard]] virtual system::ModuleResources const* module_handle() const = 0;
    // LoadImageW(IMAGE_ICON) then GetIconInfo.
    [[nodiscard]] virtual std::optional<system::IconInfo> load_icon(system::ModuleResources const& module,
                                                                    std::uint16_t id, std::uint32_t width,
                                                                    std::uint32_t height) const = 0;
    // GetDIBits into a 32-bit top-down bitmap of width × height: lines read.
    [[nodiscard]] virtual std::uint32_t read_dib_bits(system::IconBitmap const& bitmap, std::uint32_t width,
                                                      std::uint32_t height,
                                                      std::span<std::uint8_t> out) const = 0;
};

// This program's system: the executable's resources and system/icon_resource.h.
class ExecutableIconSystem final : public IconSystem {
public:
    [[nodiscard]] system::IconMetrics icon_metrics() const override;
    [[nodiscard]] system::ModuleResources const* module_handle() const override;
    [[nodiscard]] std::optional<system::IconInfo> load_icon(system::ModuleResources const& module,
                                                            std::uint16_t id, std::uint32_t width,
                                                            std::uint32_t height) const override;
    [[nodiscard]] std::uint32_t read_dib_bits(system::IconBitmap const& bitmap, std::uint32_t width,
                                              std::uint32_t height,
                                              std::span<std::uint8_t> out) const override;
};

// The icon at the system's large-icon size (a size below 1 counts as 32, per
// dimension), its pixels turned from blue-green-red-alpha into
// red-green-blue-alpha. When every alpha of the colour bitmap is 0 the
// transparency comes from the mask (opaque exactly where the mask pixel's
// first byte is 0); otherwise the alpha is kept as it is. None, silently, on
// any failure: no module, no icon, a monochrome icon, a short read.
[[nodiscard]] std::optional<window::WindowIcon> load_default_window_icon(IconSystem const& system);

} // namespace orva::manifest
