// Text drawn by the engine: each glyph (of a font at a size) rasterised once
// into an atlas of 4-bit coverage in video memory, an image of the palette
// format whose 16 entries are white at 16 levels of alpha, and drawn as a
// sprite modulated by the text's colour. Glyphs are packed on shelves; a
// full atlas (or a full table of glyphs) is emptied once the engine has
// drawn the words that use it, and filled again.
#include <mirl/fonts.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstring>

#include "fonts/font_face.h"
#include "fonts/text_layout.h"
#include "graphics/accelerated_core.h"
#include "graphics/accelerated_geometry.h"
#include "graphics/accelerated_images.h"
#include "graphics/video_memory.h"
#include "runtime/refusal.h"

namespace {

using namespace mirl::fonts;
using namespace mirl::accelerated;

constexpr int ATLAS_SIDE = 512;
constexpr int PALETTE_ENTRIES = 16;
constexpr int GLYPH_SLOTS = 512;             // a power of two
constexpr int GLYPH_LIMIT = GLYPH_SLOTS * 3 / 4;  // fuller than this, the table is emptied
constexpr int GAP = 1;                       // texels between glyphs, for bilinear taps

struct GlyphEntry {
    uint32_t serial;  // 0: an empty slot
    uint32_t glyph;
    uint16_t size;
    uint16_t x, y, width, height;
    int16_t left, top;
};

struct Atlas {
    Image *image = nullptr;
    GlyphEntry *slots = nullptr;
    int glyphs = 0;
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
};
Atlas atlas;

void emptyAtlas() {
    std::memset(atlas.image->pixels, 0, static_cast<size_t>(ATLAS_SIDE) * ATLAS_SIDE / 2);
    std::memset(atlas.slots, 0, sizeof(GlyphEntry) * GLYPH_SLOTS);
    atlas.glyphs = 0;
    atlas.shelfX = atlas.shelfY = atlas.shelfHeight = 0;
}

void dropAtlas() {
    imageFree(atlas.image);
    rtFree(atlas.slots);
    atlas = Atlas{};
}

// The atlas, made at the first text draw: its record and palette and the
// glyph table on the heap, its texels in video memory.
bool atlasReady() {
    if (atlas.image) return true;
    const char *operation = "gfxDrawText";
    atlas.image = static_cast<Image *>(rtCalloc(1, sizeof(Image)));
    if (atlas.image) {
        *atlas.image = Image{ATLAS_SIDE, ATLAS_SIDE, ATLAS_SIDE, ATLAS_SIDE, nullptr, IMAGE_FORMAT_PALETTE4, nullptr};
        atlas.image->palette = static_cast<Color *>(rtMemalign(16, PALETTE_ENTRIES * sizeof(Color)));
    }
    atlas.slots = static_cast<GlyphEntry *>(rtCalloc(GLYPH_SLOTS, sizeof(GlyphEntry)));
    if (!atlas.image || !atlas.image->palette || !atlas.slots) {
        char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
        rtDescribeHeap(heapState, sizeof heapState);
        rtRefuse("%s: refused: no room for the glyph atlas's record, palette and table of %zu bytes: %s", operation,
                 sizeof(Image) + PALETTE_ENTRIES * sizeof(Color) + GLYPH_SLOTS * sizeof(GlyphEntry), heapState);
        dropAtlas();
        return false;
    }
    if (!mirl::video::placeInVideoMemory(atlas.image, "gfxDrawText (the glyph atlas)")) {
        dropAtlas();
        return false;
    }
    for (int i = 0; i < PALETTE_ENTRIES; ++i) atlas.image->palette[i] = 0x00FFFFFFu | static_cast<Color>(i * 17) << 24;
    emptyAtlas();
    return true;
}

uint32_t slotOf(uint32_t serial, uint32_t glyph, int size) {
    return ((serial * 2654435761u) ^ (glyph * 40503u) ^ static_cast<uint32_t>(size) * 97u) & (GLYPH_SLOTS - 1);
}

GlyphEntry *find(const Font *font, uint32_t glyph) {
    for (uint32_t slot = slotOf(font->serial, glyph, font->size);; slot = (slot + 1) & (GLYPH_SLOTS - 1)) {
        GlyphEntry &e = atlas.slots[slot];
        if (e.serial == 0) return nullptr;
        if (e.serial == font->serial && e.glyph == glyph && e.size == font->size) return &e;
    }
}

// A place for a width x height glyph on the shelves; false when the atlas is full.
bool pack(int width, int height, int &x, int &y) {
    if (atlas.shelfX + width > ATLAS_SIDE) {
        atlas.shelfY += atlas.shelfHeight + GAP;
        atlas.shelfX = 0;
        atlas.shelfHeight = 0;
    }
    if (atlas.shelfY + height > ATLAS_SIDE) return false;
    x = atlas.shelfX, y = atlas.shelfY;
    atlas.shelfX += width + GAP;
    atlas.shelfHeight = std::max(atlas.shelfHeight, height);
    return true;
}

// Coverage into 4-bit texels, the left texel of a byte in its low half.
void writeCoverage(const FT_Bitmap &bitmap, int x, int y) {
    auto *texels = reinterpret_cast<uint8_t *>(atlas.image->pixels);
    for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const unsigned coverage = bitmap.buffer[static_cast<size_t>(row) * bitmap.pitch + column];
            const unsigned level = (coverage * 15 + 127) / 255;
            const size_t tx = static_cast<size_t>(x) + column, ty = static_cast<size_t>(y) + row;
            uint8_t &pair = texels[(ty * ATLAS_SIDE + tx) / 2];
            pair = static_cast<uint8_t>((tx & 1) ? (pair & 0x0F) | level << 4 : (pair & 0xF0) | level);
        }
}

