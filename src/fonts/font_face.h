// What the font files share: the Font record, FreeType's library (one for
// all fonts, on the module's heap, made with the first font and done with
// the last), the glyph loads, and FreeType's errors in words.
#pragma once

#include <mirl/fonts.h>
#include <mirl/runtime.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>

// Glyph advances the layout has asked for at the font's size, by glyph
// number modulo the table's size: a text drawn every frame loads no glyph
// for its layout once its glyphs are known.
constexpr int ADVANCE_CACHE_ENTRIES = 256;
struct CachedAdvance {
    FT_Pos advance = 0;         // 26.6 pixels
    uint32_t glyphPlusOne = 0;  // 0: empty
};

struct Font {
    FT_Face face = nullptr;
    FT_StreamRec stream{};  // a card file's: its descriptor, read with the card's services
    uint32_t serial = 0;  // tells fonts apart in the glyph atlas, never reused
    int size = 0;
    int align = FONT_ALIGN_LEFT;
    int wrapWidth = 0;
    int origin = FONT_ORIGIN_TOP;
    // Glyphs that failed to load or render: each draw tries them again, and
    // a line says so at the 1st, 2nd, 4th, 8th... failure.
    uint32_t glyphFailures = 0;
    // No glyph slot could be made anew after a failure for want of memory:
    // the font loads no more glyphs (loadGlyph).
    bool slotLost = false;
    CachedAdvance advances[ADVANCE_CACHE_ENTRIES];
};

namespace mirl::fonts {

// FreeType's message for an error code.
const char *errorText(FT_Error error);
// Says on the standard error stream that FreeType failed an operation.
void refuseForFreeType(const char *operation, FT_Error error);

// How glyphs are loaded: outlines only (no embedded bitmaps, which would
// need libpng's own allocations), hinted.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

// Loads a glyph into the face's slot (LOAD_FLAGS): FT_Load_Glyph, with the
// slot made anew after a failure for want of memory.
FT_Error loadGlyph(Font *font, FT_UInt glyph);

// Loads and renders a glyph into the face's slot as 8-bit coverage; false
// (with FreeType's message) when it cannot.
bool renderGlyph(Font *font, FT_UInt glyph);

// Called by fontFree with the last font: the glyph atlas goes back.
void releaseAtlas();

}  // namespace mirl::fonts
