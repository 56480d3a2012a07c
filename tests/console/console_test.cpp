// The debug text console: colours in the four pixel modes, the buffer fill,
// glyph placement, the cursor grid with its wraps, line clearing and tabs.
#include <gtest/gtest.h>
#include <mirl/console.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console.h"
#include "console_support.h"
#include "display/display.h"

namespace {

using namespace console_test;

// Fixture for every console test, and a parameterised base for the suites below. The console keeps
// its colours and flags between tests, and initialisation does not reset them, so SetUp sets them
// each time: red text, MIXED background, background painting on, line clearing on.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        conSetTextColor(RED.color);
        conSetBackColor(MIXED.color);
        conSetBackEnabled(1);
        conEnableLineClear();
    }

    // The console on the start of video memory, not shown on the display.
    void init(uint32_t mode) {
        // The view is set before conInitEx so that fore() and back() already use the new mode.
        view = BufferView{VRAM_UNCACHED, mode};
        conInitEx(nullptr, mode, 0);
    }

    // The text colour as the buffer stores it in the current mode, so expectations follow the
    // mode.
    uint32_t fore() const { return RED.converted[view.mode]; }
    uint32_t back() const { return MIXED.converted[view.mode]; }

    // Columns `from` to `width` - 1 of the glyph at pixel (x, y) show `code`
    // in the text colour on the background colour.
    void expectGlyph(int x, int y, int code, int width = 8, int from = 0) const {
        // Column 7 of a glyph is skipped with width 7 when the next cell's glyph, drawn later, has
        // overwritten it. `from` 1 skips column 0 when the previous cell's glyph was drawn later.
        // An ASSERT failure leaves only this helper; the test goes on.
        for (int r = 0; r < 8; ++r)
            for (int j = from; j < width; ++j)
                ASSERT_EQ(view.get(x + j, y + r), glyphBit(code, r, j) ? fore() : back())
                    << "glyph " << code << " at (" << x << ", " << y << "), pixel (" << j << ", " << r << ")";
    }

    // A text row of the grid (pixel columns 0-476) is all background.
    bool rowCleared(int row) const { return view.countOther(0, row * 8, 477, 8, back()) == 0; }

    // Pixel accessor over the buffer under test; init() sets it, and tests that place the buffer
    // elsewhere build their own.
    BufferView view;
};

// ---- colours ----

struct Conversion {
    // Colour as passed to the console API.
    Color color;
    uint32_t mode;
    // Expected buffer value. Worked example for 0x12345678 in mode 0: red 0x78>>3 is 0x0F, green
    // 0x56>>2 is 0x15, blue 0x34>>3 is 0x06, and 0x06<<11 | 0x15<<5 | 0x0F gives 0x32AF. In mode 2
    // the nibbles 1, 3, 5, 7 give 0x1357.
    uint32_t stored;
};

std::ostream &operator<<(std::ostream &out, const Conversion &c) {
    // Switches back to decimal so later parts of the gtest message are not printed in hex.
    return out << std::hex << "colour 0x" << c.color << " mode " << c.mode << " stores 0x" << c.stored << std::dec;
}

class ConsoleConversion : public ConsoleTest, public ::testing::WithParamInterface<Conversion> {};

// Checks the first and the last pixel of the 512x272 buffer.
TEST_P(ConsoleConversion, FillStoresTheConvertedColour) {
    const Conversion &c = GetParam();
    init(c.mode);
    conFillBuffer(c.color);
    EXPECT_EQ(view.get(0, 0), c.stored);
    EXPECT_EQ(view.get(511, 271), c.stored);
}

// The background colour equals the text colour, so every pixel of each glyph must read `stored`,
// whichever of the two colours it takes.
TEST_P(ConsoleConversion, GlyphsUseTheConvertedColours) {
    const Conversion &c = GetParam();
    init(c.mode);
    conSetBackColor(c.color);
    conPutGlyph(0, 0, c.color, 'A');  // a glyph pixel and a background pixel
    // The font test shows glyph 219 with every row 0xFF, so (8, 0) is surely a text-colour pixel.
    conPutGlyph(8, 0, c.color, 219);
    EXPECT_EQ(view.get(0, 0), c.stored);
    EXPECT_EQ(view.get(8, 0), c.stored);
}

