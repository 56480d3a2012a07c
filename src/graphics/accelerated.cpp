// Accelerated drawing through the graphics engine: start-up, the frame list,
// clears, the buffer swap, images drawn 1:1 as textured sprites and copied
// by block transfer; and what every accelerated draw shares: the list
// buffer and its room, the engine state the layer left, the drawing target,
// the clip rectangle and the draw mode. Every list is an immediate list
// written from the start of one static buffer, so each is finished and
// waited for before the next.
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ge/words.h"
#include "graphics/accelerated_core.h"
#include "graphics/accelerated_geometry.h"
#include "graphics/accelerated_images.h"
#include "graphics/image_formats.h"
#include "graphics/video_memory.h"
#include "runtime/refusal.h"

namespace mirl::accelerated {
namespace {

using namespace mirl::words;
using mirl::ge::emit;
using mirl::ge::emitBuffer;
using mirl::ge::emitTo;

constexpr size_t LIST_BUFFER_WORDS = 262144;  // 1 MiB
// Finish and end: what closing a list appends.
constexpr size_t CLOSING_WORDS = 2;
// A sprite: the reservation's two header words, its vertices, and the
// vertex type, address base, vertex address and draw words.
constexpr size_t SPRITE_WORDS = 2 + (2 * sizeof(GeSpriteVertex) + 3) / 4 + 4;
// A narrow image's padded copy leaves room for one textured quad after it.
static_assert(SPRITE_WORDS <= MAX_TEXTURED_QUAD_WORDS);
constexpr size_t TRANSFER_WORDS = 8;
// A clear: reservation header and two vertices, clear mode on, the draw words, clear mode off.
constexpr size_t CLEAR_WORDS = 2 + (2 * sizeof(GeClearVertex)) / 4 + 1 + 4 + 1;
// Transfer positions and sizes are 10-bit fields.
constexpr int TRANSFER_FIELD_LIMIT = 1024;
// Rebased transfers start on a 16-byte boundary: four 32-bit pixels.
constexpr int TRANSFER_ALIGNMENT_PIXELS = 4;

// The engine set-up of start-up: frame buffer 1 drawn, frame buffer 0 shown,
// the depth buffer behind them, a 4096x4096 virtual screen centred on the LCD.
constexpr uint32_t DRAW_BUFFER_OFFSET = FRAME_BYTES;
constexpr uint32_t DISPLAY_BUFFER_OFFSET = 0;
constexpr uint32_t DEPTH_BUFFER_OFFSET = 2 * FRAME_BYTES;
constexpr int VIRTUAL_CENTRE = 2048;
constexpr int DEPTH_NEAR = 50000;
constexpr int DEPTH_FAR = 10000;
constexpr uint32_t MATERIAL_WHITE = 0xFFFFFFFF;

constexpr uint32_t blendWord(int equation, int source, int destination) {
    return BlendWord{}
        .source(static_cast<BlendFactor>(source))
        .destination(static_cast<BlendFactor>(destination))
        .equation(static_cast<BlendEquation>(equation))
        .word;
}
constexpr uint32_t FIXED_WHITE = 0xFFFFFF;

constexpr uint32_t WRAP_CLAMP_BOTH = TextureWrapWord{}.clampU(true).clampV(true).word;

// The words of a full resync: the switches and registers gfxStartup leaves
// off or at 0 (stencil test, colour test, logic operation, dithering, line
// smoothing, the colour and alpha write masks, the depth mask, clear mode)
// and the draw buffer format, depth buffer, depth and alpha test functions
// and shading it sets; then every register of DrawState and the surface.
constexpr size_t RESYNC_WORDS = 5 + 2 + 1 + 1 + 1 + 2 + 1 + 1 + 1 + STATE_WORDS;

// Under the address sanitizer (clang), without the quarter of its size in
// guard bytes that a global of 1 MiB gets: the image must fit console user
// memory. Writes past its end are refused by the list's own bounds.
#if defined(__clang__)
#define MIRL_NO_GUARD_BYTES __attribute__((no_sanitize("address")))
#else
#define MIRL_NO_GUARD_BYTES
#endif
alignas(16) uint32_t gfxListBuffer[LIST_BUFFER_WORDS] MIRL_NO_GUARD_BYTES;
int listOpen = 0;

DrawMode mode;
bool clipSet = false;
Area clip;
Image *drawTarget = nullptr;

// What the engine was left with, as far as the layer's draws depend on it.
DrawState engine;
uint32_t engineDrawBuffer = 0;
int engineDrawWidth = 0;
Area engineRegion, engineScissor;

// The copy above holds only while nobody else writes to the engine. The
// immediate list's cursor after the layer's last word tells: every word the
// module emits (geEmit, a ge* operation, a reservation, its own immediate
// list) moves it, so any other cursor at the layer's next word means the
// engine may hold anything. Lists the module submits itself say nothing
// here; gfxResyncState marks the copy stale for them.
const uint32_t *layerEnd = nullptr;
bool engineStale = false;

// Every field differs from what any draw wants: applyState from it emits them all.
constexpr DrawState UNKNOWN_STATE = {false, false, false, false, false, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, true, -1};
constexpr uint32_t UNKNOWN_BUFFER = ~0u;
constexpr Area UNKNOWN_AREA = {-1, -1, -1, -1};

Area screenArea() { return Area{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}; }

Area intersect(const Area &a, const Area &b) {
    return Area{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool operator!=(const Area &a, const Area &b) { return a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1; }

uint32_t videoOffset(const Image *image) { return video::placementOf(image->pixels).offset; }

uint32_t screenDrawOffset() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(screenDrawBuffer()) -
                                 reinterpret_cast<uintptr_t>(frameBufferBase));
}

void openList() {
    geListBegin(GE_LIST_IMMEDIATE, gfxListBuffer);
    // Every immediate list re-sends the screen's draw buffer.
    engineDrawBuffer = geFrame.drawBuffer;
    engineDrawWidth = geFrame.frameWidth;
}

void finishList() {
    geListEnd();
    geSync(GE_SYNC_DRAW, 0);
}

const uint32_t *immediateCursor() { return geContexts[GE_LIST_IMMEDIATE].listCursor; }

// Before the layer's first word of an operation: did anyone else write since its last one?
void noticeOtherWriters() {
    if (immediateCursor() != layerEnd) engineStale = true;
}

// After the layer's last word of an operation.
void markLayerEnd() { layerEnd = immediateCursor(); }

// Sets every register the layer's draws depend on, whatever the engine
// holds: to what gfxStartup left, then the target's surface.
void resyncEngine() {
    ensureRoom(RESYNC_WORDS);
    for (int state : {GE_STATE_STENCIL_TEST, GE_STATE_COLOR_TEST, GE_STATE_COLOR_LOGIC_OP, GE_STATE_DITHER,
                      GE_STATE_LINE_SMOOTH})
        geDisableState(state);
    geSetWriteMask(0);
    geSetDepthMask(0);
    emit<Command::CLEAR_MODE>(ClearModeWord{});
    emit<Command::DRAW_BUFFER_FORMAT>(DrawFormatWord{}.format(PixelFormat::Rgba8888));
    // The depth buffer the screen's clears and 1:1 images use; geFrame keeps
    // what the module set.
    emitBuffer<Command::DEPTH_BUFFER, Command::DEPTH_BUFFER_WIDTH>(DEPTH_BUFFER_OFFSET, FRAME_STRIDE);
    geSetDepthTest(GE_TEST_GREATER_OR_EQUAL);
    geSetAlphaTest(GE_TEST_GREATER, 0, 0xFF);
    geSetShading(GE_SHADING_SMOOTH);
    engine = UNKNOWN_STATE;
    applyState(startupState());
    engineDrawBuffer = UNKNOWN_BUFFER;
    engineRegion = engineScissor = UNKNOWN_AREA;
    applySurface();
    engineStale = false;
}

// A rectangle of the image block and where it lands on the target, clipped
// so that neither side is left: the source to the image's pixel block, the
// destination to the drawing area. Out-of-range coordinates would otherwise
// spill through the engine's 10-bit position fields and 16-bit vertex
// coordinates into other rows, the other frame buffer or the depth buffer.
// Empty when nothing remains.
struct Blit {
    int sx, sy, width, height, dx, dy;
};

bool clipBlit(int sx, int sy, int width, int height, const Image *image, int dx, int dy, Blit &blit) {
    Area area = drawingArea();
    // In 64 bits: sums of caller coordinates may not fit an int.
    int64_t x = sx, y = sy, w = width, h = height, tx = dx, ty = dy;
    int64_t cutX = std::max<int64_t>({0, -x, area.x0 - tx});
    int64_t cutY = std::max<int64_t>({0, -y, area.y0 - ty});
    x += cutX, tx += cutX, w -= cutX;
    y += cutY, ty += cutY, h -= cutY;
    w = std::min<int64_t>({w, image->textureWidth - x, area.x1 - tx});
    h = std::min<int64_t>({h, image->textureHeight - y, area.y1 - ty});
    if (w <= 0 || h <= 0) return false;
    blit = Blit{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                static_cast<int>(h), static_cast<int>(tx), static_cast<int>(ty)};
    return true;
}

bool defaultImageMode() {
    return mode.blendMode == GFX_BLEND_ALPHA && mode.tint == 0xFFFFFFFF && mode.flip == GFX_FLIP_NONE;
}

// The sprites of one tile, in strips of IMAGE_STRIP_WIDTH; u and v are
// counted from the tile's corner.
void appendTileStrips(const Blit &blit, const Tile &tile) {
    for (int i = 0; i < blit.width; i += IMAGE_STRIP_WIDTH) {
        ensureRoom(SPRITE_WORDS);
        int w = std::min(blit.width - i, int{IMAGE_STRIP_WIDTH});
        auto *vertices = static_cast<GeSpriteVertex *>(geListReserve(2 * sizeof(GeSpriteVertex)));
        vertices[0] = GeSpriteVertex{static_cast<uint16_t>(blit.sx - tile.x + i), static_cast<uint16_t>(blit.sy - tile.y),
                                     static_cast<int16_t>(blit.dx + i), static_cast<int16_t>(blit.dy), 0};
        vertices[1] = GeSpriteVertex{static_cast<uint16_t>(blit.sx - tile.x + i + w),
                                     static_cast<uint16_t>(blit.sy - tile.y + blit.height),
                                     static_cast<int16_t>(blit.dx + i + w), static_cast<int16_t>(blit.dy + blit.height), 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_SPRITE, 2, nullptr, vertices);
    }
}

// The 1:1 image draw: the texture words and the sprites of each tile; the
// list is open. An image of one tile keeps its texture words even when
// nothing of it is left to draw.
void appendImageSprites(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    DrawState state = startupState();
    setImageTexture(state, image);
    state.depthTest = drawTarget == nullptr;
    ensureRoom(STATE_WORDS);
    applyState(state);
    applySurface();
    appendPalette(image);
    Blit blit;
    bool visible = clipBlit(sx, sy, width, height, image, dx, dy, blit);
    if (singleTile(image)) {
        Tile tile = tileAt(image, 0, 0);
        appendTileTexture(image, tile, true);
        if (visible) appendTileStrips(blit, tile);
        return;
    }
    if (!visible) return;
    forEachTile(image, blit.sx, blit.sy, blit.width, blit.height, [&](const Tile &tile) {
        int x0 = std::max(blit.sx, tile.x), y0 = std::max(blit.sy, tile.y);
        int x1 = std::min(blit.sx + blit.width, tile.x + tile.width);
        int y1 = std::min(blit.sy + blit.height, tile.y + tile.height);
        appendTileTexture(image, tile, true);
        appendTileStrips(Blit{x0, y0, x1 - x0, y1 - y0, blit.dx + x0 - blit.sx, blit.dy + y0 - blit.sy}, tile);
    });
}

// One side of a transfer: a buffer, its row width and a position in it.
// Positions that would not fit the 10-bit fields (an image block wider or
// taller than 1024) are moved into the address: the buffer starts at the
// rectangle's row, on the 16-byte boundary at or before its column.
struct TransferSide {
    const Color *buffer;
    int x, y;
};

TransferSide transferSide(const Color *buffer, int stride, int x, int y, int width, int height) {
    if (x + width <= TRANSFER_FIELD_LIMIT && y + height <= TRANSFER_FIELD_LIMIT) return {buffer, x, y};
    int column = x - x % TRANSFER_ALIGNMENT_PIXELS;
    return {buffer + static_cast<ptrdiff_t>(y) * stride + column, x - column, 0};
}

void appendImageCopy(const Blit &blit, const Image *image) {
    TransferSide source = transferSide(image->pixels, image->textureWidth, blit.sx, blit.sy, blit.width, blit.height);
    TransferSide destination = transferSide(targetPixels(), targetStride(), blit.dx, blit.dy, blit.width, blit.height);
    ensureRoom(TRANSFER_WORDS);
    geCopyRect(GE_PIXEL_8888, source.x, source.y, blit.width, blit.height, image->textureWidth, source.buffer,
               destination.x, destination.y, targetStride(), const_cast<Color *>(destination.buffer));
}

bool copyable(const Image *image, const char *operation) {
    if (image && image->pixels && formats::compact(image->format)) {
        rtRefuse("%s refused: the image's texels are %s and a copy moves 32-bit pixels bit for bit; gfxDrawImage "
                 "draws it",
                 operation, formats::name(image->format));
        return false;
    }
    // A swizzled block is not in rows: a transfer would scramble it.
    return image && image->pixels && image != drawTarget && !video::placementOf(image->pixels).swizzled;
}

// The clear of a frame: colour, stencil and depth, depth to 0. The colour's
// alpha gives way to the clear stencil, 0, and the stencil is the pixels'
// alpha byte: every cleared pixel gets alpha 0, whatever drawing left there.
void appendScreenClear(Color color) {
    ensureRoom(CLEAR_WORDS + STATE_WORDS);
    applySurface();
    geSetClearColor(color);
    geSetClearStencil(0);
    geSetClearDepth(0);
    geClear(GE_CLEAR_COLOR | GE_CLEAR_STENCIL | GE_CLEAR_DEPTH);
}

// The clear of an image target: its colour and its alpha, which drawing
// keeps, and no depth (the depth buffer is the screen's).
void appendTargetClear(Color color) {
    ensureRoom(CLEAR_WORDS + STATE_WORDS);
    applySurface();
    auto *vertices = static_cast<GeClearVertex *>(geListReserve(2 * sizeof(GeClearVertex)));
    vertices[0] = GeClearVertex{color, 0, 0, 0, 0};
    vertices[1] = GeClearVertex{color, static_cast<int16_t>(drawTarget->width), static_cast<int16_t>(drawTarget->height),
                                0, 0};
    emit<Command::CLEAR_MODE>(ClearModeWord{}.enable(true).colour(true).stencil(true));
    geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_CLEAR, 2, nullptr, vertices);
    emit<Command::CLEAR_MODE>(ClearModeWord{});
}

void appendClear(Color color) {
    if (drawingArea().empty()) return;
    if (drawTarget)
        appendTargetClear(color);
    else
        appendScreenClear(color);
}

void toggle(int opcode, bool on) { emitTo(static_cast<Command>(opcode), 0, EnableWord{}.enable(on)); }

}  // namespace

