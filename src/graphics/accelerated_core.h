// What the accelerated drawing files share: the list buffer and its room,
// the engine state the layer last set (so that a draw emits only what it
// changes), the drawing target and clip rectangle, and the caller's draw
// mode. The state lives in accelerated.cpp.
#pragma once

#include <mirl/ge.h>
#include <mirl/graphics.h>

#include <cstddef>
#include <cstdint>

namespace mirl::accelerated {

// A rectangle of pixels, ends exclusive.
struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The engine registers a draw depends on and changes. The others it depends
// on stay as gfxStartup set them, unless someone else writes to the engine:
// then the layer sets them all again (accelerated.cpp).
struct DrawState {
    bool texturing = true;
    bool blending = true;
    bool alphaTest = true;
    bool depthTest = true;
    bool culling = true;
    // The arguments of the BLEND, TEXTURE_FUNCTION, TEXTURE_FILTER and
    // TEXTURE_WRAP words (command_words.h).
    uint32_t blend = 0;
    uint32_t fixedA = 0, fixedB = 0;
    uint32_t textureFunction = 0;
    uint32_t filter = 0;
    uint32_t wrap = 0;
    bool swizzled = false;
    int textureFormat = GE_PIXEL_8888;  // the engine's texel format (image_formats.h)
};

// The caller's settings for the draws that follow.
struct DrawMode {
    int blendMode = GFX_BLEND_ALPHA;
    Color tint = 0xFFFFFFFF;
    int filter = GFX_FILTER_NEAREST;
    int flip = GFX_FLIP_NONE;
};

// Words a draw may spend on state: the switches, the blend, the texture
// function, filter, wrap and mode, the draw buffer, region and scissor.
constexpr size_t STATE_WORDS = 32;
// The reservation header and the vertex type, address base, vertex address and draw words.
constexpr size_t DRAW_WORDS = 2 + 4;

// The state gfxStartup leaves, which the 1:1 image sprites keep.
DrawState startupState();
// The state for the caller's draw mode: images (textured from `image`) or,
// with null, untextured shapes.
DrawState modeState(const Image *image);
// The texture state of an image: its texel format and layout.
void setImageTexture(DrawState &state, const Image *image);
// Loads a palette image's palette into the engine (nothing for other
// images); the list is open.
void appendPalette(const Image *image);
const DrawMode &drawMode();

// Emits the words that take the engine from the state it was left in to `want`.
void applyState(const DrawState &want);
// Emits the draw buffer, region and scissor of the target and clip when the
// engine has others.
void applySurface();
// The target's pixels that drawing may reach: the target (the visible screen
// or the image's picture) within the clip rectangle.
Area drawingArea();
// The current target, null for the screen.
const Image *target();
// The buffer and row width that copies and clears go to.
Color *targetPixels();
int targetStride();

// Room for `words` more words in the open list; a full buffer ends the list,
// waits and goes on in a new one.
void ensureRoom(size_t words);

// Ends the open list, waits until the engine has drawn it, and goes on in a
// new one (the engine keeps its registers): memory the drawn words read may
// change after this.
void flushList();

// The two forms of every operation: a standalone form opens its own list and
// waits for it; a frame form appends to the open frame list.
enum class Form { Standalone, Frame };
// Whether the form may draw: the layer is started, and a frame form has its frame.
bool gateOpen(Form form);
// False when the form's gate is closed; the standalone form has opened its
// list. Words that others wrote since the layer's last word make the layer
// set every register its draws depend on again first.
bool begin(Form form);
void end(Form form);
// True, with a message on the standard error stream, when the layer is
// started and a frame is open: a standalone operation would end the frame's
// list. `frameForm` is the operation that draws into the frame instead.
bool refusedInFrame(const char *operation, const char *frameForm);

// Forgets an image that leaves video memory as the drawing target.
void forgetTarget(const Image *image);

}  // namespace mirl::accelerated