// Mode 3 stores the colour unchanged. In mode 1 the top bit is set for any nonzero alpha:
// 0x01000000 gives 0x8000, while alpha 0 gives 0x7FFF. In mode 2 alpha 1 shifted to four bits is
// 0, so it gives 0x0000.
INSTANTIATE_TEST_SUITE_P(AllModes, ConsoleConversion,
                         ::testing::Values(
                             // opaque red, white without alpha, alpha 1 alone
                             Conversion{0xFF0000FF, 0, 0x001F}, Conversion{0xFF0000FF, 1, 0x801F},
                             Conversion{0xFF0000FF, 2, 0xF00F}, Conversion{0xFF0000FF, 3, 0xFF0000FF},
                             Conversion{0x00FFFFFF, 0, 0xFFFF}, Conversion{0x00FFFFFF, 1, 0x7FFF},
                             Conversion{0x00FFFFFF, 2, 0x0FFF}, Conversion{0x00FFFFFF, 3, 0x00FFFFFF},
                             Conversion{0x01000000, 0, 0x0000}, Conversion{0x01000000, 1, 0x8000},
                             Conversion{0x01000000, 2, 0x0000}, Conversion{0x01000000, 3, 0x01000000},
                             // every channel distinct: catches swapped channels and wrong shifts
                             Conversion{0x12345678, 0, 0x32AF}, Conversion{0x12345678, 1, 0x994F},
                             Conversion{0x12345678, 2, 0x1357}, Conversion{0x12345678, 3, 0x12345678},
                             Conversion{0x40C08020, 0, 0xC404}, Conversion{0x40C08020, 1, 0xE204},
                             Conversion{0x40C08020, 2, 0x4C82}, Conversion{0x40C08020, 3, 0x40C08020},
                             // pure green and blue: the 6-bit green of 5-6-5
                             Conversion{0xFF00FF00, 0, 0x07E0}, Conversion{0xFF00FF00, 1, 0x83E0},
                             Conversion{0xFF00FF00, 2, 0xF0F0}, Conversion{0xFFFF0000, 0, 0xF800},
                             Conversion{0xFFFF0000, 1, 0xFC00}, Conversion{0xFFFF0000, 2, 0xFF00},
                             // low bits dropped, not rounded
                             Conversion{0x8F0F0F0F, 0, 0x0861}, Conversion{0x8F0F0F0F, 1, 0x8421},
                             Conversion{0x8F0F0F0F, 2, 0x8000}));

// ---- filling the buffer ----

struct FillCase {
    // Pixel mode, 0 to 3; modes 0 to 2 store 2 bytes a pixel and mode 3 stores 4.
    uint32_t mode;
    int offset;         // given to conSetOffset
    // The offset rounded down to a whole pixel, toward negative infinity. Mode 3: 6 becomes 4 and
    // -6 becomes -8. Mode 0: 3 becomes 2 and -3 becomes -4.
    int startShift;     // bytes from the base to the first pixel filled
};

std::ostream &operator<<(std::ostream &out, const FillCase &c) {
    return out << "mode " << c.mode << " offset " << c.offset;
}

class ConsoleFill : public ConsoleTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ConsoleFill, FillsExactlyTheBufferFromTheTruncatedOffset) {
    const FillCase &c = GetParam();
    // The base lies 0x10000 into video memory, so the 64 bytes checked before a negatively shifted
    // buffer still lie inside video memory.
    constexpr uintptr_t base = VRAM_UNCACHED + 0x10000;
    conInitEx(reinterpret_cast<void *>(base), c.mode, 0);
    // Poisoned after init, so that only the fill's writes can change bytes.
    poisonVideoMemory();
    conSetOffset(c.offset);
    conFillBuffer(RED.color);

    // Reads pixels from the shifted start, because the fill begins at base + startShift.
    BufferView filled{base + c.startShift, c.mode};
    const uint32_t value = RED.converted[c.mode];
    EXPECT_EQ(filled.countOther(0, 0, 512, 272, value), 0);
    const auto *bytes = reinterpret_cast<const uint8_t *>(VRAM_UNCACHED);
    size_t start = 0x10000 + c.startShift;
    size_t end = start + size_t(BUFFER_PIXELS) * pixelBytes(c.mode);
    // The 64 bytes on each side must keep their poison: the fill writes exactly BUFFER_PIXELS
    // pixels.
    for (size_t i = start - 64; i < start; ++i) ASSERT_EQ(bytes[i], 0xA5) << "byte before the buffer, " << start - i;
    for (size_t i = end; i < end + 64; ++i) ASSERT_EQ(bytes[i], 0xA5) << "byte after the buffer, " << i - end;
    // The offset is console state; zeroing it keeps anything run after this test from drawing
    // shifted.
    conSetOffset(0);
}

INSTANTIATE_TEST_SUITE_P(ModesAndOffsets, ConsoleFill,
                         ::testing::Values(FillCase{3, 0, 0}, FillCase{0, 0, 0}, FillCase{1, 0, 0},
                                           FillCase{2, 0, 0}, FillCase{3, 6, 4}, FillCase{3, -6, -8},
                                           FillCase{3, 0x100, 0x100}, FillCase{0, 3, 2}, FillCase{0, -3, -4},
                                           FillCase{2, 0x1000, 0x1000}));

// ---- drawing glyphs ----