DrawState startupState() {
    DrawState state;
    state.blend = blendWord(GE_BLEND_ADD, GE_BLEND_SOURCE_ALPHA, GE_BLEND_ONE_MINUS_SOURCE_ALPHA);
    state.textureFunction = TextureFunctionWord{}.function(TextureFunction::Replace).alpha(true).word;
    state.filter = TextureFilterWord{}.minify(TextureFilter::Nearest).magnify(TextureFilter::Nearest).word;
    return state;
}

void setImageTexture(DrawState &state, const Image *image) {
    state.swizzled = video::placementOf(image->pixels).swizzled;
    state.textureFormat = formats::engineFormat(image->format);
}

void appendPalette(const Image *image) {
    if (!formats::paletted(image->format) || !image->palette) return;
    constexpr int PALETTE_WORDS = 4;
    constexpr int LOAD_BLOCK_BYTES = 32;  // a load counts 32-byte blocks
    ensureRoom(PALETTE_WORDS);
    geSetClutMode(GE_PIXEL_8888, 0, 0xFF, 0);
    geLoadClut(formats::paletteEntries(image->format) * static_cast<int>(sizeof(Color)) / LOAD_BLOCK_BYTES,
               image->palette);
}

DrawState modeState(const Image *image) {
    const bool textured = image != nullptr;
    DrawState state = startupState();
    state.texturing = textured;
    state.depthTest = false;
    state.culling = false;
    if (textured) {
        setImageTexture(state, image);
    } else {
        state.swizzled = engine.swizzled;
        state.textureFormat = engine.textureFormat;
    }
    // Modulate by the tint: with white it gives the texel itself.
    state.textureFunction = TextureFunctionWord{}.function(TextureFunction::Modulate).alpha(true).word;
    TextureFilter filter = mode.filter == GFX_FILTER_BILINEAR ? TextureFilter::Linear : TextureFilter::Nearest;
    state.filter = TextureFilterWord{}.minify(filter).magnify(filter).word;
    // Taps past a tile's edge repeat the edge rather than wrap to the far side.
    state.wrap = WRAP_CLAMP_BOTH;
    switch (mode.blendMode) {
    case GFX_BLEND_ADD:
        state.blend = blendWord(GE_BLEND_ADD, GE_BLEND_SOURCE_ALPHA, GE_BLEND_FIXED);
        state.fixedB = FIXED_WHITE;
        break;
    case GFX_BLEND_MULTIPLY:
        state.blend = blendWord(GE_BLEND_ADD, GE_BLEND_OTHER_COLOR, GE_BLEND_FIXED);
        break;
    case GFX_BLEND_SUBTRACT:
        state.blend = blendWord(GE_BLEND_REVERSE_SUBTRACT, GE_BLEND_SOURCE_ALPHA, GE_BLEND_FIXED);
        state.fixedB = FIXED_WHITE;
        break;
    case GFX_BLEND_OPAQUE:
        state.blending = false;
        state.alphaTest = false;
        break;
    default:
        break;
    }
    return state;
}

