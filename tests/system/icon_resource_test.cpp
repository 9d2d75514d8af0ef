/*
 * Checks that an icon group of PNG images loads at a requested size. An exact size is returned as
 * decoded with an all-zero mask. A missing size is scaled from the smallest larger image, or from
 * the largest when none covers it. Bad input gives no icon. The fixture encodes two PNGs with
 * libpng, wraps them as image resources in group 7 of one module, and rebuilds them before each
 * test. Separate tests cover PNG decoding, copying bitmap lines and the system icon size.
 */
#include "system/icon_resource.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace orva::system {
namespace {

// An 8-bit RGBA PNG of the given pixels (blue, green, red, alpha).
std::vector<unsigned char> encode_png(std::uint32_t width, std::uint32_t height,
                                      std::vector<std::uint8_t> const& bgra) {
    // libpng's simplified API expects a zeroed structure with only the version and the image
    // description filled in.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only stores the needed byte count in size. The second
    // fills a buffer of that size, and the resize keeps just the bytes written. A row stride of 0
    // means rows packed at width × 4 bytes.
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr), 0);
    std::vector<unsigned char> png(size);
    EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, bgra.data(), 0, nullptr), 0);
    png.resize(size);
    return png;
}

// Repeats one four-byte pixel width × height times, so 2 × 2 gives 16 bytes.
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height,
                                std::array<std::uint8_t, 4> pixel) {
    std::vector<std::uint8_t> bgra;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        bgra.insert(bgra.end(), pixel.begin(), pixel.end());
    }
    return bgra;
}

// A 4 × 4 image: left half opaque red, right half fully transparent.
std::vector<std::uint8_t> half_red() {
    std::vector<std::uint8_t> bgra;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Bytes run blue, green, red, alpha, so {0, 0, 255, 255} is opaque red. The
            // transparent half keeps white colour bytes under alpha 0, which a scaler must not let
            // bleed in.
            std::array<std::uint8_t, 4> pixel = x < 2 ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                                                      : std::array<std::uint8_t, 4>{255, 255, 255, 0};
            bgra.insert(bgra.end(), pixel.begin(), pixel.end());
        }
    }
    return bgra;
}

class icon_group : public ::testing::Test {
protected:
    void SetUp() override {
        // The PNG bytes are kept as fixture members, so the buffers last as long as each test that
        // reads m_module.
        m_png2 = encode_png(2, 2, solid(2, 2, {10, 20, 30, 255}));
        m_png4 = encode_png(4, 4, half_red());
        m_images = {IconImageResource{2, 2, m_png2}, IconImageResource{4, 4, m_png4}};
        // Group id 7 is the one every test below asks for.
        m_groups = {IconGroupResource{7, m_images}};
        m_module = ModuleResources{m_groups};
    }

    std::vector<unsigned char> m_png2, m_png4;
    std::vector<IconImageResource> m_images;
    std::vector<IconGroupResource> m_groups;
    ModuleResources m_module;
};

TEST_F(icon_group, the_exact_size_is_taken_as_it_is_with_an_all_zero_mask) {
    auto info = load_icon(m_module, 7, 4, 4);
    ASSERT_TRUE(info.has_value());
    ASSERT_TRUE(info->color.has_value());
    EXPECT_EQ(info->color->width, 4u);
    EXPECT_EQ(info->color->bgra, half_red());
    EXPECT_EQ(info->mask.width, 4u);
    EXPECT_EQ(info->mask.height, 4u);
    // A 4 × 4 mask at four bytes a pixel is 64 bytes, all zero.
    EXPECT_EQ(info->mask.bgra, std::vector<std::uint8_t>(64, 0));

    auto small = load_icon(m_module, 7, 2, 2);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->color->bgra, solid(2, 2, {10, 20, 30, 255}));
}