struct PlacementCase {
    // Pixel mode; the pixel size decides how a byte offset becomes a pixel shift.
    uint32_t mode;
    int offset;       // bytes
    // Worked: mode 0 with offset 5 rounds down to 4 bytes, which is 2 pixels. Mode 3 with offset
    // -9 rounds to -12, which is -3 pixels. Mode 3 with offset 8 is 2 pixels.
    int pixelShift;   // where the offset moves the glyph
    // With 0, only the set bits of the glyph are written and its other pixels keep what was there.
    int backEnabled;
};

std::ostream &operator<<(std::ostream &out, const PlacementCase &c) {
    return out << "mode " << c.mode << " offset " << c.offset << " background " << c.backEnabled;
}

class ConsoleGlyph : public ConsoleTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ConsoleGlyph, DrawsTheEightByEightBitsAtThePixel) {
    const PlacementCase &c = GetParam();
    init(c.mode);
    poisonVideoMemory();
    conSetBackEnabled(c.backEnabled);
    conSetOffset(c.offset);
    conPutGlyph(13, 21, RED.color, 'A');
    // Reset before checking. view.get ignores the offset, so the expected position adds pixelShift
    // by hand.
    conSetOffset(0);

    const int x = 13 + c.pixelShift, y = 21;
    const uint32_t poison = poisonPixel(c.mode);
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
            // With the background off, the unset pixels of the glyph must still hold poison.
            uint32_t expected = glyphBit('A', r, j) ? fore() : (c.backEnabled ? back() : poison);
            ASSERT_EQ(view.get(x + j, y + r), expected) << "pixel (" << j << ", " << r << ")";
        }
    // Nothing around the 8x8 square is touched.
    EXPECT_EQ(view.countOther(x - 1, y - 1, 10, 1, poison), 0);
    EXPECT_EQ(view.countOther(x - 1, y + 8, 10, 1, poison), 0);
    EXPECT_EQ(view.countOther(x - 1, y, 1, 8, poison), 0);
    EXPECT_EQ(view.countOther(x + 8, y, 1, 8, poison), 0);
}

INSTANTIATE_TEST_SUITE_P(ModesOffsetsBackground, ConsoleGlyph,
                         ::testing::Values(PlacementCase{0, 0, 0, 1}, PlacementCase{1, 0, 0, 1},
                                           PlacementCase{2, 0, 0, 1}, PlacementCase{3, 0, 0, 1},
                                           PlacementCase{0, 0, 0, 0}, PlacementCase{1, 0, 0, 0},
                                           PlacementCase{2, 0, 0, 0}, PlacementCase{3, 0, 0, 0},
                                           PlacementCase{0, 5, 2, 1}, PlacementCase{3, -9, -3, 1},
                                           PlacementCase{3, 8, 2, 0}));

// 0x100 + 'Q' must draw 'Q'; only the low eight bits choose the glyph.
TEST_F(ConsoleTest, UsesTheLowEightBitsOfTheCode) {
    init(3);
    conPutGlyph(0, 0, RED.color, 0x100 + 'Q');
    expectGlyph(0, 0, 'Q');
}

// Cell (3, 2) maps to pixel (21, 16): 7 pixels per column and 8 per row. 'A' is checked over 7
// columns because the 'M' drawn at pixel 28 covers its eighth.
TEST_F(ConsoleTest, TextCellsAreSevenPixelsApartAndTheNextGlyphCoversTheEighthColumn) {
    init(3);
    conSetXY(3, 2);
    EXPECT_EQ(conWrite("AM", 2), 2);
    expectGlyph(21, 16, 'A', 7);
    expectGlyph(28, 16, 'M');
    EXPECT_EQ(conGetX(), 5);
    EXPECT_EQ(conGetY(), 2);
}

// ---- the cursor and writing ----

struct WrapCase {
    // Number of 'H' characters written from (0, 0); x and y are the cursor expected afterwards.
    int count;
    int x, y;
};

std::ostream &operator<<(std::ostream &out, const WrapCase &c) { return out << c.count << " characters"; }

class ConsoleWrap : public ConsoleTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ConsoleWrap, PrintableCharactersAdvanceAndWrap) {
    init(3);
    std::string text(GetParam().count, 'H');
    EXPECT_EQ(conWrite(text.data(), GetParam().count), GetParam().count);
    EXPECT_EQ(conGetX(), GetParam().x);
    EXPECT_EQ(conGetY(), GetParam().y);
}

// The grid is 68 columns by 34 rows. 68 characters wrap to (0, 1). 68*33+67 reaches the last cell
// (67, 33), and 68*34 wraps past the last row back to (0, 0).
INSTANTIATE_TEST_SUITE_P(Counts, ConsoleWrap,
                         ::testing::Values(WrapCase{1, 1, 0}, WrapCase{67, 67, 0}, WrapCase{68, 0, 1},
                                           WrapCase{69, 1, 1}, WrapCase{68 * 33 + 67, 67, 33},
                                           WrapCase{68 * 34, 0, 0}, WrapCase{68 * 34 + 5, 5, 0}));

