// From clip space to the screen in transform mode: the clip-plane cull,
// near-plane clipping (clip flag on) or the depth-range discard (off), the
// viewport, the guard band, the offset, and face culling. Every primitive
// that survives leaves as drawing-space vertices with perspective-correct
// texture coordinates (s/w, t/w, q/w).
#pragma once

#include <array>
#include <cstdint>

#include "engine/screen_vertex.h"
#include "engine/transform.h"

namespace mirl::emu::engine {

struct Viewport {
    float scaleX = 1, scaleY = 1, scaleZ = 1;
    float centreX = 0, centreY = 0, centreZ = 0;
    int32_t offsetX = 0, offsetY = 0;  // 1/16 pixel
};

// Which screen winding face culling removes.
enum class CullWinding { None, Clockwise, CounterClockwise };

struct ClipSetup {
    Viewport viewport;
    bool depthClamp = false;  // the clip flag: clip at the near plane and clamp depth
    CullWinding cull = CullWinding::None;
    bool flat = false;        // flat shading: clipped triangles keep the provoking colours
};

// Why a primitive, or one vertex of it, does not reach the screen.
enum class ClipDrop : uint8_t {
    None,        // it does
    ClipPlanes,  // all its vertices beyond the same clip plane
    BehindEye,   // a vertex at w <= 0 (clip flag off, or still after near clipping)
    GuardBand,   // a vertex outside the guard band
    DepthRange,  // clip flag off: a vertex's depth outside 0..65535
    Culled,      // face culling
};

// A clipped triangle: 0, 3 or 4 vertices, drawn as a fan from vertex 0;
// with 0, `dropped` says why.
struct ScreenPolygon {
    std::array<ScreenVertex, 4> vertices;
    int count = 0;
    ClipDrop dropped = ClipDrop::None;
};

// Where the viewport puts a clip-space position (w > 0): screen pixels
// before the offset, and depth before it is clamped or truncated.
struct ViewportPoint {
    float x = 0, y = 0, z = 0;
};
ViewportPoint viewportPoint(const Viewport &viewport, const Vec4 &clip);

// One vertex to drawing space, as every primitive's vertices go: None with
// `out` set, or the rule that drops a primitive with this vertex (BehindEye,
// GuardBand or DepthRange).
ClipDrop projectVertex(const ClipSetup &setup, const ClipVertex &v, ScreenVertex &out);

// `reversed` marks the odd triangles of a strip, whose winding is flipped
// for the cull test.
ScreenPolygon clipTriangle(const ClipSetup &setup, const ClipVertex &a, const ClipVertex &b, const ClipVertex &c,
                              bool reversed = false);
// False when the line is dropped.
bool clipLine(const ClipSetup &setup, const ClipVertex &a, const ClipVertex &b, ScreenVertex &outA,
              ScreenVertex &outB);
bool clipPoint(const ClipSetup &setup, const ClipVertex &a, ScreenVertex &out);
// Sprites are never clipped or culled: both corners must project.
bool clipSprite(const ClipSetup &setup, const ClipVertex &a, const ClipVertex &b, ScreenVertex &outA,
                ScreenVertex &outB);

// Screen coordinates are 12 bits of whole pixels: [0, 4096).
constexpr float GUARD_BAND = 4096;

}  // namespace mirl::emu::engine
