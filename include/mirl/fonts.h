/* Text in TrueType and OpenType fonts, rasterised by FreeType: measured,
 * drawn into images and the drawn frame buffer in software, and drawn by the
 * graphics engine from a glyph atlas in video memory.
 *
 * Text is UTF-8. A byte sequence that is not UTF-8 is drawn as the
 * replacement character U+FFFD (the font's missing-glyph box when it has
 * none), one for each byte that cannot start or continue a character; a
 * character the font lacks is drawn as its missing-glyph box. '\n' starts
 * a new line; other control characters take no room.
 *
 * Memory: FreeType's allocations come from the module's heap. A font read
 * from the card keeps its file open (one of the 64 card files, without a
 * stream buffer) and reads glyphs as it needs them: DejaVu Sans (757 KB)
 * loaded from the card and drawn at 16 pixels holds about 78 KiB of the
 * heap (76 KiB of it FreeType's: the tables it keeps, the hinting
 * program's state, the glyph slot), plus, for a moment, the glyph being
 * rasterised (up to some 80 KiB for a 256-pixel glyph). Start such a module
 * with rtHeapSetSize when it also needs the heap for images. A failure for want of memory is a null or a glyph not
 * drawn, with FreeType's message on the standard error stream, never a
 * crash. */
#ifndef MIRL_FONTS_H
#define MIRL_FONTS_H

#include <stddef.h>

#include <mirl/graphics.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Font Font;

/* A font file on the card (a console path), or in memory, which must stay
 * as it is until fontFree. The first face of a collection is used. Null,
 * with the reason on the standard error stream (FreeType's message for a
 * file it cannot read), for a missing, truncated or damaged file, for a web
 * font (WOFF, WOFF2) and when the heap has no room; nothing is held then.
 * A font starts at 16 pixels, aligned left, unwrapped, placed by the top of
 * its first line. */
Font *fontLoad(const char *path);
Font *fontLoadMemory(const void *data, size_t size);
/* Frees the font, and its file; null is ignored. The glyph atlas of the
 * engine's text goes back to video memory with the last font. */
void fontFree(Font *font);

/* The size in pixels (the em square), 1 to 256; returns 1, or 0 with a line
 * on the standard error stream for another size or a font that cannot take
 * it (the size stays as it was). */
int fontSetSize(Font *font, int pixelHeight);

/* How text is placed from (x, y), for every later measure and draw of the
 * font. */
enum { FONT_ALIGN_LEFT = 0, FONT_ALIGN_CENTER = 1, FONT_ALIGN_RIGHT = 2 };
enum { FONT_ORIGIN_TOP = 0, FONT_ORIGIN_BASELINE = 1 };
/* align: each line's left end, centre or right end at x (with wrapWidth,
 * within the box from x to x + wrapWidth); wrapWidth: more than 0 breaks
 * lines between words so that they fit that many pixels (a word longer than
 * the box stands alone on its line), 0 breaks only at '\n'; origin: y is the
 * top of the first line (its ascent above the baseline) or its baseline.
 * Lines are the font's line height apart. Unknown values leave the layout
 * as it was and return 0; otherwise 1. */
int fontSetLayout(Font *font, int align, int wrapWidth, int origin);

/* The size of the text as the layout places it: the widest line's advance
 * and the height of its lines (line height times lines). Returns 1, or 0
 * (and 0 x 0) for a null font or text. Kerning is the font's kern table. */
int fontMeasure(Font *font, const char *text, int *width, int *height);

/* Anti-aliased text in software, each glyph's coverage blended as
 * imageDrawMask blends a mask (the colour's alpha scales the coverage, so
 * that opaque text is exactly imageDrawMask's), clipped to the picture (or
 * 480 x 272). They work with the accelerated layer started or not. */
void fontDrawText(Font *font, int x, int y, const char *text, Color color, Image *image);
void fontDrawTextScreen(Font *font, int x, int y, const char *text, Color color);

/* Text drawn by the engine, standalone or in the open frame, with the
 * layer's tint (times the colour), blend mode, clip and target. Each glyph
 * is rasterised once into a 512 x 512 atlas of 4-bit coverage (16 levels;
 * 128 KiB of video memory, taken at the first such draw and given back with
 * the last font) and drawn as a sprite. A full atlas is emptied and filled
 * again: the glyphs already in the list are drawn first. */
void gfxDrawText(Font *font, int x, int y, const char *text, Color color);
void gfxFrameDrawText(Font *font, int x, int y, const char *text, Color color);

#ifdef __cplusplus
}
#endif

#endif