TEST_F(icon_group, a_missing_size_is_the_next_larger_image_averaged_down) {
    // 3 × 3 is not there: the 4 × 4 image is scaled. The middle column covers
    // the red and the transparent half equally; averaged on premultiplied
    // alpha it stays pure red at half opacity, without a dark or white fringe.
    auto info = load_icon(m_module, 7, 3, 3);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->color->bgra.size(), 36u);
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        // Each row of the 3 × 3 result is 3 × 4 = 12 bytes, so byte 11 is the alpha of the right
        // column.
        std::uint8_t const* row = &info->color->bgra[static_cast<std::size_t>(y) * 12];
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + 4), (std::vector<std::uint8_t>{0, 0, 255, 255}));
        EXPECT_EQ(std::vector<std::uint8_t>(row + 4, row + 8), (std::vector<std::uint8_t>{0, 0, 255, 128}));
        EXPECT_EQ(row[11], 0); // right column transparent
    }
    // 1 × 1 takes the 2 × 2 image, the smallest that covers it.
    auto one = load_icon(m_module, 7, 1, 1);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->color->bgra, (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

TEST_F(icon_group, a_size_above_every_image_scales_the_largest_up) {
    auto info = load_icon(m_module, 7, 8, 8);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->color->width, 8u);
    EXPECT_EQ(info->color->height, 8u);
    // Pixel 0 has its alpha at byte 3. Pixel 7, the last in the top row of 8, has its alpha at 7 ×
    // 4 + 3 = 31.
    EXPECT_EQ(info->color->bgra[3], 255);       // top-left: red, opaque
    EXPECT_EQ(info->color->bgra[7 * 4 + 3], 0); // top-right: transparent
}

TEST_F(icon_group, failures_give_no_icon) {
    struct Case {
        char const* name;
        std::uint16_t id;
        std::uint32_t width, height;
    };
    // An absent group id and a zero width or height each give no icon rather than an empty one.
    for (Case c :
         {Case{"missing group", 32512, 4, 4}, Case{"zero width", 7, 0, 4}, Case{"zero height", 7, 4, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load_icon(m_module, c.id, c.width, c.height).has_value());
    }
    EXPECT_FALSE(load_icon(ModuleResources{}, 7, 4, 4).has_value());

    // Keeping the first half of a valid PNG makes decoding fail, and that failure must reach
    // load_icon as no icon.
    std::vector<unsigned char> cut(m_png4.begin(),
                                   m_png4.begin() + static_cast<std::ptrdiff_t>(m_png4.size() / 2));
    std::vector<IconImageResource> broken = {IconImageResource{4, 4, cut}};
    std::vector<IconGroupResource> groups = {IconGroupResource{7, broken}};
    EXPECT_FALSE(load_icon(ModuleResources{groups}, 7, 4, 4).has_value());
}

TEST(decode_png, rejects_what_is_not_a_png) {
    std::string text = "not a png at all";
    // Both arbitrary text and an empty span are refused.
    EXPECT_FALSE(decode_png({reinterpret_cast<unsigned char const*>(text.data()), text.size()}).has_value());
    EXPECT_FALSE(decode_png({}).has_value());
}

TEST(read_dib_bits, copies_whole_lines_and_counts_them) {
    // Four pixels at four bytes each make 16 bytes.
    IconBitmap bitmap{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    std::vector<std::uint8_t> out(16);
    EXPECT_EQ(read_dib_bits(bitmap, 2, 2, out), 2u);
    EXPECT_EQ(out, bitmap.bgra);

    std::vector<std::uint8_t> taller(24, 0);
    // Three lines are asked for but the bitmap has two, so two are copied and the last 8 bytes of
    // the buffer stay zero.
    EXPECT_EQ(read_dib_bits(bitmap, 2, 3, taller), 2u); // only the lines the bitmap has
    EXPECT_EQ(std::vector<std::uint8_t>(taller.begin() + 16, taller.end()), std::vector<std::uint8_t>(8, 0));

    std::vector<std::uint8_t> too_small(8);
    // An output too small for the lines gives 0. So does a width that differs from the bitmap's.
    EXPECT_EQ(read_dib_bits(bitmap, 2, 2, too_small), 0u);
    std::vector<std::uint8_t> wide(24);
    EXPECT_EQ(read_dib_bits(bitmap, 3, 2, wide), 0u);
}

TEST(system_icon_metrics, is_32_by_32) {
    IconMetrics metrics = system_icon_metrics();
    EXPECT_EQ(metrics.width, 32);
    EXPECT_EQ(metrics.height, 32);
}

} // namespace
} // namespace orva::system
