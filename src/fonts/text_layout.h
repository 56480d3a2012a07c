// Text as the layout places it: UTF-8 decoded (bad bytes become U+FFFD),
// glyphs advanced with kerning, lines broken at '\n' and, with a wrap width,
// between words, and each line's pen start for its alignment.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "fonts/font_face.h"

namespace mirl::fonts {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The next character of UTF-8 text at `at` (not at its end), moving `at`
// past it. A byte that cannot start or continue a well-formed character
// (overlong forms, surrogates, beyond U+10FFFF, cut short) gives U+FFFD
// and moves on by the bytes of the broken sequence that fit the form.
uint32_t nextCharacter(const char *&at);

// A glyph placed on a line: its index and the pen position at its origin,
// in 1/64 pixel from the line's start.
struct PlacedGlyph {
    FT_UInt index;
    long pen;
};

// One line of the laid-out text: its bytes and its advance in 1/64 pixel.
struct Line {
    const char *begin, *end;
    long advance;
};

// The metrics the layout uses, in whole pixels.
struct LineMetrics {
    int ascent, height;
};
LineMetrics lineMetrics(const Font *font);

// Calls onLine(line) for each line of the text under the font's wrap width.
void forEachLine(Font *font, const char *text, void (*onLine)(void *context, const Line &line), void *context);
// Calls onGlyph(glyph) for each glyph of a line.
void forEachGlyph(Font *font, const Line &line, void (*onGlyph)(void *context, const PlacedGlyph &glyph),
                  void *context);
// Where a line's pen starts, in whole pixels from x, for the font's alignment.
int lineStart(const Font *font, const Line &line);
// The baseline of the first line from y, in whole pixels, for the font's origin.
int firstBaseline(const Font *font);

}  // namespace mirl::fonts
