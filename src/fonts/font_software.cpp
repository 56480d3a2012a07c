// Text drawn in software: each glyph rendered by FreeType as 8-bit coverage
// and blended as imageDrawMask blends a mask, clipped to the picture.
#include <mirl/fonts.h>
#include <mirl/graphics.h>

#include "fonts/font_face.h"
#include "fonts/text_layout.h"
#include "graphics/image_formats.h"
#include "runtime/refusal.h"

namespace {

using namespace mirl::fonts;

// What the line and glyph callbacks share. drawText sets the pen start and baseline, and drawLine
// moves the baseline down one line height after each line.
struct Target {
    Font *font;
    Color color;
    Color *pixels;
    int clipWidth, clipHeight, stride;
    int x, baseline;  // the line's pen start and baseline
};

// The pen is in 64ths of a pixel, so pen 640 puts the glyph 10 pixels past the line's start.
// bitmap_left and bitmap_top then offset the bitmap from that pen and from the baseline.
void drawGlyph(void *context, const PlacedGlyph &glyph) {
    auto *t = static_cast<Target *>(context);
    if (!renderGlyph(t->font, glyph.index)) return;
    const FT_GlyphSlot slot = t->font->face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    // A glyph without pixels, such as a space, draws nothing; a bitmap stored bottom-up (pitch not
    // positive) is skipped too.
    if (bitmap.rows == 0 || bitmap.width == 0 || bitmap.pitch <= 0) return;
    // The colour's alpha scales the coverage, as the engine's text fades
    // with it; opaque text blends exactly as imageDrawMask.
    const unsigned alpha = t->color >> 24;
    if (alpha != 255)
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // The slot's buffer is scaled in place, so the result is rounded: coverage 200 at
                // alpha 128 gives (25600 + 127) / 255 = 100.
                unsigned char &coverage = bitmap.buffer[static_cast<size_t>(row) * bitmap.pitch + column];
                coverage = static_cast<unsigned char>((coverage * alpha + 127) / 255);
            }
    const CoverageMask mask{static_cast<int>(bitmap.rows), static_cast<int>(bitmap.width), bitmap.pitch,
                            bitmap.buffer};
    imageDrawMaskOnBuffer(&mask, t->x + static_cast<int>(glyph.pen / 64) + slot->bitmap_left,
                          t->baseline - slot->bitmap_top, t->color, t->pixels, t->clipWidth, t->clipHeight, t->stride);
}

// Alignment moves only this line's start; x is put back so that the next line aligns from the same
// left edge.
void drawLine(void *context, const Line &line) {
    auto *t = static_cast<Target *>(context);
    const int lineX = t->x;
    t->x = lineX + lineStart(t->font, line);
    forEachGlyph(t->font, line, drawGlyph, t);
    t->x = lineX;
    t->baseline += lineMetrics(t->font).height;
}

void drawText(Font *font, int x, int y, const char *text, Target target) {
    target.x = x;
    target.baseline = y + firstBaseline(font);
    forEachLine(font, text, drawLine, &target);
}

}  // namespace

extern "C" void fontDrawText(Font *font, int x, int y, const char *text, Color color, Image *image) {
    if (!font || !text || !image || !image->pixels) return;
    if (mirl::formats::compact(image->format)) {
        rtRefuse("fontDrawText refused: the image's texels are %s; software drawing draws into 32-bit images",
                 mirl::formats::name(image->format));
        return;
    }
    // The stride is the texture's width in texels, which can exceed the image's width; the clip is
    // the image's width and height.
    drawText(font, x, y, text, Target{font, color, image->pixels, image->width, image->height, image->textureWidth, 0, 0});
}

extern "C" void fontDrawTextScreen(Font *font, int x, int y, const char *text, Color color) {
    if (!font || !text) return;
    drawText(font, x, y, text, Target{font, color, screenDrawBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE, 0, 0});
}
