// Engine state operations: buffers and the swap, region, viewport, depth
// range, scissor, render states, textures, drawing, clears and transfers.
// Each appends words to the current list and remembers what later
// operations need in geFrame or in the current context.
#include <mirl/ge.h>
#include <mirl/services.h>

#include <bit>
#include <cstddef>

#include "ge/words.h"

namespace {

using namespace mirl::ge;

constexpr int BYTES_PER_DEPTH_PIXEL_SLOT = 4;     // the depth buffer is placed as if pixels were 32-bit
constexpr int DISPLAY_MODE_LCD = 0;
constexpr int SYNC_NEXT_FRAME = 1;
constexpr int FAST_CLEAR_STRIP = 64;
constexpr int CLEAR_MODE_ON = 1;
constexpr uint32_t DOUBLING_BIT = 0x10000;
constexpr uint32_t LOG2_FIELD_MASK = 0x3FF;

// The opcode that switches on each render state (written with argument 1);
// 0 marks the two states with their own words (scissor, doubling).
constexpr int STATE_OPCODES[GE_STATE_COUNT] = {
    GE_CMD_ALPHA_TEST_ENABLE, GE_CMD_DEPTH_TEST_ENABLE, 0, GE_CMD_STENCIL_TEST_ENABLE,
    GE_CMD_BLENDING, GE_CMD_FACE_CULLING, GE_CMD_DITHERING, GE_CMD_FOG,
    GE_CMD_CLIPPING, GE_CMD_TEXTURE_MAPPING, GE_CMD_LIGHTING, GE_CMD_LIGHT0,
    GE_CMD_LIGHT0 + 1, GE_CMD_LIGHT0 + 2, GE_CMD_LIGHT0 + 3, GE_CMD_LINE_ANTIALIAS,
    GE_CMD_PATCH_CULLING, GE_CMD_COLOR_TEST, GE_CMD_LOGIC_OP, GE_CMD_NORMAL_REVERSE,
    GE_CMD_PATCH_FACING, 0,
};

constexpr int TEXTURE_LEVELS = 8;
constexpr int TEXTURE_ADDRESS_OPCODES[TEXTURE_LEVELS] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
constexpr int TEXTURE_BUFFER_WIDTH_OPCODES[TEXTURE_LEVELS] = {0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
constexpr int TEXTURE_SIZE_OPCODES[TEXTURE_LEVELS] = {0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};

int32_t packXY(int x, int y) { return x | y << 10; }

void *displayAddress(uint32_t offset) { return reinterpret_cast<void *>(static_cast<uintptr_t>(geEdramBase + offset)); }

GeContext &currentContext() { return geContexts[geCurrentContext]; }

void emitScissor(const GeContext &context) {
    geEmit(GE_CMD_SCISSOR_START, packXY(context.scissorX1, context.scissorY1));
    geEmit(GE_CMD_SCISSOR_END, packXY(context.scissorX2, context.scissorY2));
}

}  // namespace

// ---- frame buffers and display ----

extern "C" void geSetDrawBuffer(int pixelFormat, uint32_t offset, int frameWidth) {
    geFrame.pixelFormat = pixelFormat;
    geFrame.frameWidth = frameWidth;
    geFrame.drawBuffer = offset;
    if (geFrame.depthBuffer == 0 && geFrame.displayHeight != 0)
        geFrame.depthBuffer = offset + static_cast<uint32_t>(frameWidth) * static_cast<uint32_t>(geFrame.displayHeight) *
                                           BYTES_PER_DEPTH_PIXEL_SLOT;
    if (geFrame.depthWidth == 0) geFrame.depthWidth = frameWidth;

    geEmit(GE_CMD_DRAW_BUFFER_FORMAT, pixelFormat);
    geEmit(GE_CMD_DRAW_BUFFER, low24(geFrame.drawBuffer));
    geEmit(GE_CMD_DRAW_BUFFER_WIDTH, bufferWidthWord(geFrame.drawBuffer, geFrame.frameWidth));
    geEmit(GE_CMD_DEPTH_BUFFER, low24(geFrame.depthBuffer));
    geEmit(GE_CMD_DEPTH_BUFFER_WIDTH, bufferWidthWord(geFrame.depthBuffer, geFrame.depthWidth));
}

extern "C" void geSetDisplayBuffer(int width, int height, uint32_t offset, int frameWidth) {
    geFrame.displayBuffer = offset;
    geFrame.displayWidth = width;
    geFrame.displayHeight = height;
    geFrame.frameWidth = frameWidth;
    geSetRegion(0, 0, width, height);
    sceDisplaySetMode(DISPLAY_MODE_LCD, width, height);
    if (geDisplayEnabled)
        sceDisplaySetFrameBuf(displayAddress(geFrame.displayBuffer), frameWidth, geFrame.pixelFormat, SYNC_NEXT_FRAME);
}

extern "C" void geSetDepthBuffer(uint32_t offset, int width) {
    geFrame.depthBuffer = offset;
    geFrame.depthWidth = width;
    geEmit(GE_CMD_DEPTH_BUFFER, low24(offset));
    geEmit(GE_CMD_DEPTH_BUFFER_WIDTH, bufferWidthWord(offset, width));
}

extern "C" int geSetDisplayEnabled(int on) {
    if (on)
        sceDisplaySetFrameBuf(displayAddress(geFrame.displayBuffer), geFrame.frameWidth, geFrame.pixelFormat,
                              SYNC_NEXT_FRAME);
    else
        sceDisplaySetFrameBuf(nullptr, 0, 0, SYNC_NEXT_FRAME);
    geDisplayEnabled = on;
    return on;
}

extern "C" uint32_t geSwapBuffers(void) {
    if (geCallbacks.swapHook) {
        geCallbacks.swapHook(&geFrame.displayBuffer, &geFrame.drawBuffer);
    } else {
        uint32_t shown = geFrame.displayBuffer;
        geFrame.displayBuffer = geFrame.drawBuffer;
        geFrame.drawBuffer = shown;
    }
    if (geDisplayEnabled)
        sceDisplaySetFrameBuf(displayAddress(geFrame.displayBuffer), geFrame.frameWidth, geFrame.pixelFormat,
                              geCallbacks.swapSyncMode);
    geFrameParity ^= 1;
    // No word: the next immediate list re-sends the draw buffer.
    return geFrame.drawBuffer;
}

extern "C" void geSetSwapHook(GeSwapHook hook) { geCallbacks.swapHook = hook; }

extern "C" void geSetSwapSyncMode(int mode) { geCallbacks.swapSyncMode = mode; }

// ---- region, offset, viewport, depth range, scissor ----

extern "C" void geSetRegion(int x, int y, int width, int height) {
    geEmit(GE_CMD_REGION_START, packXY(x, y));
    geEmit(GE_CMD_REGION_END, packXY(x + width - 1, y + height - 1));
}

extern "C" void geSetOffset(int x, int y) {
    // 12.4 fixed point.
    geEmit(GE_CMD_OFFSET_X, x << 4);
    geEmit(GE_CMD_OFFSET_Y, y << 4);
}

extern "C" void geSetViewport(int centreX, int centreY, int width, int height) {
    // Arithmetic shifts before conversion: an odd height rounds toward minus infinity.
    geEmitFloat(GE_CMD_VIEWPORT_X_SCALE, static_cast<float>(width >> 1));
    geEmitFloat(GE_CMD_VIEWPORT_Y_SCALE, static_cast<float>((-height) >> 1));
    geEmitFloat(GE_CMD_VIEWPORT_X_CENTRE, static_cast<float>(centreX));
    geEmitFloat(GE_CMD_VIEWPORT_Y_CENTRE, static_cast<float>(centreY));
}

extern "C" void geSetDepthRange(int near, int far) {
    GeContext &context = currentContext();
    context.depthNear = near;
    context.depthFar = far;
    int mid = static_cast<int>((static_cast<int64_t>(near) + far) / 2);
    geEmitFloat(GE_CMD_VIEWPORT_Z_SCALE, static_cast<float>(mid) - static_cast<float>(near));
    geEmitFloat(GE_CMD_VIEWPORT_Z_CENTRE, static_cast<float>(mid));
    geEmit(GE_CMD_DEPTH_MINIMUM, near < far ? near : far);
    geEmit(GE_CMD_DEPTH_MAXIMUM, near < far ? far : near);
}

extern "C" void geSetScissor(int left, int top, int rightEnd, int bottomEnd) {
    GeContext &context = currentContext();
    context.scissorX1 = left;
    context.scissorY1 = top;
    context.scissorX2 = rightEnd - 1;
    context.scissorY2 = bottomEnd - 1;
    if (context.scissorEnabled) emitScissor(context);
}

// ---- render states ----

extern "C" void geEnableState(int state) {
    if (state < 0 || state >= GE_STATE_COUNT) return;
    GeContext &context = currentContext();
    if (state == GE_STATE_SCISSOR_TEST) {
        context.scissorEnabled = 1;
        emitScissor(context);
    } else if (state == GE_STATE_FRAGMENT_2X) {
        context.doublingBits = DOUBLING_BIT;
        geEmit(GE_CMD_TEXTURE_FUNCTION, static_cast<int32_t>(context.textureFunction | DOUBLING_BIT));
    } else {
        geEmit(STATE_OPCODES[state], 1);
    }
    geEnabledStates |= 1u << state;
}

extern "C" void geSetAlphaTest(int function, int reference, int mask) {
    geEmit(GE_CMD_ALPHA_TEST, function | (reference & 0xFF) << 8 | (mask & 0xFF) << 16);
}

extern "C" void geSetDepthTest(int function) { geEmit(GE_CMD_DEPTH_TEST, function); }

extern "C" void geSetBlend(int equation, int source, int destination, uint32_t fixedA, uint32_t fixedB) {
    geEmit(GE_CMD_BLEND, source | destination << 4 | equation << 8);
    geEmit(GE_CMD_BLEND_FIXED_A, low24(fixedA));
    geEmit(GE_CMD_BLEND_FIXED_B, low24(fixedB));
}

extern "C" void geSetMaterialColor(uint32_t color) {
    geEmit(GE_CMD_MATERIAL_AMBIENT, low24(color));
    geEmit(GE_CMD_MATERIAL_ALPHA, static_cast<int32_t>(color >> 24));
}

extern "C" void geSetMaterialUpdate(int mask) { geEmit(GE_CMD_MATERIAL_UPDATE, mask); }

extern "C" void geSetSpecularPower(float power) { geEmitFloat(GE_CMD_SPECULAR_POWER, power); }

extern "C" void geSetPatchDivision(int s, int t) { geEmit(GE_CMD_PATCH_DIVISION, s | t << 8); }

extern "C" void geSetFrontFace(int direction) { geEmit(GE_CMD_FRONT_FACE, direction == 0 ? 1 : 0); }

extern "C" void geSetShading(int mode) { geEmit(GE_CMD_SHADING, mode == 1 ? 1 : 0); }

extern "C" void geSetDither(const int32_t *matrix) {
    for (int row = 0; row < 4; ++row) {
        const int32_t *entry = matrix + row * 4;
        // Each entry is a signed value kept as its low four bits.
        geEmit(GE_CMD_DITHER_ROW0 + row,
               (entry[0] & 0xF) | ((entry[1] << 4) & 0xF0) | ((entry[2] & 0xF) << 8) | ((entry[3] << 12) & 0xF000));
    }
}

// ---- textures ----

extern "C" int geLog2(int value) {
    return 31 - std::countl_zero(static_cast<uint32_t>(value) & LOG2_FIELD_MASK);
}

extern "C" void geSetTexture(int level, int width, int height, int bufferWidth, const void *address) {
    // The opcode tables have eight levels; another level has no register.
    if (level < 0 || level >= TEXTURE_LEVELS) return;
    uint32_t where = addressWord(address);
    geEmit(TEXTURE_ADDRESS_OPCODES[level], low24(where));
    geEmit(TEXTURE_BUFFER_WIDTH_OPCODES[level], addressBaseWord(where) | bufferWidth);
    geEmit(TEXTURE_SIZE_OPCODES[level], geLog2(height) << 8 | geLog2(width));
    geFlushTexture();
}

extern "C" void geSetTextureFormat(int pixelFormat, int maxLevel, int modeByte, int swizzled) {
    currentContext().texturePixelFormat = pixelFormat;
    geEmit(GE_CMD_TEXTURE_MODE, maxLevel << 16 | modeByte << 8 | swizzled);
    geEmit(GE_CMD_TEXTURE_FORMAT, pixelFormat);
    geFlushTexture();
}

extern "C" void geSetTextureScale(float u, float v) {
    geEmitFloat(GE_CMD_TEXTURE_SCALE_U, u);
    geEmitFloat(GE_CMD_TEXTURE_SCALE_V, v);
}

extern "C" void geSetTextureFilter(int minifying, int magnifying) {
    geEmit(GE_CMD_TEXTURE_FILTER, minifying | magnifying << 8);
}

extern "C" void geSetTextureFunction(int function, int component) {
    GeContext &context = currentContext();
    context.textureFunction = static_cast<uint32_t>(function | component << 8);
    geEmit(GE_CMD_TEXTURE_FUNCTION, static_cast<int32_t>(context.textureFunction | context.doublingBits));
}

extern "C" void geFlushTexture(void) { geEmitFloat(GE_CMD_TEXTURE_FLUSH, 0.0f); }

// ---- drawing ----

extern "C" void geDrawVertices(int primitive, int vertexType, int count, const void *indices, const void *vertices) {
    if (vertexType != 0) geEmit(GE_CMD_VERTEX_TYPE, vertexType);
    if (indices) {
        geEmit(GE_CMD_ADDRESS_BASE, addressBaseWord(addressWord(indices)));
        geEmit(GE_CMD_INDEX_ADDRESS, low24(addressWord(indices)));
    }
    if (vertices) {
        geEmit(GE_CMD_ADDRESS_BASE, addressBaseWord(addressWord(vertices)));
        geEmit(GE_CMD_VERTEX_ADDRESS, low24(addressWord(vertices)));
    }
    // In an immediate list the engine may start this draw at once.
    geEmitStall(GE_CMD_DRAW_PRIMITIVES, primitive << 16 | count);
}

extern "C" void geSetClearColor(Color color) { currentContext().clearColor = color; }

extern "C" void geSetClearStencil(int stencil) { currentContext().clearStencil = stencil; }

extern "C" void geSetClearDepth(int depth) { currentContext().clearDepth = static_cast<uint32_t>(depth); }

extern "C" void geClear(int flags) {
    const GeContext &context = currentContext();
    // The stencil takes the place of the colour's alpha, in as many top bits
    // as the pixel format gives it.
    uint32_t rgb = context.clearColor & ARGUMENT_MASK;
    auto stencil = static_cast<uint32_t>(context.clearStencil);
    uint32_t fill = 0;
    switch (geFrame.pixelFormat) {
    case GE_PIXEL_5650: fill = rgb; break;
    case GE_PIXEL_5551: fill = stencil << 31 | rgb; break;
    case GE_PIXEL_4444: fill = stencil << 28 | rgb; break;
    case GE_PIXEL_8888: fill = stencil << 24 | rgb; break;
    default: break;
    }
    auto z = static_cast<int16_t>(static_cast<uint16_t>(context.clearDepth & 0xFFFF));

    int count;
    GeClearVertex *vertices;
    if (flags & GE_FAST_CLEAR) {
        // Screen-high strips 64 pixels wide; the last may reach past the display width.
        int strips = geFrame.displayWidth > 0 ? (geFrame.displayWidth + FAST_CLEAR_STRIP - 1) / FAST_CLEAR_STRIP : 0;
        count = 2 * strips;
        vertices = static_cast<GeClearVertex *>(geListReserve(count * static_cast<int>(sizeof(GeClearVertex))));
        for (int i = 0; i < count; ++i) {
            GeClearVertex &vertex = vertices[i];
            vertex.color = fill;
            vertex.x = static_cast<int16_t>(((i & 1) + (i >> 1)) * FAST_CLEAR_STRIP);
            vertex.y = static_cast<int16_t>((i & 1) * geFrame.displayHeight);
            vertex.z = z;
            vertex.padding = 0;
        }
    } else {
        count = 2;
        vertices = static_cast<GeClearVertex *>(geListReserve(count * static_cast<int>(sizeof(GeClearVertex))));
        vertices[0] = GeClearVertex{0, 0, 0, z, 0};
        vertices[1] = GeClearVertex{fill, static_cast<int16_t>(geFrame.displayWidth),
                                    static_cast<int16_t>(geFrame.displayHeight), z, 0};
    }

    geEmit(GE_CMD_CLEAR_MODE, (flags & 7) << 8 | CLEAR_MODE_ON);
    geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_CLEAR, count, nullptr, vertices);
    geEmit(GE_CMD_CLEAR_MODE, 0);
}

extern "C" void geCopyRect(int pixelFormat, int sx, int sy, int width, int height, int sourceWidth, const void *source,
                           int dx, int dy, int destinationWidth, void *destination) {
    uint32_t from = addressWord(source);
    uint32_t to = addressWord(destination);
    geEmit(GE_CMD_TRANSFER_SOURCE, low24(from));
    geEmit(GE_CMD_TRANSFER_SOURCE_WIDTH, bufferWidthWord(from, sourceWidth));
    geEmit(GE_CMD_TRANSFER_SOURCE_POSITION, packXY(sx, sy));
    geEmit(GE_CMD_TRANSFER_DESTINATION, low24(to));
    geEmit(GE_CMD_TRANSFER_DESTINATION_WIDTH, bufferWidthWord(to, destinationWidth));
    geEmit(GE_CMD_TRANSFER_DESTINATION_POSITION, packXY(dx, dy));
    geEmit(GE_CMD_TRANSFER_SIZE, packXY(width - 1, height - 1));
    // A plain word: the transfer runs when the next stall update passes it.
    geEmit(GE_CMD_TRANSFER_START, pixelFormat == GE_PIXEL_8888 ? 1 : 0);
}
