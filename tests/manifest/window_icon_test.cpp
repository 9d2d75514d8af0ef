/*
 * Tests load_default_window_icon against a fake icon system and against the executable's real
 * resources. The loader asks the system for its icon size, loads icon group 32512 at that size
 * from the module, reads the colour bitmap and then the mask through read_dib_bits, and turns BGRA
 * pixels into RGBA. When every alpha byte is zero the transparency comes from the mask; otherwise
 * the alpha bytes are kept as they are. A missing module, icon or colour bitmap, a bitmap smaller
 * than asked, or a short read that is needed leaves no icon. The last two tests check that the
 * executable's icon group and the source icon files agree.
 */
#include "manifest/window_icon.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "manifest/test_files.h"

namespace orva::manifest {
namespace {

using system::IconBitmap;
using system::IconInfo;
using system::IconMetrics;
using system::ModuleResources;

// Pixel bytes go in blue, green, red, alpha order, four per pixel.
IconBitmap bitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra) {
    return IconBitmap{width, height, std::move(bgra)};
}

// A system whose icon is given by the test, and which records the size asked for.
class FakeIconSystem final : public IconSystem {
public:
    // Defaults are a 32 by 32 size, a module present and no icon; each test sets the fields it
    // needs before calling the loader.
    IconMetrics metrics{32, 32};
    bool has_module = true;
    std::optional<IconInfo> icon;
    // Lines that GetDIBits reads for the colour and the mask (default: all).
    std::optional<std::uint32_t> color_lines;
    std::optional<std::uint32_t> mask_lines;
    // Mutable because load_icon is const; holds the id, width and height of the last request, and
    // stays empty if load_icon was never called.
    mutable std::optional<std::tuple<std::uint16_t, std::uint32_t, std::uint32_t>> asked;

    IconMetrics icon_metrics() const override { return metrics; }
    // The pointer refers to a default-constructed member, which this fake's load_icon ignores.
    ModuleResources const* module_handle() const override { return has_module ? &m_module : nullptr; }
    std::optional<IconInfo> load_icon(ModuleResources const&, std::uint16_t id, std::uint32_t width,
                                      std::uint32_t height) const override {
        asked = {id, width, height};
        return icon;
    }
    std::uint32_t read_dib_bits(IconBitmap const& source, std::uint32_t width, std::uint32_t height,
                                std::span<std::uint8_t> out) const override {
        // The colour bitmap is read first, the mask after it.
        std::optional<std::uint32_t> lines = m_reads++ == 0 ? color_lines : mask_lines;
        // The real reader still does the copying; only the line count it reports is capped, so a
        // cap of 1 on a 2-line bitmap looks like a short read.
        std::uint32_t read = system::read_dib_bits(source, width, height, out);
        return lines ? std::min(*lines, read) : read;
    }

private:
    ModuleResources m_module;
    mutable int m_reads = 0;
};

TEST(window_icon, asks_for_group_32512_at_the_system_size) {
    FakeIconSystem system;
    system.metrics = {2, 1};
    system.icon =
        IconInfo{bitmap(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), bitmap(2, 1, std::vector<std::uint8_t>(8))};
    auto icon = load_default_window_icon(system);
    ASSERT_TRUE(system.asked.has_value());
    // With metrics {2, 1} the request is for width 2 and height 1: sizes of at least 1 pass
    // through unchanged.
    EXPECT_EQ(*system.asked, std::make_tuple(std::uint16_t{32512}, 2u, 1u));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 2u);
    EXPECT_EQ(icon->height, 1u);
}

TEST(window_icon, a_size_below_1_becomes_32_per_dimension) {
    struct Case {
        char const* name;
        IconMetrics metrics;
        std::uint32_t width, height;
    };
    // Each dimension is replaced on its own: {16, -1} keeps width 16 and turns only the height
    // into 32.
    Case const cases[] = {
        {"both zero", {0, 0}, 32, 32},
        {"width zero", {0, 48}, 32, 48},
        {"height negative", {16, -1}, 16, 32},
        {"both set", {24, 24}, 24, 24},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIconSystem system;
        system.metrics = c.metrics;
        auto loaded = load_default_window_icon(system); // no icon: only the size asked matters
        EXPECT_FALSE(loaded.has_value());
        ASSERT_TRUE(system.asked.has_value());
        EXPECT_EQ(std::get<1>(*system.asked), c.width);
        EXPECT_EQ(std::get<2>(*system.asked), c.height);
    }
}

TEST(window_icon, all_zero_alpha_takes_transparency_from_the_mask) {
    FakeIconSystem system;
    system.metrics = {2, 2};
    // Blue, green, red, alpha; every alpha 0.
    system.icon = IconInfo{bitmap(2, 2, {10, 20, 30, 0, 11, 21, 31, 0, 12, 22, 32, 0, 13, 23, 33, 0}),
                           // Only the mask's first byte decides: 0 opaque, anything else transparent.
                           bitmap(2, 2, {0, 255, 255, 255, 255, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})};
    // All alpha is 0, so the first byte of each 4-byte mask pixel decides: 0, 255, 1, 0 give alpha
    // 255, 0, 0, 255, while blue and red swap, so 10, 20, 30 becomes 30, 20, 10.
    auto icon = load_default_window_icon(system);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->rgba,
              (std::vector<std::uint8_t>{30, 20, 10, 255, 31, 21, 11, 0, 32, 22, 12, 0, 33, 23, 13, 255}));
}