// After 67 characters the cursor sits at column 67, and row 1 still holds its poison. The 68th
// character is drawn at pixel 469, and only then does the wrap clear row 1.
TEST_F(ConsoleTest, TheSixtyEighthCharacterIsDrawnBeforeTheWrapClearsTheNextRow) {
    init(3);
    view.paint(0, 8, 512, 8, POISON);  // old text on row 1
    std::string text(68, 'H');
    conWrite(text.data(), 67);
    EXPECT_EQ(view.countOther(0, 8, 512, 8, POISON), 0) << "row 1 cleared before the wrap";
    conWrite("W", 1);
    expectGlyph(67 * 7, 0, 'W');
    EXPECT_TRUE(rowCleared(1));
    // The clear stops at the grid's right edge.
    EXPECT_EQ(view.countOther(477, 8, 35, 8, POISON), 0);
}

// Row 1's 'B' must survive: wrapping from the last row clears only row 0.
TEST_F(ConsoleTest, NewlineOnTheLastRowGoesToTheFirstAndClearsOnlyIt) {
    init(3);
    conSetXY(0, 0);
    conWrite("A", 1);
    conSetXY(0, 1);
    conWrite("B", 1);
    conSetXY(40, 33);
    EXPECT_EQ(conWrite("\n", 1), 1);
    EXPECT_EQ(conGetX(), 0);
    EXPECT_EQ(conGetY(), 0);
    EXPECT_TRUE(rowCleared(0));
    expectGlyph(0, 8, 'B');
}

// The 'X' overwrites the 'A' in column 0 and leaves the cursor at column 1. The 'B' and 'C'
// already drawn stay on row 4.
TEST_F(ConsoleTest, CarriageReturnGoesToColumnZeroWithoutClearing) {
    init(3);
    conSetXY(0, 4);
    EXPECT_EQ(conWrite("ABC\rX", 5), 5);
    EXPECT_EQ(conGetX(), 1);
    EXPECT_EQ(conGetY(), 4);
    expectGlyph(0, 32, 'X', 7);
    expectGlyph(7, 32, 'B', 7, 1);  // its first column lies under the X's eighth
    expectGlyph(14, 32, 'C');
}

// `cleared` is true only for the case where both flags are 1.
struct ClearFlags {
    int backEnabled;
    int lineClear;
    bool cleared;
};

std::ostream &operator<<(std::ostream &out, const ClearFlags &c) {
    return out << "background " << c.backEnabled << " line clear " << c.lineClear;
}

class ConsoleNewlineFlags : public ConsoleTest, public ::testing::WithParamInterface<ClearFlags> {};