const DrawMode &drawMode() { return mode; }

void applyState(const DrawState &want) {
    if (want.texturing != engine.texturing) toggle(GE_CMD_TEXTURE_MAPPING, want.texturing);
    if (want.blending != engine.blending) toggle(GE_CMD_BLENDING, want.blending);
    if (want.alphaTest != engine.alphaTest) toggle(GE_CMD_ALPHA_TEST_ENABLE, want.alphaTest);
    if (want.depthTest != engine.depthTest) toggle(GE_CMD_DEPTH_TEST_ENABLE, want.depthTest);
    if (want.culling != engine.culling) toggle(GE_CMD_FACE_CULLING, want.culling);
    // What does not take part in the draw is left as it is.
    DrawState kept = want;
    if (want.blending) {
        if (want.blend != engine.blend || want.fixedA != engine.fixedA || want.fixedB != engine.fixedB) {
            const BlendWord blend{want.blend};
            geSetBlend(static_cast<int>(blend.equation()), static_cast<int>(blend.source()),
                       static_cast<int>(blend.destination()), want.fixedA, want.fixedB);
        }
    } else {
        kept.blend = engine.blend, kept.fixedA = engine.fixedA, kept.fixedB = engine.fixedB;
    }
    if (want.texturing) {
        // Without the colour doubling that geSetTextureFunction adds while the
        // module has GE_STATE_FRAGMENT_2X on.
        if (want.textureFunction != engine.textureFunction)
            emit<Command::TEXTURE_FUNCTION>(TextureFunctionWord{want.textureFunction});
        if (want.filter != engine.filter) {
            const TextureFilterWord filter{want.filter};
            geSetTextureFilter(static_cast<int>(filter.minify()), static_cast<int>(filter.magnify()));
        }
        if (want.wrap != engine.wrap) emit<Command::TEXTURE_WRAP>(TextureWrapWord{want.wrap});
        if (want.swizzled != engine.swizzled || want.textureFormat != engine.textureFormat)
            geSetTextureFormat(want.textureFormat, 0, 0, want.swizzled ? 1 : 0);
    } else {
        kept.textureFunction = engine.textureFunction, kept.filter = engine.filter, kept.wrap = engine.wrap;
        kept.swizzled = engine.swizzled;
        kept.textureFormat = engine.textureFormat;
    }
    engine = kept;
}