TEST(window_icon, any_alpha_keeps_every_alpha_even_zero) {
    FakeIconSystem system;
    system.metrics = {3, 1};
    system.icon = IconInfo{bitmap(3, 1, {1, 2, 3, 0, 4, 5, 6, 1, 7, 8, 9, 200}),
                           bitmap(3, 1, {255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0})};
    // One non-zero alpha, here 1 or 200, keeps every alpha as given: the first pixel stays at 0
    // although its mask byte is 255, and the last stays at 200 although its mask byte is 0.
    auto icon = load_default_window_icon(system);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 1, 9, 8, 7, 200}));
}

TEST(window_icon, every_failure_leaves_no_icon) {
    struct Case {
        char const* name;
        void (*prepare)(FakeIconSystem&);
    };
    // Each case changes one thing from the 2 by 2 set-up below: colour_lines 1 is a short read of
    // a 2-line bitmap, 0 a failed one, and the 2 by 1 bitmap is smaller than the 2 by 2 size asked
    // for.
    Case const cases[] = {
        {"no module", [](FakeIconSystem& s) { s.has_module = false; }},
        {"no icon resource", [](FakeIconSystem& s) { s.icon.reset(); }},
        {"monochrome icon", [](FakeIconSystem& s) { s.icon->color.reset(); }},
        {"colour read short", [](FakeIconSystem& s) { s.color_lines = 1; }},
        {"colour read fails", [](FakeIconSystem& s) { s.color_lines = 0; }},
        {"mask read fails when it is needed", [](FakeIconSystem& s) { s.mask_lines = 0; }},
        {"bitmap smaller than asked",
         [](FakeIconSystem& s) { s.icon->color = bitmap(2, 1, std::vector<std::uint8_t>(8)); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIconSystem system;
        system.metrics = {2, 2};
        // Alpha all 0, so the mask is read too.
        system.icon = IconInfo{bitmap(2, 2, std::vector<std::uint8_t>(16)),
                               bitmap(2, 2, std::vector<std::uint8_t>(16))};
        // prepare runs after the base icon is set, because several cases reach into the icon
        // through icon->.
        c.prepare(system);
        EXPECT_FALSE(load_default_window_icon(system).has_value());
    }
}

TEST(window_icon, a_failing_mask_read_is_harmless_when_alpha_is_there) {
    FakeIconSystem system;
    system.metrics = {1, 1};
    system.icon = IconInfo{bitmap(1, 1, {1, 2, 3, 4}), bitmap(1, 1, {0, 0, 0, 0})};
    // Alpha 4 is present, so the mask does not matter: a failed mask read still gives the pixel as
    // 3, 2, 1, 4.
    system.mask_lines = 0;
    auto icon = load_default_window_icon(system);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{3, 2, 1, 4}));
}

// The executable's own icon: the 32-pixel image of icons/icon.ico, which is
// icons/32x32.png.
TEST(window_icon, the_executable_icon_is_the_32_pixel_image) {
    auto icon = load_default_window_icon(ExecutableIconSystem{});
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    // The expected pixels come from decoding the PNG file itself; decode_png returns BGRA, so red
    // and blue swap places in the comparison below.
    std::string png = test::read_file(test::source_path("icons/32x32.png"));
    auto decoded = system::decode_png({reinterpret_cast<unsigned char const*>(png.data()), png.size()});
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(icon->rgba.size(), decoded->bgra.size());
    // ASSERT stops at the first differing byte and prints its offset, instead of reporting up to
    // 4096 failures for the 32 by 32 image.
    for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
        ASSERT_EQ(icon->rgba[i], decoded->bgra[i + 2]) << i;
        ASSERT_EQ(icon->rgba[i + 1], decoded->bgra[i + 1]) << i;
        ASSERT_EQ(icon->rgba[i + 2], decoded->bgra[i]) << i;
        ASSERT_EQ(icon->rgba[i + 3], decoded->bgra[i + 3]) << i;
    }
}

// What windres puts into the Windows executable and what the build embeds
// come from the same file: seven square 8-bit RGBA PNG images, 16 to 256.
TEST(window_icon, the_icon_group_holds_seven_rgba_png_images) {
    ModuleResources const& module = executable_resources();
    // There is exactly one icon group, and its id is the 32512 that the loader asks for.
    ASSERT_EQ(module.icon_groups.size(), 1u);
    EXPECT_EQ(module.icon_groups[0].id, 32512);
    auto images = module.icon_groups[0].images;
    std::uint32_t const sizes[] = {16, 24, 32, 48, 64, 128, 256};
    ASSERT_EQ(images.size(), std::size(sizes));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(images[i].width, sizes[i]);
        EXPECT_EQ(images[i].height, sizes[i]);
        auto png = images[i].png;
        // A PNG needs its 8-byte signature plus the IHDR chunk's 4-byte length, 4-byte type, 13
        // data bytes and 4-byte CRC, 33 bytes in all; the checks below read up to byte 25.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        // IHDR: width and height (big-endian), bit depth 8, colour type 6 (RGBA).
        auto be32 = [&](std::size_t at) {
            return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                   std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        };
        // IHDR data starts at byte 16, after the signature and the chunk's length and type, so
        // width is at 16, height at 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ(be32(16), sizes[i]);
        EXPECT_EQ(be32(20), sizes[i]);
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], 6);
    }
    std::string app_icon = test::read_file(test::source_path("web/assets/app-icon.png"));
    // The 256-pixel image must equal web/assets/app-icon.png byte for byte; EXPECT_TRUE on ==
    // keeps a mismatch from printing both binary files.
    EXPECT_TRUE(std::string(images[6].png.begin(), images[6].png.end()) == app_icon);
}

} // namespace
} // namespace orva::manifest
