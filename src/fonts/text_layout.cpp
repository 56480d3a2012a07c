// The layout of text: UTF-8, glyph advances with kerning, line breaks.
#include "fonts/text_layout.h"

#include <algorithm>

namespace mirl::fonts {
namespace {

constexpr long ONE_PIXEL = 64;

long roundToPixel(long position) { return (position + ONE_PIXEL / 2) / ONE_PIXEL; }

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The glyph for a character: the font's, or U+FFFD's, or its missing-glyph box.
FT_UInt glyphOf(Font *font, uint32_t character) {
    FT_UInt glyph = FT_Get_Char_Index(font->face, character);
    if (glyph == 0 && character == REPLACEMENT_CHARACTER) return 0;
    return glyph;
}

// Characters that take no room: controls other than '\n'.
bool takesNoRoom(uint32_t character) { return character < 0x20 || character == 0x7F; }

long advanceOf(Font *font, FT_UInt glyph) {
    CachedAdvance &cached = font->advances[glyph % ADVANCE_CACHE_ENTRIES];
    if (cached.glyphPlusOne == glyph + 1) return cached.advance;
    // A glyph that fails to load (the heap may be short for a moment) takes
    // no room, and is tried again next time.
    if (loadGlyph(font, glyph) != 0) return 0;
    cached = {font->face->glyph->advance.x, glyph + 1};
    return cached.advance;
}

long kerning(Font *font, FT_UInt left, FT_UInt right) {
    if (left == 0 || !FT_HAS_KERNING(font->face)) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(font->face, left, right, FT_KERNING_DEFAULT, &delta) != 0) return 0;
    return delta.x;
}

// Walks the glyphs of [begin, end) of the text, calling f(glyph, penBefore,
// penAfter, character, at, drawn) until it returns false.
template <class F>
void walk(Font *font, const char *begin, const char *end, F f) {
    long pen = 0;
    FT_UInt previous = 0;
    for (const char *at = begin; at < end;) {
        const char *start = at;
        const uint32_t character = nextCharacter(at);
        if (takesNoRoom(character)) {
            if (!f(0u, pen, pen, character, start, false)) return;
            continue;
        }
        const FT_UInt glyph = glyphOf(font, character);
        pen += kerning(font, previous, glyph);
        const long before = pen;
        pen += advanceOf(font, glyph);
        previous = glyph;
        if (!f(glyph, before, pen, character, start, true)) return;
    }
}

}  // namespace

uint32_t nextCharacter(const char *&at) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(at);
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length;
    uint32_t character;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range for well-formed text
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, character = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, character = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char byte = bytes[i];
        const bool fits = i == 1 ? (byte >= low && byte <= high) : continuation(byte);
        if (!fits) {
            at += i;  // the broken sequence up to here is one replacement
            return REPLACEMENT_CHARACTER;
        }
        character = character << 6 | (byte & 0x3F);
    }
    at += length;
    return character;
}

// A damaged or hostile font may give a negative or enormous line height
// (its metrics are the font's own numbers): lines are laid out with a
// height of 0 to MAX_LINE_PIXELS, so a measure is never negative and never
// overflows.
constexpr long MAX_LINE_PIXELS = 65535;

LineMetrics lineMetrics(const Font *font) {
    const FT_Size_Metrics &m = font->face->size->metrics;
    const long ascent = std::clamp(roundToPixel(m.ascender), -MAX_LINE_PIXELS, MAX_LINE_PIXELS);
    const long height = std::clamp(roundToPixel(m.height), 0L, MAX_LINE_PIXELS);
    return LineMetrics{static_cast<int>(ascent), static_cast<int>(height)};
}

void forEachLine(Font *font, const char *text, void (*onLine)(void *context, const Line &line), void *context) {
    const long limit = static_cast<long>(font->wrapWidth) * ONE_PIXEL;
    const char *lineBegin = text;
    for (;;) {
        const char *hardEnd = lineBegin;
        while (*hardEnd && *hardEnd != '\n') ++hardEnd;
        // Within [lineBegin, hardEnd): break between words when the pen passes the wrap width.
        const char *begin = lineBegin;
        while (true) {
            const char *breakAt = nullptr, *resumeAt = nullptr;
            long breakAdvance = 0, advance = 0;
            const char *cut = nullptr, *cutResume = nullptr;
            long cutAdvance = 0;
            bool inSpace = false;
            walk(font, begin, hardEnd, [&](FT_UInt, long before, long after, uint32_t character, const char *at,
                                           bool) {
                const char *next = at;
                nextCharacter(next);
                if (character == ' ') {
                    if (!inSpace) breakAt = at, breakAdvance = before;
                    resumeAt = next;
                    inSpace = true;
                    return true;
                }
                inSpace = false;
                if (limit > 0 && after > limit && breakAt && breakAt != begin) {
                    cut = breakAt, cutResume = resumeAt, cutAdvance = breakAdvance;
                    return false;
                }
                advance = after;
                return true;
            });
            if (!cut) {
                onLine(context, Line{begin, hardEnd, advance});
                break;
            }
            onLine(context, Line{begin, cut, cutAdvance});
            begin = cutResume;
        }
        if (!*hardEnd) return;
        lineBegin = hardEnd + 1;
    }
}

void forEachGlyph(Font *font, const Line &line, void (*onGlyph)(void *context, const PlacedGlyph &glyph),
                  void *context) {
    walk(font, line.begin, line.end, [&](FT_UInt glyph, long before, long, uint32_t, const char *, bool drawn) {
        if (drawn) onGlyph(context, PlacedGlyph{glyph, before});
        return true;
    });
}

int lineStart(const Font *font, const Line &line) {
    const long width = roundToPixel(line.advance);
    const long box = font->wrapWidth;
    switch (font->align) {
    case FONT_ALIGN_CENTER: return static_cast<int>(box > 0 ? (box - width) / 2 : -width / 2);
    case FONT_ALIGN_RIGHT: return static_cast<int>(box > 0 ? box - width : -width);
    default: return 0;
    }
}

int firstBaseline(const Font *font) { return font->origin == FONT_ORIGIN_BASELINE ? 0 : lineMetrics(font).ascent; }

}  // namespace mirl::fonts

using namespace mirl::fonts;

extern "C" int fontMeasure(Font *font, const char *text, int *width, int *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!font || !text) return 0;
    struct Extent {
        long widest = 0;
        int lines = 0;
    } extent;
    forEachLine(
        font, text,
        [](void *context, const Line &line) {
            auto *e = static_cast<Extent *>(context);
            e->widest = std::max(e->widest, line.advance);
            ++e->lines;
        },
        &extent);
    if (width) *width = static_cast<int>(roundToPixel(extent.widest));
    if (height) *height = extent.lines * lineMetrics(font).height;
    return 1;
}