Area drawingArea() {
    Area area = drawTarget ? Area{0, 0, drawTarget->width, drawTarget->height} : screenArea();
    return clipSet ? intersect(area, clip) : area;
}

void applySurface() {
    // The screen is the buffer screenDrawBuffer gives, whatever geSetDrawBuffer last set.
    uint32_t buffer = drawTarget ? videoOffset(drawTarget) : screenDrawOffset();
    int width = drawTarget ? drawTarget->textureWidth : FRAME_STRIDE;
    if (buffer != engineDrawBuffer || width != engineDrawWidth) {
        emitBuffer<Command::DRAW_BUFFER, Command::DRAW_BUFFER_WIDTH>(buffer, width);
        engineDrawBuffer = buffer;
        engineDrawWidth = width;
    }
    Area region = drawTarget ? Area{0, 0, drawTarget->width, drawTarget->height} : screenArea();
    if (region != engineRegion) {
        geSetRegion(region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0);
        engineRegion = region;
    }
    Area scissor = drawingArea();
    if (!scissor.empty() && scissor != engineScissor) {
        geSetScissor(scissor.x0, scissor.y0, scissor.x1, scissor.y1);
        // geSetScissor writes its words only while the context's scissor test
        // is on (geDisableState switches it off).
        if (!geCurrentList->scissorEnabled) geEnableState(GE_STATE_SCISSOR_TEST);
        engineScissor = scissor;
    }
}