TEST_P(ConsoleNewlineFlags, NewlineClearsTheNewRowOnlyWhenBothFlagsAreSet) {
    init(3);
    conSetBackEnabled(GetParam().backEnabled);
    if (GetParam().lineClear)
        conEnableLineClear();
    else
        conDisableLineClear();
    view.paint(0, 8, 512, 8, POISON);
    conWrite("\n", 1);
    EXPECT_EQ(conGetX(), 0);
    EXPECT_EQ(conGetY(), 1);
    if (GetParam().cleared)
        EXPECT_TRUE(rowCleared(1));
    else
        EXPECT_EQ(view.countOther(0, 8, 512, 8, POISON), 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, ConsoleNewlineFlags,
                         ::testing::Values(ClearFlags{1, 1, true}, ClearFlags{0, 1, false}, ClearFlags{1, 0, false},
                                           ClearFlags{0, 0, false}));

// A tab from column 10 paints cells 10 to 14 as blank 8-pixel glyphs. The last cell starts at
// pixel 98 and its eighth column is pixel 105, hence 5*7+1 pixels.
TEST_F(ConsoleTest, TabPaintsFiveBackgroundCellsAndMovesFiveColumns) {
    init(3);
    view.paint(0, 24, 512, 8, POISON);
    conSetXY(10, 3);
    EXPECT_EQ(conWrite("\t", 1), 1);
    EXPECT_EQ(conGetX(), 15);
    EXPECT_EQ(conGetY(), 3);
    EXPECT_EQ(view.countOther(70, 24, 5 * 7 + 1, 8, back()), 0);  // cells 10-14, pixels 70-105
    EXPECT_EQ(view.countOther(0, 24, 70, 8, POISON), 0);
    EXPECT_EQ(view.countOther(106, 24, 512 - 106, 8, POISON), 0);
}

// The cursor still moves five columns, but no pixel changes.
TEST_F(ConsoleTest, TabWithoutBackgroundPaintsNothing) {
    init(3);
    conSetBackEnabled(0);
    view.paint(0, 24, 512, 8, POISON);
    conSetXY(10, 3);
    conWrite("\t", 1);
    EXPECT_EQ(conGetX(), 15);
    EXPECT_EQ(view.countOther(0, 24, 512, 8, POISON), 0);
}

struct TabCase {
    // Start cell of the tab; x and y give the cursor expected after it.
    int column, row;
    int x, y;
};

std::ostream &operator<<(std::ostream &out, const TabCase &c) {
    return out << "tab from (" << c.column << ", " << c.row << ")";
}

class ConsoleTabAtTheEdge : public ConsoleTest, public ::testing::WithParamInterface<TabCase> {};

// A tab that would leave the cursor at column 68 or beyond ends the row as a
// newline does, so the cursor never leaves the grid.
TEST_P(ConsoleTabAtTheEdge, TabPastTheLastColumnMovesToTheNextRow) {
    const TabCase &c = GetParam();
    init(3);
    view.paint(0, c.y * 8, 512, 8, POISON);
    conSetXY(c.column, c.row);
    conWrite("\t", 1);
    EXPECT_EQ(conGetX(), c.x);
    EXPECT_EQ(conGetY(), c.y);
    if (c.y != c.row) {
        EXPECT_TRUE(rowCleared(c.y)) << "the new row is cleared as by a newline";
    }
    // The next character lands on the grid.
    conWrite("Z", 1);
    expectGlyph(c.x * 7, c.y * 8, 'Z');
}

// 62+5 = 67 stays on the row. 63+5 = 68 and beyond go to column 0 of the next row, and from row 33
// they go to row 0.
INSTANTIATE_TEST_SUITE_P(Columns, ConsoleTabAtTheEdge,
                         ::testing::Values(TabCase{58, 5, 63, 5}, TabCase{62, 5, 67, 5}, TabCase{63, 5, 0, 6},
                                           TabCase{64, 5, 0, 6}, TabCase{67, 5, 0, 6}, TabCase{65, 33, 0, 0}));

// The buffer starts 0x40000 into video memory, and 512*272*4 = 0x88000 bytes end it. Every byte
// outside that range must keep its poison.
TEST_F(ConsoleTest, NoWritingEverLeavesTheBuffer) {
    // The buffer in the middle of video memory, poison all around it.
    constexpr uintptr_t base = VRAM_UNCACHED + 0x40000;
    conInitEx(reinterpret_cast<void *>(base), 3, 0);
    poisonVideoMemory();
    BufferView buffer{base, 3};
    // Four tabs in ten bytes push the cursor often to the right edge, where tabs paint past column
    // 67.
    const char alphabet[] = {'\t', '\t', '\t', 'x', 'y', '\r', '\n', '\0', '\t', 'W'};
    uint32_t seed = 12345;
    std::string text;
    // A fixed linear congruential sequence, so the same text comes every run.
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1103515245 + 12345;
        text.push_back(alphabet[(seed >> 16) % sizeof alphabet]);
    }
    // Written in 97-byte pieces, so the cursor is checked at many points along the text and not
    // only at its end.
    for (size_t at = 0; at < text.size(); at += 97) {
        int length = static_cast<int>(std::min<size_t>(97, text.size() - at));
        ASSERT_EQ(conWrite(text.data() + at, length), length);
        ASSERT_GE(conGetX(), 0);
        ASSERT_LT(conGetX(), CON_COLUMNS);
        ASSERT_GE(conGetY(), 0);
        ASSERT_LT(conGetY(), CON_ROWS);
    }
    // Glyphs reach at most pixel column 504 (a tab cell right of column 67).
    EXPECT_EQ(buffer.countOther(505, 0, 7, 272, POISON), 0);
    const auto *bytes = reinterpret_cast<const uint8_t *>(VRAM_UNCACHED);
    for (size_t i = 0; i < 0x40000; ++i) ASSERT_EQ(bytes[i], 0xA5) << "before the buffer";
    for (size_t i = 0x40000 + 0x88000; i < VRAM_BYTES; ++i) ASSERT_EQ(bytes[i], 0xA5) << "after the buffer";
}

// The glyph is placed half off, fully off and at int extremes in each direction. Only its pixels
// inside 512x272 may change, and nothing outside the buffer.
TEST_F(ConsoleTest, AGlyphDrawsOnlyItsPartInsideTheBuffer) {
    constexpr size_t BUFFER_OFFSET = 0x40000;
    const int positions[][2] = {{-3, -5},    {508, 268},         {-7, 0},           {-8, 0},
                                {512, 0},    {511, 271},         {0, 272},          {100, 265},
                                {505, -7},   {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MAX - 3, 0},
                                {0, INT_MIN + 4}};
    for (uint32_t mode : {3u, 0u}) {
        for (const auto &position : positions) {
            const int x = position[0], y = position[1];
            // Re-initialised and re-poisoned for each position, so every case starts from the same
            // memory.
            conInitEx(reinterpret_cast<void *>(VRAM_UNCACHED + BUFFER_OFFSET), mode, 0);
            poisonVideoMemory();
            std::vector<uint8_t> expected = snapshotVideoMemory();
            // Writes into the snapshot copy, at the buffer's offset, to build the memory expected
            // afterwards.
            BufferView wanted{reinterpret_cast<uintptr_t>(expected.data()) + BUFFER_OFFSET, mode};
            for (int r = 0; r < 8; ++r)
                for (int j = 0; j < 8; ++j) {
                    // Computed in long long, because x + j overflows int for INT_MAX positions.
                    const long long px = static_cast<long long>(x) + j, py = static_cast<long long>(y) + r;
                    if (px >= 0 && px < 512 && py >= 0 && py < 272)
                        wanted.set(static_cast<int>(px), static_cast<int>(py),
                                   glyphBit('A', r, j) ? RED.converted[mode] : MIXED.converted[mode]);
                }
            conPutGlyph(x, y, RED.color, 'A');
            ASSERT_TRUE(snapshotVideoMemory() == expected) << "mode " << mode << ", glyph at " << x << ", " << y;
        }
    }
}

