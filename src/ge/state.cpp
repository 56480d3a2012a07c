// Engine state operations: buffers and the swap, region, viewport, depth
// range, scissor, render states, the tests and the blend, drawing, clears
// and transfers.
// Each appends words to the current list and remembers what later
// operations need in geFrame or in the current context.
#include <mirl/ge.h>
#include <mirl/services.h>

#include <cstddef>

#include "ge/words.h"

namespace {

using namespace mirl::ge;

// geSetDrawBuffer places a default depth buffer right after the draw buffer as if each pixel took
// 4 bytes, whatever the pixel format. For example, frameWidth 512 and displayHeight 272 put it 512
// × 272 × 4 = 557056 bytes past the draw buffer.
constexpr int BYTES_PER_DEPTH_PIXEL_SLOT = 4;     // the depth buffer is placed as if pixels were 32-bit
constexpr int DISPLAY_MODE_LCD = 0;
constexpr int SYNC_NEXT_FRAME = 1;
// Width of each fast-clear strip: a 480-pixel display needs (480 + 63) / 64 = 8 strips, and the
// last runs from 448 to 512.
constexpr int FAST_CLEAR_STRIP = 64;
// The drawing space the 10-bit coordinates of the scissor reach.
constexpr int DRAWING_SPACE = 1024;
// Offsets are 12.4 fixed point.
constexpr int OFFSET_FRACTION_BITS = 4;

// The enable register of each render state; Command::NOP marks the two
// states with words of their own (scissor, doubling).
struct StateSwitch {
    Command command;
    // Which register of a multi-register row to write; only the light rows use anything but 0.
    uint32_t index;
};
// The table is indexed directly by the GE_STATE_ value, so its rows must follow that numbering.
// The rows for GE_STATE_SCISSOR_TEST and GE_STATE_FRAGMENT_2X are never read, because both state
// functions branch on those states first.
constexpr StateSwitch STATE_SWITCHES[GE_STATE_COUNT] = {
    {Command::ALPHA_TEST_ENABLE, 0}, {Command::DEPTH_TEST_ENABLE, 0}, {Command::NOP, 0},
    {Command::STENCIL_TEST_ENABLE, 0}, {Command::BLENDING, 0}, {Command::FACE_CULLING, 0},
    {Command::DITHERING, 0}, {Command::FOG, 0}, {Command::CLIPPING, 0},
    {Command::TEXTURE_MAPPING, 0}, {Command::LIGHTING, 0}, {Command::LIGHT, 0},
    {Command::LIGHT, 1}, {Command::LIGHT, 2}, {Command::LIGHT, 3},
    {Command::LINE_ANTIALIAS, 0}, {Command::PATCH_CULLING, 0}, {Command::COLOR_TEST, 0},
    {Command::LOGIC_OP, 0}, {Command::NORMAL_REVERSE, 0}, {Command::PATCH_FACING, 0},
    {Command::NOP, 0},
};

// Buffers are kept as offsets into video memory; adding geEdramBase makes the address that
// sceDisplaySetFrameBuf takes.
void *displayAddress(uint32_t offset) { return reinterpret_cast<void *>(static_cast<uintptr_t>(geEdramBase + offset)); }

// Scissor, depth range, clear values and the texture function are kept per context, in whichever
// entry of geContexts geCurrentContext picks.
GeContext &currentContext() { return geContexts[geCurrentContext]; }

// The stored corners are already inclusive, because geSetScissor subtracts 1 from its right and
// bottom ends.
void emitScissor(const GeContext &context) {
    emit<Command::SCISSOR_START>(coordinates(context.scissorX1, context.scissorY1));
    emit<Command::SCISSOR_END>(coordinates(context.scissorX2, context.scissorY2));
}

}  // namespace

// ---- frame buffers and display ----