const Image *target() { return drawTarget; }

Color *targetPixels() { return drawTarget ? drawTarget->pixels : screenDrawBuffer(); }

int targetStride() { return drawTarget ? drawTarget->textureWidth : FRAME_STRIDE; }

void ensureRoom(size_t words) {
    const uint32_t *start = geCurrentList->listStart;
    size_t used = static_cast<size_t>(geCurrentList->listCursor - start);
    if (used + words + CLOSING_WORDS <= LIST_BUFFER_WORDS) return;
    flushList();
}

void flushList() {
    // The engine keeps its registers from one list to the next; the new list
    // starts at the buffer's start once the engine is done with the old one.
    finishList();
    openList();
    applySurface();
}

bool gateOpen(Form form) { return graphicsReady && (form == Form::Standalone || listOpen); }

bool begin(Form form) {
    if (!gateOpen(form)) return false;
    noticeOtherWriters();
    if (form == Form::Standalone) openList();
    if (engineStale) resyncEngine();
    return true;
}

void end(Form form) {
    if (form == Form::Standalone) finishList();
    markLayerEnd();
}

namespace {

// How often each operation was refused inside a frame since gfxStartup. A
// frame loop would repeat the refusal every frame: it is written the 1st,
// 2nd, 4th, 8th ... time, each line with the count so far, so none goes
// unsaid and the stream stays readable.
struct RefusalCount {
    const char *operation;
    unsigned count;
};
RefusalCount refusalCounts[48];

// The count of this refusal with the one now, or 0 when it is not to be written.
unsigned countRefusal(const char *operation) {
    unsigned count = 1;
    for (RefusalCount &entry : refusalCounts) {
        if (entry.operation && std::strcmp(entry.operation, operation) != 0) continue;
        entry.operation = operation;
        count = ++entry.count;
        break;
    }
    return (count & (count - 1)) == 0 ? count : 0;
}

void refuseInFrame(const char *operation, const char *reason) {
    const unsigned count = countRefusal(operation);
    if (count == 1)
        rtRefuse("%s refused: %s", operation, reason);
    else if (count != 0)
        rtRefuse("%s refused: %s (refused %u times so far; the next line at %u)", operation, reason, count, 2 * count);
}

}  // namespace