class ConsoleBadLength : public ConsoleTest, public ::testing::WithParamInterface<int> {};

// A length of 0 or below returns 0, keeps the cursor and leaves video memory untouched.
TEST_P(ConsoleBadLength, LengthBelowOneDoesNothing) {
    init(3);
    conSetXY(7, 8);
    std::vector<uint8_t> before = snapshotVideoMemory();
    EXPECT_EQ(conWrite("ABC\n", GetParam()), 0);
    EXPECT_EQ(conGetX(), 7);
    EXPECT_EQ(conGetY(), 8);
    EXPECT_TRUE(snapshotVideoMemory() == before);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ConsoleBadLength, ::testing::Values(0, -1, INT_MIN));

TEST_F(ConsoleTest, NullTextDoesNothing) {
    init(3);
    conSetXY(7, 8);
    std::vector<uint8_t> before = snapshotVideoMemory();
    // Both calls return 0 and draw nothing.
    EXPECT_EQ(conWrite(nullptr, 5), 0);
    EXPECT_EQ(conWriteString(nullptr), 0);
    EXPECT_EQ(conGetX(), 7);
    EXPECT_EQ(conGetY(), 8);
    EXPECT_TRUE(snapshotVideoMemory() == before);
}

// Only '\t', '\r' and '\n' are handled as control codes here: byte 0 and byte 1 take a cell each,
// and the cursor ends at column 4.
TEST_F(ConsoleTest, ZeroAndOtherControlBytesAreDrawnAsGlyphs) {
    init(3);
    view.paint(0, 0, 64, 8, POISON);
    EXPECT_EQ(conWrite("A\0\x01" "B", 4), 4);
    EXPECT_EQ(conGetX(), 4);
    expectGlyph(7, 0, 0, 7);  // blank: background only
    expectGlyph(14, 0, 1, 7);
    expectGlyph(21, 0, 'B');
}

TEST_F(ConsoleTest, WriteStringWritesUpToTheTerminator) {
    init(3);
    conSetXY(60, 10);
    // The return counts every byte, the newline included. "Hello" from column 60 leaves the cursor
    // at 65, the newline moves it to (0, 11), and '!' leaves it at (1, 11).
    EXPECT_EQ(conWriteString("Hello\n!"), 7);
    EXPECT_EQ(conGetX(), 1);
    EXPECT_EQ(conGetY(), 11);
    expectGlyph(60 * 7, 80, 'H', 7);
    expectGlyph(0, 88, '!');
    EXPECT_EQ(conWriteString(""), 0);
}

// Each write uses the colour set before it: changing the colour after a write does not alter what
// that write drew.
TEST_F(ConsoleTest, TextColourIsTakenWhenTheWriteStarts) {
    init(3);
    conSetTextColor(WHITE.color);
    conWrite("I", 1);
    EXPECT_EQ(view.get(1, 0), WHITE.converted[3]);  // top bar of I
    conSetTextColor(RED.color);
    conWrite("I", 1);
    EXPECT_EQ(view.get(8, 0), fore());
}

struct XYCase {
    // Requested coordinates; x and y are the cursor expected when starting from (3, 4).
    int column, row;
    int x, y;  // expected cursor, starting from (3, 4)
};

std::ostream &operator<<(std::ostream &out, const XYCase &c) {
    return out << "(" << c.column << ", " << c.row << ")";
}

class ConsoleSetXY : public ConsoleTest, public ::testing::WithParamInterface<XYCase> {};

TEST_P(ConsoleSetXY, StoresEachCoordinateOnlyWhenOnTheGrid) {
    init(3);
    conSetXY(3, 4);
    conSetXY(GetParam().column, GetParam().row);
    EXPECT_EQ(conGetX(), GetParam().x);
    EXPECT_EQ(conGetY(), GetParam().y);
}