// Empties the atlas after the engine has drawn what the list holds so far.
void startAtlasAgain() {
    flushList();
    emptyAtlas();
    ensureRoom(1);
    geFlushTexture();
}

// The glyph's place in the atlas, rasterised now if it is not there yet;
// null when it cannot be rasterised. A glyph without pixels (a space) is
// kept too, 0 x 0, so that it is not rasterised again at every draw.
const GlyphEntry *glyphInAtlas(Font *font, uint32_t glyph) {
    if (const GlyphEntry *e = find(font, glyph)) return e;
    if (!renderGlyph(font, glyph)) return nullptr;
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    const bool empty = bitmap.width == 0 || bitmap.rows == 0 || bitmap.pitch <= 0;
    const int width = empty ? 0 : static_cast<int>(bitmap.width), height = empty ? 0 : static_cast<int>(bitmap.rows);
    if (width > ATLAS_SIDE || height > ATLAS_SIDE) return nullptr;
    int x = 0, y = 0;
    if (atlas.glyphs >= GLYPH_LIMIT || (!empty && !pack(width, height, x, y))) {
        startAtlasAgain();
        if (!empty && !pack(width, height, x, y)) return nullptr;
    }
    if (!empty) writeCoverage(bitmap, x, y);
    uint32_t index = slotOf(font->serial, glyph, font->size);
    while (atlas.slots[index].serial != 0) index = (index + 1) & (GLYPH_SLOTS - 1);
    GlyphEntry &e = atlas.slots[index];
    e = GlyphEntry{font->serial, glyph, static_cast<uint16_t>(font->size), static_cast<uint16_t>(x),
                   static_cast<uint16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                   static_cast<int16_t>(slot->bitmap_left), static_cast<int16_t>(slot->bitmap_top)};
    ++atlas.glyphs;
    return &e;
}

// The text's colour times the layer's tint, as the tint multiplies texels.
Color tinted(Color color) {
    const Color tint = drawMode().tint;
    Color out = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t c = (color >> (8 * k)) & 0xFF, t = (tint >> (8 * k)) & 0xFF;
        out |= (((t + 1) * c) >> 8) << (8 * k);
    }
    return out;
}

struct Pen {
    Font *font;
    Color color;
    int x, lineX, baseline;
};

void drawGlyph(void *context, const PlacedGlyph &glyph) {
    auto *pen = static_cast<Pen *>(context);
    const GlyphEntry *e = glyphInAtlas(pen->font, glyph.index);
    if (!e || e->width == 0) return;
    const float left = static_cast<float>(pen->lineX + glyph.pen / 64 + e->left);
    const float top = static_cast<float>(pen->baseline - e->top);
    Corner topLeft = corner(left, top, pen->color), bottomRight = corner(left + e->width, top + e->height, pen->color);
    topLeft.u = e->x, topLeft.v = e->y;
    bottomRight.u = static_cast<float>(e->x + e->width), bottomRight.v = static_cast<float>(e->y + e->height);
    emitSprite(topLeft, bottomRight, true);
}

void drawLine(void *context, const Line &line) {
    auto *pen = static_cast<Pen *>(context);
    pen->lineX = pen->x + lineStart(pen->font, line);
    forEachGlyph(pen->font, line, drawGlyph, pen);
    pen->baseline += lineMetrics(pen->font).height;
}

void drawText(Form form, Font *font, int x, int y, const char *text, Color color) {
    if (!font || !text || !gateOpen(form) || drawingArea().empty()) return;
    if (!atlasReady()) return;
    // The palette lies in cached main memory; the engine reads memory itself.
    sceKernelDcacheWritebackInvalidateAll();
    begin(form);
    ensureRoom(STATE_WORDS);
    applyState(modeState(atlas.image));
    applySurface();
    appendPalette(atlas.image);
    appendTileTexture(atlas.image, Tile{0, 0, ATLAS_SIDE, ATLAS_SIDE}, false);
    Pen pen{font, tinted(color), x, x, y + firstBaseline(font)};
    forEachLine(font, text, drawLine, &pen);
    end(form);
}

}  // namespace

namespace mirl::fonts {

void releaseAtlas() {
    if (atlas.image) dropAtlas();
}

}  // namespace mirl::fonts

extern "C" void gfxDrawText(Font *font, int x, int y, const char *text, Color color) {
    if (refusedInFrame("gfxDrawText", "gfxFrameDrawText")) return;
    drawText(Form::Standalone, font, x, y, text, color);
}

extern "C" void gfxFrameDrawText(Font *font, int x, int y, const char *text, Color color) {
    drawText(Form::Frame, font, x, y, text, color);
}