bool refusedInFrame(const char *operation, const char *frameForm) {
    if (!graphicsReady || !listOpen) return false;
    char reason[192];
    std::snprintf(reason, sizeof reason,
                  "a frame is open (gfxBeginFrame without gfxEndFrame) and its list would be lost; %s draws into the "
                  "frame",
                  frameForm);
    refuseInFrame(operation, reason);
    return true;
}

void forgetTarget(const Image *image) {
    if (image && image == drawTarget) drawTarget = nullptr;
}

}  // namespace mirl::accelerated

using namespace mirl::accelerated;

extern "C" void gfxStartup(void) {
    displayBufferIndex = 0;
    geInit();
    gfxOpenList();
    geSetDrawBuffer(GE_PIXEL_8888, DRAW_BUFFER_OFFSET, FRAME_STRIDE);
    geSetDisplayBuffer(SCREEN_WIDTH, SCREEN_HEIGHT, DISPLAY_BUFFER_OFFSET, FRAME_STRIDE);
    geClear(GE_CLEAR_COLOR | GE_CLEAR_DEPTH);
    geSetDepthBuffer(DEPTH_BUFFER_OFFSET, FRAME_STRIDE);
    geSetOffset(VIRTUAL_CENTRE - SCREEN_WIDTH / 2, VIRTUAL_CENTRE - SCREEN_HEIGHT / 2);
    geSetViewport(VIRTUAL_CENTRE, VIRTUAL_CENTRE, SCREEN_WIDTH, SCREEN_HEIGHT);
    geSetDepthRange(DEPTH_NEAR, DEPTH_FAR);
    geSetScissor(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    geEnableState(GE_STATE_SCISSOR_TEST);
    geSetAlphaTest(GE_TEST_GREATER, 0, 0xFF);
    geEnableState(GE_STATE_ALPHA_TEST);
    geSetDepthTest(GE_TEST_GREATER_OR_EQUAL);
    geEnableState(GE_STATE_DEPTH_TEST);
    geSetFrontFace(GE_FRONT_FACE_COUNTER_CLOCKWISE);
    geSetShading(GE_SHADING_SMOOTH);
    geEnableState(GE_STATE_CULL_FACE);
    geEnableState(GE_STATE_TEXTURE_2D);
    geEnableState(GE_STATE_CLIP_PLANES);
    geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
    geSetTextureFunction(GE_TEXTURE_REPLACE, GE_TEXTURE_RGBA);
    geSetTextureFilter(GE_FILTER_NEAREST, GE_FILTER_NEAREST);
    geSetMaterialColor(MATERIAL_WHITE);
    geEnableState(GE_STATE_BLEND);
    geSetBlend(GE_BLEND_ADD, GE_BLEND_SOURCE_ALPHA, GE_BLEND_ONE_MINUS_SOURCE_ALPHA, 0, 0);
    finishList();
    geSetCallEndMode(0);
    sceDisplayWaitVblankStart();
    geSetDisplayEnabled(1);

    // What the list above left in the engine; the caller's settings start afresh.
    engine = startupState();
    engineRegion = engineScissor = screenArea();
    engineStale = false;
    markLayerEnd();
    mode = DrawMode{};
    for (RefusalCount &entry : refusalCounts) entry = RefusalCount{};
    clipSet = false;
    drawTarget = nullptr;
    graphicsReady = 1;
}

extern "C" void gfxShutdown(void) { graphicsReady = 0; }

extern "C" void gfxOpenList(void) {
    if (listOpen) {
        refuseInFrame("gfxOpenList", "a frame is open (gfxBeginFrame without gfxEndFrame) and its list would be lost");
        return;
    }
    openList();
    // The caller writes its own words into this list.
    engineStale = true;
}

extern "C" void gfxBeginFrame(void) {
    if (listOpen) {
        refuseInFrame("gfxBeginFrame", "a frame is already open; gfxEndFrame ends it");
        return;
    }
    noticeOtherWriters();
    openList();
    listOpen = 1;
    markLayerEnd();
}

extern "C" int gfxEndFrame(void) {
    if (!listOpen) return 0;
    // Words of the module after the layer's last draw reach the next frame.
    noticeOtherWriters();
    geListEnd();
    int result = geSync(GE_SYNC_DRAW, 0);
    listOpen = 0;
    markLayerEnd();
    return result;
}

extern "C" void gfxResyncState(void) { engineStale = true; }

extern "C" void screenClear(Color color) {
    if (refusedInFrame("screenClear", "gfxFrameClear")) return;
    if (drawingArea().empty() || !begin(Form::Standalone)) return;
    appendClear(color);
    end(Form::Standalone);
}

extern "C" void gfxFrameClear(Color color) {
    if (!begin(Form::Frame)) return;
    appendClear(color);
    end(Form::Frame);
}

extern "C" void screenPresent(void) {
    if (!graphicsReady) return;
    // The engine's buffers and the index change together, so screenDrawBuffer
    // and the engine's draw buffer stay the same buffer.
    geSwapBuffers();
    displayBufferIndex = 1 - displayBufferIndex;
}

namespace {

void drawImage(Form form, int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (!drawableImage(image)) return;
    if (!defaultImageMode()) {
        drawImagePlaced(form, sx, sy, width, height, image,
                        ImagePlacement{static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(width),
                                  static_cast<float>(height), 0, 0, 0});
        return;
    }
    if (!gateOpen(form)) return;
    sceKernelDcacheWritebackInvalidateAll();
    begin(form);
    appendImageSprites(sx, sy, width, height, image, dx, dy);
    end(form);
}

void copyImage(Form form, const char *operation, int sx, int sy, int width, int height, const Image *image, int dx,
               int dy) {
    if (!gateOpen(form) || !copyable(image, operation)) return;
    Blit blit;
    if (!clipBlit(sx, sy, width, height, image, dx, dy, blit)) return;
    sceKernelDcacheWritebackInvalidateAll();
    begin(form);
    appendImageCopy(blit, image);
    end(form);
}

}  // namespace

extern "C" void gfxDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (refusedInFrame("gfxDrawImage", "gfxFrameDrawImage")) return;
    drawImage(Form::Standalone, sx, sy, width, height, image, dx, dy);
}