// Each coordinate is checked on its own: (70, 5) keeps x at 3 but takes y 5, and (10, -1) takes x
// 10 but keeps y 4.
INSTANTIATE_TEST_SUITE_P(Ranges, ConsoleSetXY,
                         ::testing::Values(XYCase{70, 5, 3, 5}, XYCase{-1, 40, 3, 4}, XYCase{0, 0, 0, 0},
                                           XYCase{67, 33, 67, 33}, XYCase{68, 34, 3, 4}, XYCase{-1, 0, 3, 0},
                                           XYCase{10, -1, 10, 4}, XYCase{INT_MIN, INT_MAX, 3, 4}));

// ---- clearing ----

class ConsoleClearLine : public ConsoleTest, public ::testing::WithParamInterface<int> {};

// Checks the grid part of the row and the pixels 477 to 511 past the grid, which must keep their
// poison. The pixel row just above and just below must keep theirs too.
TEST_P(ConsoleClearLine, ClearsTheGridPartOfTheRow) {
    const int row = GetParam();
    init(3);
    poisonVideoMemory();
    conClearLine(row);
    EXPECT_TRUE(rowCleared(row));
    EXPECT_EQ(view.countOther(477, row * 8, 35, 8, POISON), 0);
    if (row > 0) {
        EXPECT_EQ(view.countOther(0, row * 8 - 1, 512, 1, POISON), 0);
    }
    if (row < 33) {
        EXPECT_EQ(view.countOther(0, row * 8 + 8, 512, 1, POISON), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleClearLine, ::testing::Values(0, 5, 33));

// Rows outside 0 to 33 are ignored. With the background off or line clearing off, a valid row is
// not cleared either.
TEST_F(ConsoleTest, ClearLineOutsideTheGridOrWithAFlagOffDoesNothing) {
    init(3);
    poisonVideoMemory();
    std::vector<uint8_t> before = snapshotVideoMemory();
    for (int row : {-1, 34, 1000, INT_MIN}) conClearLine(row);
    conSetBackEnabled(0);
    conClearLine(3);
    conSetBackEnabled(1);
    conDisableLineClear();
    conClearLine(3);
    EXPECT_TRUE(snapshotVideoMemory() == before);
}

// The whole 512x272 buffer takes the background colour that is current at the clear, not the one
// used when the text was written.
TEST_F(ConsoleTest, ClearScreenHomesTheCursorAndFillsWithTheBackgroundColour) {
    init(3);
    conWriteString("some text\nmore");
    conSetBackColor(WHITE.color);
    conClearScreen();
    EXPECT_EQ(conGetX(), 0);
    EXPECT_EQ(conGetY(), 0);
    EXPECT_EQ(view.countOther(0, 0, 512, 272, WHITE.converted[3]), 0);
}

// ---- modes and initialisation ----

struct ModeCase {
    // Mode passed in; `mode` is the mode expected after clamping to at most 3.
    uint32_t requested;
    uint32_t mode;
};

std::ostream &operator<<(std::ostream &out, const ModeCase &c) { return out << "mode " << c.requested; }

class ConsolePixelMode : public ConsoleTest, public ::testing::WithParamInterface<ModeCase> {};

// The values in `converted` are the Conversion cases for 0x12345678, read at the clamped mode. A
// vblank comes before each read of the display, so any frame buffer change made by conSetPixelMode
// would be seen.
TEST_P(ConsolePixelMode, SetPixelModeClampsAndLeavesTheDisplayAlone) {
    init(3);
    auto &display = mirl::emu::console().display();
    display.onVblank(0);
    mirl::emu::FrameBufferSetting shown = display.current();
    poisonVideoMemory();
    conSetPixelMode(GetParam().requested);
    conFillBuffer(0x12345678);
    static constexpr uint32_t converted[4] = {0x32AF, 0x994F, 0x1357, 0x12345678};
    BufferView buffer{VRAM_UNCACHED, GetParam().mode};
    EXPECT_EQ(buffer.get(0, 0), converted[GetParam().mode]);
    EXPECT_EQ(buffer.get(511, 271), converted[GetParam().mode]);
    display.onVblank(0);
    EXPECT_EQ(display.current().pixelFormat, shown.pixelFormat);
    EXPECT_EQ(display.current().address, shown.address);
}

TEST_P(ConsolePixelMode, InitialisationClampsTheMode) {
    auto &display = mirl::emu::console().display();
    // A third argument of 1 also sets up the display, so the display's pixel format must match the
    // clamped mode.
    conInitEx(nullptr, GetParam().requested, 1);
    display.onVblank(0);
    EXPECT_EQ(display.current().pixelFormat, static_cast<int>(GetParam().mode));
    BufferView buffer{VRAM_UNCACHED, GetParam().mode};
    EXPECT_EQ(buffer.get(511, 271), MIXED.converted[GetParam().mode]);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsolePixelMode,
                         ::testing::Values(ModeCase{0, 0}, ModeCase{1, 1}, ModeCase{2, 2}, ModeCase{3, 3},
                                           ModeCase{4, 3}, ModeCase{7, 3}, ModeCase{9, 3},
                                           ModeCase{0xFFFFFFFF, 3}));

// conInit uses a 32-bit buffer at the start of video memory on a 480x272 display of width 512. It
// fills that buffer with the background colour and leaves the byte just past 0x88000 poisoned.
TEST_F(ConsoleTest, InitShowsA32BitBufferAtTheStartOfVideoMemory) {
    poisonVideoMemory();
    conSetXY(9, 9);
    conInit();
    EXPECT_EQ(conGetX(), 0);
    EXPECT_EQ(conGetY(), 0);
    auto &display = mirl::emu::console().display();
    display.onVblank(0);
    mirl::emu::FrameBufferSetting shown = display.current();
    EXPECT_EQ(shown.address, 0x44000000u);
    EXPECT_EQ(shown.bufferWidth, 512);
    EXPECT_EQ(shown.pixelFormat, 3);
    EXPECT_EQ(display.mode(), 0);
    EXPECT_EQ(display.width(), 480);
    EXPECT_EQ(display.height(), 272);
    view = BufferView{VRAM_UNCACHED, 3};
    EXPECT_EQ(view.countOther(0, 0, 512, 272, MIXED.color), 0);
    EXPECT_EQ(*reinterpret_cast<const uint32_t *>(VRAM_UNCACHED + 0x88000), POISON);

    // What is written shows on the LCD.
    EXPECT_EQ(conWrite("A", 1), 1);
    display.scanOutNow();
    std::vector<uint8_t> lcd = display.lcd();
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 7; ++j) {
            // The LCD holds 4 bytes per pixel over 480 columns; the first three are assembled into
            // an RGB value.
            const uint8_t *p = &lcd[(size_t(r) * 480 + j) * 4];
            uint32_t rgb = p[0] | p[1] << 8 | p[2] << 16;
            ASSERT_EQ(rgb, glyphBit('A', r, j) ? 0x0000FFu : 0xC08020u) << "LCD pixel (" << j << ", " << r << ")";
        }
}

// The base lies right after a 32-bit buffer at the start of video memory. Mode 1 must reach both
// the display and the drawing.
TEST_F(ConsoleTest, InitExWithABaseShowsThatBufferInTheGivenMode) {
    constexpr uintptr_t base = VRAM_UNCACHED + 0x88000;
    conSetXY(5, 5);
    conInitEx(reinterpret_cast<void *>(base), 1, 1);
    auto &display = mirl::emu::console().display();
    display.onVblank(0);
    EXPECT_EQ(display.current().address, base);
    EXPECT_EQ(display.current().pixelFormat, 1);
    EXPECT_EQ(conGetX(), 0);
    EXPECT_EQ(conGetY(), 0);
    view = BufferView{base, 1};
    EXPECT_EQ(view.countOther(0, 0, 512, 272, MIXED.converted[1]), 0);
    conWrite("A", 1);
    expectGlyph(0, 0, 'A');
}

// The second init passes 0 for display setup, so the display still shows conInit's buffer and
// format.
TEST_F(ConsoleTest, InitExWithoutSetUpLeavesTheDisplayAlone) {
    auto &display = mirl::emu::console().display();
    conInit();
    display.onVblank(0);
    conInitEx(reinterpret_cast<void *>(VRAM_UNCACHED + 0x88000), 0, 0);
    display.onVblank(0);
    EXPECT_EQ(display.current().address, 0x44000000u);
    EXPECT_EQ(display.current().pixelFormat, 3);
}

// The offset of 64 set before init is gone: the glyph lands at (0, 0). The flags stay off: no
// background is drawn and no line is cleared until background painting is turned back on.
TEST_F(ConsoleTest, InitialisationKeepsColoursAndFlagsAndResetsTheOffset) {
    conSetBackEnabled(0);
    conDisableLineClear();
    conSetOffset(64);
    init(3);
    poisonVideoMemory();
    conPutGlyph(0, 0, RED.color, 'A');
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(view.get(j, r), glyphBit('A', r, j) ? fore() : POISON);
    conSetBackEnabled(1);
    conWrite("\n", 1);
    EXPECT_EQ(view.countOther(0, 8, 512, 8, POISON), 0) << "line clearing stays off";
}

// The next glyph goes to the new base while the old buffer keeps its poison. The new buffer is not
// filled, so pixel (8, 0) past the glyph stays poisoned.
TEST_F(ConsoleTest, SetBaseMovesTheDrawingWithoutClearing) {
    init(3);
    poisonVideoMemory();
    constexpr uintptr_t other = VRAM_UNCACHED + 0x100000;
    conSetBase(reinterpret_cast<void *>(other));
    conWrite("A", 1);
    BufferView moved{other, 3};
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ(moved.get(j, r), glyphBit('A', r, j) ? fore() : back());
    EXPECT_EQ(view.get(1, 0), POISON);
    EXPECT_EQ(moved.get(8, 0), POISON);
}

}  // namespace