extern "C" void geSetDrawBuffer(int pixelFormat, uint32_t offset, int frameWidth) {
    geFrame.pixelFormat = pixelFormat;
    geFrame.frameWidth = frameWidth;
    geFrame.drawBuffer = offset;
    // The default is placed only when no depth buffer has been set and a display height is known,
    // so geSetDisplayBuffer must run first. An offset of 0 reads as unset here.
    if (geFrame.depthBuffer == 0 && geFrame.displayHeight != 0)
        geFrame.depthBuffer = offset + static_cast<uint32_t>(frameWidth) * static_cast<uint32_t>(geFrame.displayHeight) *
                                           BYTES_PER_DEPTH_PIXEL_SLOT;
    if (geFrame.depthWidth == 0) geFrame.depthWidth = frameWidth;

    emit<Command::DRAW_BUFFER_FORMAT>(DrawFormatWord{}.format(static_cast<PixelFormat>(pixelFormat)));
    emitBuffer<Command::DRAW_BUFFER, Command::DRAW_BUFFER_WIDTH>(geFrame.drawBuffer, geFrame.frameWidth);
    // The depth words are re-sent on every call, carrying whatever depth buffer geFrame now holds,
    // default or explicit.
    emitBuffer<Command::DEPTH_BUFFER, Command::DEPTH_BUFFER_WIDTH>(geFrame.depthBuffer, geFrame.depthWidth);
}

extern "C" void geSetDisplayBuffer(int width, int height, uint32_t offset, int frameWidth) {
    geFrame.displayBuffer = offset;
    geFrame.displayWidth = width;
    geFrame.displayHeight = height;
    geFrame.frameWidth = frameWidth;
    geSetRegion(0, 0, width, height);
    sceDisplaySetMode(DISPLAY_MODE_LCD, width, height);
    // While the display is off only the fields change; a later geSetDisplayEnabled(1) shows the
    // stored buffer.
    if (geDisplayEnabled)
        sceDisplaySetFrameBuf(displayAddress(geFrame.displayBuffer), frameWidth, geFrame.pixelFormat, SYNC_NEXT_FRAME);
}

extern "C" void geSetDepthBuffer(uint32_t offset, int width) {
    geFrame.depthBuffer = offset;
    geFrame.depthWidth = width;
    emitBuffer<Command::DEPTH_BUFFER, Command::DEPTH_BUFFER_WIDTH>(offset, width);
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
        // The hook gets pointers to both offsets and may set them as it likes; no exchange is made
        // when a hook is set.
        geCallbacks.swapHook(&geFrame.displayBuffer, &geFrame.drawBuffer);
    } else {
        uint32_t shown = geFrame.displayBuffer;
        geFrame.displayBuffer = geFrame.drawBuffer;
        geFrame.drawBuffer = shown;
    }
    // Unlike the other display calls, this one uses the sync mode set by geSetSwapSyncMode.
    if (geDisplayEnabled)
        sceDisplaySetFrameBuf(displayAddress(geFrame.displayBuffer), geFrame.frameWidth, geFrame.pixelFormat,
                              geCallbacks.swapSyncMode);
    geFrameParity ^= 1;
    // No word: the next immediate list re-sends the draw buffer.
    return geFrame.drawBuffer;
}

// A null hook brings back the plain exchange of display and draw offsets.
extern "C" void geSetSwapHook(GeSwapHook hook) { geCallbacks.swapHook = hook; }

extern "C" void geSetSwapSyncMode(int mode) { geCallbacks.swapSyncMode = mode; }

// ---- region, offset, viewport, depth range, scissor ----

extern "C" void geSetRegion(int x, int y, int width, int height) {
    emit<Command::REGION_START>(coordinates(x, y));
    // The end is inclusive: x 0, y 0, width 480 and height 272 give an end of 479, 271.
    emit<Command::REGION_END>(coordinates(x + width - 1, y + height - 1));
}