extern "C" void gfxFrameDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    drawImage(Form::Frame, sx, sy, width, height, image, dx, dy);
}

extern "C" void gfxCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (refusedInFrame("gfxCopyImage", "gfxFrameCopyImage")) return;
    copyImage(Form::Standalone, "gfxCopyImage", sx, sy, width, height, image, dx, dy);
}

extern "C" void gfxFrameCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    copyImage(Form::Frame, "gfxFrameCopyImage", sx, sy, width, height, image, dx, dy);
}

extern "C" void gfxSetBlendMode(int blendMode) {
    if (blendMode >= GFX_BLEND_ALPHA && blendMode <= GFX_BLEND_OPAQUE) mode.blendMode = blendMode;
}

extern "C" void gfxSetTint(Color tint) { mode.tint = tint; }

extern "C" void gfxSetImageFilter(int filter) {
    if (filter == GFX_FILTER_NEAREST || filter == GFX_FILTER_BILINEAR) mode.filter = filter;
}

extern "C" void gfxSetImageFlip(int flip) {
    if ((flip & ~(GFX_FLIP_HORIZONTAL | GFX_FLIP_VERTICAL)) == 0) mode.flip = flip;
}

extern "C" void gfxResetDrawMode(void) { mode = DrawMode{}; }

extern "C" void gfxSetClip(int x, int y, int width, int height) {
    // In 64 bits: the ends of caller coordinates may not fit an int.
    int64_t x1 = int64_t{x} + std::max(width, 0), y1 = int64_t{y} + std::max(height, 0);
    auto limit = [](int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
    clip = Area{x, y, limit(x1), limit(y1)};
    clipSet = true;
}

extern "C" void gfxResetClip(void) { clipSet = false; }

namespace {

// An image the engine can draw into, or a line on the standard error stream
// that says why not.
bool drawableTarget(const Image *image) {
    const mirl::video::Placement placement = mirl::video::placementOf(image->pixels);
    if (mirl::formats::compact(image->format)) {
        rtRefuse("gfxSetTarget refused: the image's texels are %s; the engine draws into 32-bit images",
                 mirl::formats::name(image->format));
        return false;
    }
    if (!placement.videoMemory) {
        int largest = 0;
        int free = gfxVideoMemoryFree(&largest);
        rtRefuse("gfxSetTarget refused: the image is not in video memory (gfxImageToVideoMemory puts it there; "
                 "its %d x %d block takes %zu bytes, and video memory has %d bytes free, at most %d in one piece)",
                 image->textureWidth, image->textureHeight, mirl::formats::blockBytes(image), free, largest);
        return false;
    }
    if (placement.swizzled) {
        rtRefuse("gfxSetTarget refused: the image is swizzled; the engine draws into images stored in rows "
                 "(gfxImageToVideoMemory with GFX_LAYOUT_LINEAR)");
        return false;
    }
    // The draw buffer's region and scissor hold 10-bit coordinates.
    if (image->width <= 0 || image->height <= 0 || image->width > MAX_TARGET_SIDE ||
        image->height > MAX_TARGET_SIDE) {
        rtRefuse("gfxSetTarget refused: a picture of %d x %d pixels; a target is 1 to %d pixels on each side",
                 image->width, image->height, MAX_TARGET_SIDE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int gfxSetTarget(Image *image) {
    if (image && !drawableTarget(image)) return 0;
    drawTarget = image;
    if (begin(Form::Frame)) {
        ensureRoom(STATE_WORDS);
        applySurface();
        end(Form::Frame);
    }
    return 1;
}
