// Every row form this processor runs (portable, and the vector forms where
// there are any) against the blend and mask formulas written out per
// channel: over every (weight, value) pair of bytes, and on seeded random
// rows of odd widths starting at every alignment, with guard pixels on both
// sides that must stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "drawing_support.h"
#include "graphics/pixel_rows.h"

namespace mirl::graphics {
void PrintTo(const PixelRows &form, std::ostream *out) { *out << form.name; }
}  // namespace mirl::graphics

namespace {

using mirl::graphics::PixelRows;
using mirl::test::referenceBlend;
using mirl::test::referenceMask;

std::vector<PixelRows> forms() {
    int count = 0;
    const PixelRows *available = mirl::graphics::pixelRowsAvailable(&count);
    return std::vector<PixelRows>(available, available + count);
}

std::string formName(const testing::TestParamInfo<PixelRows> &info) { return info.param.name; }

class RowForm : public testing::TestWithParam<PixelRows> {};

// Source pixel (sa, v, v, v) over the destination (x, x, x, x) for every x in
// one row: all sa, v and x, so every channel product and alpha sum.
TEST_P(RowForm, BlendEveryByteTriple) {
    std::vector<Color> source(256), destination(256), expected(256);
    for (unsigned sa = 0; sa < 256; ++sa)
        for (unsigned v = 0; v < 256; ++v) {
            for (unsigned x = 0; x < 256; ++x) {
                source[x] = sa << 24 | v * 0x010101u;
                destination[x] = x * 0x01010101u;
                expected[x] = referenceBlend(source[x], destination[x]);
            }
            GetParam().blend(source.data(), destination.data(), 256);
            ASSERT_EQ(destination, expected) << "sa " << sa << ", source channels " << v;
        }
}

// Colour (k, k, k) through every coverage m onto every target value x.
TEST_P(RowForm, MaskEveryByteTriple) {
    std::vector<unsigned char> coverage(256);
    std::vector<Color> target(256), expected(256);
    for (unsigned k = 0; k < 256; ++k)
        for (unsigned x = 0; x < 256; ++x) {
            const Color color = 0x5A000000u | k * 0x010101u;
            for (unsigned m = 0; m < 256; ++m) {
                coverage[m] = static_cast<unsigned char>(m);
                target[m] = x * 0x01010101u;
                expected[m] = referenceMask(target[m], color, m);
            }
            GetParam().mask(coverage.data(), color, target.data(), 256);
            ASSERT_EQ(target, expected) << "colour channels " << k << ", target channels " << x;
        }
}

// Random rows, opaque runs among them, of widths 0 to 70 starting at any of
// the first eight pixels of a buffer; one guard pixel either side.
TEST_P(RowForm, RandomRowsOfAnyWidthAndStart) {
    constexpr Color GUARD = 0x13579BDFu;
    std::mt19937 random(0x5EED0101);
    auto pixel = [&random]() -> Color {
        Color rgb = static_cast<Color>(random()) & 0x00FFFFFFu;
        switch (random() % 4) {
            case 0: return rgb;
            case 1: return rgb | 0xFF000000u;
            default: return rgb | (static_cast<Color>(random()) & 0xFFu) << 24;
        }
    };
    for (int n = 0; n < 3000; ++n) {
        const int width = static_cast<int>(random() % 71);
        const int start = 1 + static_cast<int>(random() % 8);
        const bool opaqueRun = random() % 3 == 0;
        std::vector<Color> source(start + width + 1), destination(start + width + 1);
        std::vector<unsigned char> coverage(start + width + 1);
        for (int i = 0; i < start + width + 1; ++i) {
            source[i] = opaqueRun ? pixel() | 0xFF000000u : pixel();
            destination[i] = pixel();
            coverage[i] = static_cast<unsigned char>(random() % 3 == 0 ? (random() % 2) * 255 : random());
        }
        destination[start - 1] = destination[start + width] = GUARD;
        const Color color = static_cast<Color>(random());

        std::vector<Color> blended = destination, blendExpected = destination;
        for (int i = start; i < start + width; ++i) blendExpected[i] = referenceBlend(source[i], destination[i]);
        GetParam().blend(source.data() + start, blended.data() + start, width);
        ASSERT_EQ(blended, blendExpected) << "blend, width " << width << " from " << start;

        std::vector<Color> masked = destination, maskExpected = destination;
        for (int i = start; i < start + width; ++i) maskExpected[i] = referenceMask(destination[i], color, coverage[i]);
        GetParam().mask(coverage.data() + start, color, masked.data() + start, width);
        ASSERT_EQ(masked, maskExpected) << "mask, width " << width << " from " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(PixelRows, RowForm, testing::ValuesIn(forms()), formName);

TEST(PixelRowsChoice, TheChosenFormIsTheLastAvailable) {
    int count = 0;
    const PixelRows *available = mirl::graphics::pixelRowsAvailable(&count);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(available[0].name, "portable");
    EXPECT_EQ(&mirl::graphics::pixelRows(), &available[count - 1]);
}

}  // namespace