extern "C" void geSetOffset(int x, int y) {
    // Shifting by 4 puts the integer in 12.4 fixed point, so x 2048 becomes 32768.
    emit<Command::OFFSET_X>(ScreenOffsetWord{}.offset(static_cast<uint32_t>(x) << OFFSET_FRACTION_BITS));
    emit<Command::OFFSET_Y>(ScreenOffsetWord{}.offset(static_cast<uint32_t>(y) << OFFSET_FRACTION_BITS));
}

extern "C" void geSetViewport(int centreX, int centreY, int width, int height) {
    // Arithmetic shifts before conversion: an odd height rounds toward minus infinity.
    emitFloat<Command::VIEWPORT_X_SCALE>(static_cast<float>(width >> 1));
    // Width 480 gives an X scale of 240. Height 272 gives a Y scale of -136, the negative scale
    // flipping the Y axis, and height 273 gives -137.
    emitFloat<Command::VIEWPORT_Y_SCALE>(static_cast<float>((-height) >> 1));
    emitFloat<Command::VIEWPORT_X_CENTRE>(static_cast<float>(centreX));
    emitFloat<Command::VIEWPORT_Y_CENTRE>(static_cast<float>(centreY));
}

extern "C" void geSetDepthRange(int near, int far) {
    GeContext &context = currentContext();
    context.depthNear = near;
    context.depthFar = far;
    // The sum is taken in 64 bits so that two large ints cannot overflow it. For example, near 0
    // and far 65535 give mid 32767, a Z scale of 32767 and a centre of 32767.
    int mid = static_cast<int>((static_cast<int64_t>(near) + far) / 2);
    emitFloat<Command::VIEWPORT_Z_SCALE>(static_cast<float>(mid) - static_cast<float>(near));
    emitFloat<Command::VIEWPORT_Z_CENTRE>(static_cast<float>(mid));
    // The bounds are always passed low then high, so a reversed range such as near 65535 and far 0
    // (Z scale -32768) still gets bounds 0 to 65535.
    geSetDepthBounds(near < far ? near : far, near < far ? far : near);
}

extern "C" void geSetScissor(int left, int top, int rightEnd, int bottomEnd) {
    GeContext &context = currentContext();
    context.scissorX1 = left;
    context.scissorY1 = top;
    // The right and bottom ends are exclusive and are stored as inclusive corners: 0, 0, 480, 272
    // become 0, 0, 479, 271.
    context.scissorX2 = rightEnd - 1;
    context.scissorY2 = bottomEnd - 1;
    // While the scissor test is off the rectangle is only stored, and geEnableState sends it
    // later.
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
        // Doubling is kept apart from the stored function so that geSetTextureFunction can OR it
        // back in after a function change.
        context.doublingBits = TextureFunctionWord{}.doubling(true).word;
        emit<Command::TEXTURE_FUNCTION>(TextureFunctionWord{context.textureFunction}.doubling(true));
    } else {
        const StateSwitch &stateSwitch = STATE_SWITCHES[state];
        emitTo(stateSwitch.command, stateSwitch.index, EnableWord{}.enable(true));
    }
    geEnabledStates |= 1u << state;
}

extern "C" void geDisableState(int state) {
    if (state < 0 || state >= GE_STATE_COUNT) return;
    GeContext &context = currentContext();
    if (state == GE_STATE_SCISSOR_TEST) {
        context.scissorEnabled = 0;
        // Disabling opens the scissor to the full 1024 by 1024 drawing space; the stored rectangle
        // stays for the next enable.
        emit<Command::SCISSOR_START>(coordinates(0, 0));
        emit<Command::SCISSOR_END>(coordinates(DRAWING_SPACE - 1, DRAWING_SPACE - 1));
    } else if (state == GE_STATE_FRAGMENT_2X) {
        context.doublingBits = 0;
        emit<Command::TEXTURE_FUNCTION>(TextureFunctionWord{context.textureFunction});
    } else {
        const StateSwitch &stateSwitch = STATE_SWITCHES[state];
        emitTo(stateSwitch.command, stateSwitch.index, EnableWord{}.enable(false));
    }
    geEnabledStates &= ~(1u << state);
}

