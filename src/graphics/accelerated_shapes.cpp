// Shapes drawn by the engine: filled rectangles in one colour or with four
// corner colours, lines, triangles and convex polygons, flat or shaded.
#include <mirl/graphics.h>

#include <cmath>

#include "graphics/accelerated_core.h"
#include "graphics/accelerated_geometry.h"

namespace mirl::accelerated {
namespace {

// Draws what `emit` appends with the state of an untextured draw in the
// caller's blend mode: the gate, the list of the form, the state, the target.
template <class Emit>
void drawShape(Form form, Emit emit) {
    if (!gateOpen(form) || drawingArea().empty()) return;
    begin(form);
    ensureRoom(STATE_WORDS);
    applyState(modeState(nullptr));
    applySurface();
    emit();
    end(form);
}

float at(int value) { return static_cast<float>(value); }
// A far end in floating point: the sum may not fit an int.
float end(int start, int size) { return static_cast<float>(double(start) + double(size)); }

void fillRect(Form form, Color color, int x, int y, int width, int height) {
    // Zero or negative sizes return here, before drawShape, so no list is begun and nothing is
    // appended.
    if (width <= 0 || height <= 0) return;
    // One sprite spans the two opposite corners in one colour: x = 10, width = 5 gives 10.0 and
    // 15.0. The far end is summed in double, so x near INT_MAX plus width does not overflow an
    // int.
    drawShape(form, [&] { emitSprite(corner(at(x), at(y), color), corner(end(x, width), end(y, height), color), false); });
}

void fillGradientRect(Form form, Color topLeft, Color topRight, Color bottomLeft, Color bottomRight, int x, int y,
                      int width, int height) {
    // Zero or negative sizes draw nothing, as in fillRect.
    if (width <= 0 || height <= 0) return;
    // A fan from the top-left corner: the diagonal to the bottom-right splits it.
    const Corner corners[4] = {corner(at(x), at(y), topLeft), corner(end(x, width), at(y), topRight),
                               corner(end(x, width), end(y, height), bottomRight),
                               corner(at(x), end(y, height), bottomLeft)};
    // The four corners go out as one four-point polygon, in order around the rectangle, so the
    // fan's shared diagonal runs from top-left to bottom-right.
    drawShape(form, [&] { emitPolygon(corners, 4, false); });
}

void drawLine(Form form, int x0, int y0, int x1, int y1, Color color) {
    // drawLine has no size or range check; both ends go through at() as whole-pixel positions with
    // the same colour.
    drawShape(form, [&] { emitLine(corner(at(x0), at(y0), color), corner(at(x1), at(y1), color)); });
}

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

void fillTriangle(Form form, Color color, float x0, float y0, float x1, float y1, float x2, float y2) {
    // A NaN or infinite coordinate at any of the three corners drops the triangle before drawShape
    // consults the gate.
    if (!finite(x0, y0) || !finite(x1, y1) || !finite(x2, y2)) return;
    const Corner corners[3] = {corner(x0, y0, color), corner(x1, y1, color), corner(x2, y2, color)};
    drawShape(form, [&] { emitPolygon(corners, 3, false); });
}

// FlatPolygon pairs one colour with the caller's points so flatCorner can build each corner by
// index. It holds the caller's pointer, which must stay valid for the whole drawShape call.
struct FlatPolygon {
    Color color;
    const GfxPoint *points;
};

// The context is a FlatPolygon. Every corner gets its colour, and the index is expected to lie in
// 0..count-1.
Corner flatCorner(const void *context, int index) {
    auto *polygon = static_cast<const FlatPolygon *>(context);
    return corner(polygon->points[index].x, polygon->points[index].y, polygon->color);
}

// Here the context is the caller's point array itself; each point carries its own colour, which
// gives the shading.
Corner shadedCorner(const void *context, int index) {
    const GfxShadedPoint &point = static_cast<const GfxShadedPoint *>(context)[index];
    return corner(point.x, point.y, point.color);
}

// A polygon the list can take: 3 to GFX_POLYGON_MAX_POINTS finite points.
template <class Point>
bool usablePolygon(const Point *points, int count) {
    // A null array, fewer than three points or more than GFX_POLYGON_MAX_POINTS refuses the
    // polygon.
    if (!points || count < 3 || count > GFX_POLYGON_MAX_POINTS) return false;
    // Every point is checked, so one non-finite coordinate anywhere refuses the whole polygon.
    for (int i = 0; i < count; ++i)
        if (!finite(points[i].x, points[i].y)) return false;
    return true;
}

void fillPolygon(Form form, Color color, const GfxPoint *points, int count) {
    if (!usablePolygon(points, count)) return;
    FlatPolygon polygon{color, points};
    // This emitPolygon form takes a corner callback and its context instead of a built array,
    // calling flatCorner for each index up to count.
    drawShape(form, [&] { emitPolygon(flatCorner, &polygon, count, false); });
}

void fillShadedPolygon(Form form, const GfxShadedPoint *points, int count) {
    if (!usablePolygon(points, count)) return;
    drawShape(form, [&] { emitPolygon(shadedCorner, points, count, false); });
}

}  // namespace
}  // namespace mirl::accelerated

