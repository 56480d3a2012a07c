// The 8x8 font: the telling glyphs byte for byte and the layout rules that
// can be checked by machine.
#include <gtest/gtest.h>
#include <mirl/console.h>

#include <array>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

namespace {

using Glyph = std::array<unsigned char, 8>;

Glyph glyph(int code) {
    Glyph g;
    std::memcpy(g.data(), &FONT_8X8[code * 8], 8);
    return g;
}

bool blank(int code) { return glyph(code) == Glyph{}; }

struct Telling {
    int code;
    Glyph bytes;
};

std::ostream &operator<<(std::ostream &out, const Telling &t) { return out << "glyph " << t.code; }

class FontTelling : public ::testing::TestWithParam<Telling> {};

TEST_P(FontTelling, MatchesByteForByte) { EXPECT_EQ(glyph(GetParam().code), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Glyphs, FontTelling,
    ::testing::Values(Telling{32, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
                      Telling{48, {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70, 0x00}},
                      Telling{65, {0x20, 0x50, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x00}},
                      Telling{97, {0x00, 0x00, 0x70, 0x08, 0x78, 0x88, 0x78, 0x00}},
                      Telling{219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      Telling{254, {0x00, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x00}},
                      // the half blocks of the code page
                      Telling{220, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
                      Telling{221, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
                      Telling{222, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
                      Telling{223, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}}));

TEST(Font, PrintableAsciiKeepsToTheFiveLeftmostColumns) {
    for (int code = 32; code <= 126; ++code)
        for (int row = 0; row < 8; ++row)
            EXPECT_EQ(FONT_8X8[code * 8 + row] & 0x07, 0) << "'" << char(code) << "' row " << row;
}

TEST(Font, OnlyTheDescendersReachTheBottomRow) {
    const std::string descenders = ",;gjpqy";
    for (int code = 32; code <= 126; ++code) {
        bool reaches = FONT_8X8[code * 8 + 7] != 0;
        EXPECT_EQ(reaches, descenders.find(char(code)) != std::string::npos) << "'" << char(code) << "'";
    }
}

TEST(Font, OnlyZeroSpaceAndTwoFiftyFiveAreBlank) {
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(blank(code), code == 0 || code == 32 || code == 255) << "glyph " << code;
}

TEST(Font, NoTwoDrawnGlyphsAreTheSame) {
    std::map<Glyph, int> seen;
    for (int code = 0; code < 256; ++code) {
        if (blank(code)) continue;
        auto [at, added] = seen.emplace(glyph(code), code);
        EXPECT_TRUE(added) << "glyph " << code << " repeats glyph " << at->second;
    }
}

// Letters and their accented forms share their lower part: the accented
// glyphs are built on the letter, so a slip in either shows here.
TEST(Font, DiaeresisLettersAreTheirBaseLetterBelowTheDots) {
    const std::pair<int, char> pairs[] = {{129, 'u'}, {132, 'a'}, {137, 'e'}, {148, 'o'}, {152, 'y'}};
    for (auto [accented, base] : pairs) {
        for (int row = 2; row < 8; ++row)
            EXPECT_EQ(FONT_8X8[accented * 8 + row], FONT_8X8[base * 8 + row]) << accented << " row " << row;
        EXPECT_NE(FONT_8X8[accented * 8], 0) << accented;
    }
}

TEST(Font, BoxPiecesMeetAtTheCellCentre) {
    // Vertical strokes run in pixel column 3, horizontal ones in row 3, so
    // pieces join across cells 7 pixels wide and 8 high.
    for (int code = 16; code <= 26; ++code) {
        Glyph g = glyph(code);
        for (int row = 0; row < 8; ++row) {
            if (row == 3) continue;
            EXPECT_TRUE(g[row] == 0x00 || g[row] == 0x10) << "glyph " << code << " row " << row;
        }
        EXPECT_NE(g[3] & 0x10, 0) << "glyph " << code;
    }
}

}  // namespace