extern "C" void geSetAlphaTest(int function, int reference, int mask) {
    emit<Command::ALPHA_TEST>(AlphaTestWord{}
                                  .function(static_cast<TestFunction>(function))
                                  .reference(static_cast<uint32_t>(reference))
                                  .mask(static_cast<uint32_t>(mask)));
}

extern "C" void geSetDepthTest(int function) {
    emit<Command::DEPTH_TEST>(DepthTestWord{}.function(static_cast<TestFunction>(function)));
}

extern "C" void geSetBlend(int equation, int source, int destination, uint32_t fixedA, uint32_t fixedB) {
    emit<Command::BLEND>(BlendWord{}
                             .source(static_cast<BlendFactor>(source))
                             .destination(static_cast<BlendFactor>(destination))
                             .equation(static_cast<BlendEquation>(equation)));
    // The two fixed colours are sent on every call, whatever factors were chosen.
    geSetBlendColors(fixedA, fixedB);
}

extern "C" void geSetMaterialColor(uint32_t color) {
    emit<Command::MATERIAL_AMBIENT>(ColourWord{}.colour(color));
    // The whole colour goes to the ambient register and its top byte to the alpha register, so
    // 0x80FF0000 gives alpha 0x80.
    emit<Command::MATERIAL_ALPHA>(AlphaWord{}.alpha(color >> 24));
}

extern "C" void geSetMaterialUpdate(int mask) {
    emit<Command::MATERIAL_UPDATE>(MaterialUpdateWord{}
                                       .ambient(mask & GE_MATERIAL_AMBIENT)
                                       .diffuse(mask & GE_MATERIAL_DIFFUSE)
                                       .specular(mask & GE_MATERIAL_SPECULAR));
}

extern "C" void geSetSpecularPower(float power) { emitFloat<Command::SPECULAR_POWER>(power); }

extern "C" void geSetFrontFace(int direction) {
    emit<Command::FRONT_FACE>(FrontFaceWord{}.keepsScreenClockwise(direction == GE_FRONT_FACE_SCREEN_CLOCKWISE));
}

extern "C" void geSetShading(int mode) {
    emit<Command::SHADING>(ShadingWord{}.model(mode == GE_SHADING_SMOOTH ? ShadeModel::Gouraud : ShadeModel::Flat));
}

// The matrix must hold 16 entries in row order; row r takes entries 4r to 4r + 3 and goes to
// dither register r.
extern "C" void geSetDither(const int32_t *matrix) {
    for (int row = 0; row < 4; ++row) {
        const int32_t *entry = matrix + row * 4;
        emit<Command::DITHER_ROW>(
            DitherRowWord{}.column0(entry[0]).column1(entry[1]).column2(entry[2]).column3(entry[3]),
            static_cast<uint32_t>(row));
    }
}

// ---- drawing ----

extern "C" void geDrawVertices(int primitive, int vertexType, int count, const void *indices, const void *vertices) {
    // The vertex and index addresses are sent before the draw word so that the draw uses them.
    emitVertexSource(vertexType, indices, vertices);
    // In an immediate list the engine may start this draw at once.
    emitStall<Command::DRAW_PRIMITIVES>(
        PrimitiveWord{}.type(static_cast<PrimitiveType>(primitive)).count(static_cast<uint32_t>(count)));
}

