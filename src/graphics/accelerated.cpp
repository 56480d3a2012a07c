// Accelerated drawing through the graphics engine: start-up, the frame list,
// clears, the buffer swap, images drawn as textured sprites and copied by
// block transfer. Every list is an immediate list written from the start of
// one static buffer, so each is finished and waited for before the next.
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t LIST_BUFFER_WORDS = 262144;  // 1 MiB

// The engine set-up of start-up: frame buffer 1 drawn, frame buffer 0 shown,
// the depth buffer behind them, a 4096x4096 virtual screen centred on the LCD.
constexpr uint32_t DRAW_BUFFER_OFFSET = FRAME_BYTES;
constexpr uint32_t DISPLAY_BUFFER_OFFSET = 0;
constexpr uint32_t DEPTH_BUFFER_OFFSET = 2 * FRAME_BYTES;
constexpr int VIRTUAL_CENTRE = 2048;
constexpr int DEPTH_NEAR = 50000;
constexpr int DEPTH_FAR = 10000;
constexpr uint32_t MATERIAL_WHITE = 0xFFFFFFFF;

// Images the engine can take as a texture: the size field holds log2 of at most 512.
constexpr int MAX_TEXTURE_SIDE = 512;
constexpr int SPRITE_VERTICES = 2;

alignas(16) uint32_t gfxListBuffer[LIST_BUFFER_WORDS];
int listOpen = 0;

// A rectangle of the image block and where it lands on the screen, clipped
// so that neither side is left: the source to the image's pixel block, the
// destination to the visible screen. Out-of-range coordinates would
// otherwise spill through the engine's 10-bit position fields and 16-bit
// vertex coordinates into other rows, the other frame buffer or the depth
// buffer. Empty when nothing remains.
struct Blit {
    int sx, sy, width, height, dx, dy;
};

bool clipBlit(int sx, int sy, int width, int height, const Image *image, int dx, int dy, Blit &blit) {
    // In 64 bits: sums of caller coordinates may not fit an int.
    int64_t x = sx, y = sy, w = width, h = height, tx = dx, ty = dy;
    int64_t cutX = std::max<int64_t>({0, -x, -tx});
    int64_t cutY = std::max<int64_t>({0, -y, -ty});
    x += cutX, tx += cutX, w -= cutX;
    y += cutY, ty += cutY, h -= cutY;
    w = std::min<int64_t>({w, image->textureWidth - x, SCREEN_WIDTH - tx});
    h = std::min<int64_t>({h, image->textureHeight - y, SCREEN_HEIGHT - ty});
    if (w <= 0 || h <= 0) return false;
    blit = Blit{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                static_cast<int>(h), static_cast<int>(tx), static_cast<int>(ty)};
    return true;
}

bool usableTexture(const Image *image) {
    return image && image->pixels && image->textureWidth > 0 && image->textureHeight > 0 &&
           image->textureWidth <= MAX_TEXTURE_SIDE && image->textureHeight <= MAX_TEXTURE_SIDE;
}

// The texture words and the sprites; the list is open.
void appendImageSprites(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    geSetTexture(0, image->textureWidth, image->textureHeight, image->textureWidth, image->pixels);
    geSetTextureScale(1.0f / static_cast<float>(image->textureWidth), 1.0f / static_cast<float>(image->textureHeight));
    Blit blit;
    if (!clipBlit(sx, sy, width, height, image, dx, dy, blit)) return;
    for (int i = 0; i < blit.width; i += IMAGE_STRIP_WIDTH) {
        int w = blit.width - i < IMAGE_STRIP_WIDTH ? blit.width - i : IMAGE_STRIP_WIDTH;
        auto *vertices = static_cast<GeSpriteVertex *>(geListReserve(SPRITE_VERTICES * sizeof(GeSpriteVertex)));
        vertices[0] = GeSpriteVertex{static_cast<uint16_t>(blit.sx + i), static_cast<uint16_t>(blit.sy),
                                     static_cast<int16_t>(blit.dx + i), static_cast<int16_t>(blit.dy), 0};
        vertices[1] = GeSpriteVertex{static_cast<uint16_t>(blit.sx + i + w), static_cast<uint16_t>(blit.sy + blit.height),
                                     static_cast<int16_t>(blit.dx + i + w), static_cast<int16_t>(blit.dy + blit.height),
                                     0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_SPRITE, SPRITE_VERTICES, nullptr, vertices);
    }
}

void appendImageCopy(const Blit &blit, const Image *image, Color *target) {
    geCopyRect(GE_PIXEL_8888, blit.sx, blit.sy, blit.width, blit.height, image->textureWidth, image->pixels, blit.dx,
               blit.dy, FRAME_STRIDE, target);
}

// The clear of a frame: colour and depth, depth to 0; the colour's alpha
// gives way to the clear stencil (0).
void appendClear(Color color) {
    geSetClearColor(color);
    geSetClearDepth(0);
    geClear(GE_CLEAR_COLOR | GE_CLEAR_DEPTH);
}

void finishList() {
    geListEnd();
    geSync(GE_SYNC_DRAW, 0);
}

}  // namespace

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
    graphicsReady = 1;
}

extern "C" void gfxShutdown(void) { graphicsReady = 0; }

extern "C" void gfxOpenList(void) { geListBegin(GE_LIST_IMMEDIATE, gfxListBuffer); }

extern "C" void gfxBeginFrame(void) {
    gfxOpenList();
    listOpen = 1;
}

extern "C" int gfxEndFrame(void) {
    if (!listOpen) return 0;
    geListEnd();
    int result = geSync(GE_SYNC_DRAW, 0);
    listOpen = 0;
    return result;
}

extern "C" void screenClear(Color color) {
    if (!graphicsReady) return;
    gfxOpenList();
    appendClear(color);
    finishList();
}

extern "C" void gfxFrameClear(Color color) {
    if (!graphicsReady || !listOpen) return;
    appendClear(color);
}

extern "C" void screenPresent(void) {
    if (!graphicsReady) return;
    // The engine's buffers and the index change together, so screenDrawBuffer
    // and the engine's draw buffer stay the same buffer.
    geSwapBuffers();
    displayBufferIndex = 1 - displayBufferIndex;
}

extern "C" void gfxDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (!graphicsReady || !usableTexture(image)) return;
    sceKernelDcacheWritebackInvalidateAll();
    gfxOpenList();
    appendImageSprites(sx, sy, width, height, image, dx, dy);
    finishList();
}

extern "C" void gfxFrameDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (!graphicsReady || !listOpen || !usableTexture(image)) return;
    sceKernelDcacheWritebackInvalidateAll();
    appendImageSprites(sx, sy, width, height, image, dx, dy);
}

extern "C" void gfxCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (!graphicsReady || !image || !image->pixels) return;
    Color *target = screenDrawBuffer();
    Blit blit;
    if (!clipBlit(sx, sy, width, height, image, dx, dy, blit)) return;
    sceKernelDcacheWritebackInvalidateAll();
    gfxOpenList();
    appendImageCopy(blit, image, target);
    finishList();
}

extern "C" void gfxFrameCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy) {
    if (!graphicsReady || !listOpen || !image || !image->pixels) return;
    Color *target = screenDrawBuffer();
    Blit blit;
    if (!clipBlit(sx, sy, width, height, image, dx, dy, blit)) return;
    sceKernelDcacheWritebackInvalidateAll();
    appendImageCopy(blit, image, target);
}