using namespace mirl::accelerated;

extern "C" void gfxFillRect(Color color, int x, int y, int width, int height) {
    // Each standalone entry point passes its own name and its frame counterpart's to
    // refusedInFrame and returns if refused. The frame forms skip that check and go straight to
    // Form::Frame.
    if (refusedInFrame("gfxFillRect", "gfxFrameFillRect")) return;
    fillRect(Form::Standalone, color, x, y, width, height);
}
extern "C" void gfxFrameFillRect(Color color, int x, int y, int width, int height) {
    fillRect(Form::Frame, color, x, y, width, height);
}
extern "C" void gfxFillGradientRect(Color topLeft, Color topRight, Color bottomLeft, Color bottomRight, int x, int y,
                                    int width, int height) {
    if (refusedInFrame("gfxFillGradientRect", "gfxFrameFillGradientRect")) return;
    fillGradientRect(Form::Standalone, topLeft, topRight, bottomLeft, bottomRight, x, y, width, height);
}
extern "C" void gfxFrameFillGradientRect(Color topLeft, Color topRight, Color bottomLeft, Color bottomRight, int x,
                                         int y, int width, int height) {
    fillGradientRect(Form::Frame, topLeft, topRight, bottomLeft, bottomRight, x, y, width, height);
}
extern "C" void gfxDrawLine(int x0, int y0, int x1, int y1, Color color) {
    if (refusedInFrame("gfxDrawLine", "gfxFrameDrawLine")) return;
    drawLine(Form::Standalone, x0, y0, x1, y1, color);
}
extern "C" void gfxFrameDrawLine(int x0, int y0, int x1, int y1, Color color) {
    drawLine(Form::Frame, x0, y0, x1, y1, color);
}
extern "C" void gfxFillTriangle(Color color, float x0, float y0, float x1, float y1, float x2, float y2) {
    if (refusedInFrame("gfxFillTriangle", "gfxFrameFillTriangle")) return;
    fillTriangle(Form::Standalone, color, x0, y0, x1, y1, x2, y2);
}
extern "C" void gfxFrameFillTriangle(Color color, float x0, float y0, float x1, float y1, float x2, float y2) {
    fillTriangle(Form::Frame, color, x0, y0, x1, y1, x2, y2);
}
extern "C" void gfxFillPolygon(Color color, const GfxPoint *points, int count) {
    if (refusedInFrame("gfxFillPolygon", "gfxFrameFillPolygon")) return;
    fillPolygon(Form::Standalone, color, points, count);
}
extern "C" void gfxFrameFillPolygon(Color color, const GfxPoint *points, int count) {
    fillPolygon(Form::Frame, color, points, count);
}
extern "C" void gfxFillShadedPolygon(const GfxShadedPoint *points, int count) {
    if (refusedInFrame("gfxFillShadedPolygon", "gfxFrameFillShadedPolygon")) return;
    fillShadedPolygon(Form::Standalone, points, count);
}
extern "C" void gfxFrameFillShadedPolygon(const GfxShadedPoint *points, int count) {
    fillShadedPolygon(Form::Frame, points, count);
}