// The clear colour, stencil and depth are only stored; geClear reads them, and no word is sent.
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
    // Only as many stencil bits survive as the shift leaves: 5551 keeps bit 0 at bit 31, 4444 the
    // low 4 bits and 8888 the low 8. 5650 gets no stencil, and an unknown format fills with 0.
    case GE_PIXEL_5551: fill = stencil << 31 | rgb; break;
    case GE_PIXEL_4444: fill = stencil << 28 | rgb; break;
    case GE_PIXEL_8888: fill = stencil << 24 | rgb; break;
    default: break;
    }
    // The low 16 bits of the clear depth are reinterpreted as each vertex's signed z, so 65535 is
    // stored as -1 with the same bits.
    auto z = static_cast<int16_t>(static_cast<uint16_t>(context.clearDepth & 0xFFFF));

    int count;
    GeClearVertex *vertices;
    if (flags & GE_FAST_CLEAR) {
        // Screen-high strips 64 pixels wide; the last may reach past the display width.
        int strips = geFrame.displayWidth > 0 ? (geFrame.displayWidth + FAST_CLEAR_STRIP - 1) / FAST_CLEAR_STRIP : 0;
        // A display width of 0 or less gives no strips and so no vertices.
        count = 2 * strips;
        vertices = static_cast<GeClearVertex *>(geListReserve(count * static_cast<int>(sizeof(GeClearVertex))));
        for (int i = 0; i < count; ++i) {
            GeClearVertex &vertex = vertices[i];
            vertex.color = fill;
            // Vertex i has x = ((i & 1) + (i >> 1)) × 64 and y = (i & 1) × height. With height
            // 272, i 0 to 3 give (0, 0), (64, 272), (64, 0), (128, 272), each pair being one
            // strip's corners.
            vertex.x = static_cast<int16_t>(((i & 1) + (i >> 1)) * FAST_CLEAR_STRIP);
            vertex.y = static_cast<int16_t>((i & 1) * geFrame.displayHeight);
            vertex.z = z;
            vertex.padding = 0;
        }
    } else {
        count = 2;
        vertices = static_cast<GeClearVertex *>(geListReserve(count * static_cast<int>(sizeof(GeClearVertex))));
        vertices[0] = GeClearVertex{0, 0, 0, z, 0};
        // One sprite from (0, 0) to the display's width and height, with the fill colour on the
        // second vertex.
        vertices[1] = GeClearVertex{fill, static_cast<int16_t>(geFrame.displayWidth),
                                    static_cast<int16_t>(geFrame.displayHeight), z, 0};
    }

    // Clear mode is on only around the draw, with just the flagged buffers written; the empty word
    // after the draw switches it off again for later draws.
    emit<Command::CLEAR_MODE>(ClearModeWord{}
                                  .enable(true)
                                  .colour(flags & GE_CLEAR_COLOR)
                                  .stencil(flags & GE_CLEAR_STENCIL)
                                  .depth(flags & GE_CLEAR_DEPTH));
    geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_CLEAR, count, nullptr, vertices);
    emit<Command::CLEAR_MODE>(ClearModeWord{});
}

// Sends the source and destination buffers, their positions and the size, then the start word;
// only GE_PIXEL_8888 selects four-byte pixels.
extern "C" void geCopyRect(int pixelFormat, int sx, int sy, int width, int height, int sourceWidth, const void *source,
                           int dx, int dy, int destinationWidth, void *destination) {
    uint32_t from = addressWord(source);
    uint32_t to = addressWord(destination);
    emitBuffer<Command::TRANSFER_SOURCE, Command::TRANSFER_SOURCE_WIDTH>(from, sourceWidth);
    emit<Command::TRANSFER_SOURCE_POSITION>(coordinates(sx, sy));
    emitBuffer<Command::TRANSFER_DESTINATION, Command::TRANSFER_DESTINATION_WIDTH>(to, destinationWidth);
    emit<Command::TRANSFER_DESTINATION_POSITION>(coordinates(dx, dy));
    emit<Command::TRANSFER_SIZE>(SizeWord{}.width(static_cast<uint32_t>(width)).height(static_cast<uint32_t>(height)));
    // A plain word: the transfer runs when the next stall update passes it.
    emit<Command::TRANSFER_START>(TransferStartWord{}.fourBytes(pixelFormat == GE_PIXEL_8888));
}
