// The vertices of the accelerated draws and how they reach the list: each
// shape is clipped to the drawing area in floating point before its
// vertices are written, so that no coordinate the engine sees can wrap its
// fields, and the scissor then decides every pixel at the area's edges.
#pragma once

#include <mirl/graphics.h>

#include <cstddef>

#include "graphics/accelerated_core.h"

namespace mirl::accelerated {

// A corner of what is drawn: position in pixels, texture coordinates in
// texels of the tile, colour channels red, green, blue, alpha (0-255).
struct Corner {
    float x = 0, y = 0;
    float u = 0, v = 0;
    float color[4] = {0, 0, 0, 0};
};

Corner corner(float x, float y, Color color);

// The most words one textured sprite or four-cornered polygon may spend:
// cut by the drawing area, the polygon becomes two fans of at most seven
// corners of six words each.
constexpr size_t MAX_TEXTURED_QUAD_WORDS = 2 * (DRAW_WORDS + 7 * 6);

// The list is open and the state applied. A sprite is the axis-aligned
// rectangle from topLeft to bottomRight, its colour the bottom-right one's.
void emitSprite(const Corner &topLeft, const Corner &bottomRight, bool textured);
// A convex polygon, drawn as a fan from its first corner; its corners come
// one by one from `source`, so that large polygons need no copy.
using CornerSource = Corner (*)(const void *context, int index);
void emitPolygon(CornerSource source, const void *context, int count, bool textured);
void emitPolygon(const Corner *corners, int count, bool textured);
// A line from the centre of one pixel to the centre of another, both drawn.
void emitLine(const Corner &from, const Corner &to);

}  // namespace mirl::accelerated
