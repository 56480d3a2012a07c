/*
 * Turns clip-space vertices of triangles, lines, points and sprites into screen vertices. Each
 * primitive is first rejected when all its vertices lie beyond one common clip plane. Without
 * depth clamp, any vertex with w <= 0 drops it. With depth clamp, triangles and lines are cut at
 * the near plane z = -w with interpolated vertices, while sprites and points are not.
 * projectVertex divides by w, maps through the viewport, checks the guard band and depth range,
 * and writes 1/16-pixel coordinates and perspective-divided texture coordinates. Triangles are
 * then culled by the sign of their area.
 */
#include "engine/clipping.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

// Depth is kept in the 16-bit range.
constexpr float MAX_DEPTH = 65535;

// The engine compares against the clip planes in float24, so z/w one float24
// step above 1 is already outside.
float toFloat24(float value) { return std::bit_cast<float>(std::bit_cast<uint32_t>(value) & 0xFFFFFF00u); }

// One bit per clip plane the vertex lies beyond.
uint32_t outcode(const Vec4 &clip) {
    // Masking the low mantissa bits truncates each value toward zero before the comparisons.
    float x = toFloat24(clip.x), y = toFloat24(clip.y), z = toFloat24(clip.z), w = toFloat24(clip.w);
    // Bits 1 and 2 are x, 4 and 8 are y, 16 and 32 are z; ANDing the codes of all vertices finds a
    // plane they all lie beyond.
    return (x > w ? 1u : 0u) | (x < -w ? 2u : 0u) | (y > w ? 4u : 0u) | (y < -w ? 8u : 0u) | (z > w ? 16u : 0u) |
           (z < -w ? 32u : 0u);
}

// Distance inside the near plane z = -w (>= 0 inside).
float nearDistance(const ClipVertex &v) { return v.clip.z + v.clip.w; }

// Per-channel fixed-point blend. t8 = 256 gives b exactly; t8 = 128 with channels 0 and 255 gives
// (255*128) >> 8 = 127.
uint32_t mixColour(uint32_t a, uint32_t b, uint32_t t8) {
    auto channel = [&](int shift) { return ((((a >> shift) & 0xFF) * (256 - t8) + ((b >> shift) & 0xFF) * t8) >> 8) << shift; };
    return channel(0) | channel(8) | channel(16) | channel(24);
}

// The point at t on the way from a to b: position and texture linearly,
// 8-bit colours and fog in 1/256 steps.
ClipVertex between(const ClipVertex &a, const ClipVertex &b, float t) {
    // Comparisons with NaN are false, so NaN becomes 0 and t stays in [0, 1].
    t = t > 0 ? std::min(t, 1.0f) : 0;  // NaN too, from infinite coordinates
    auto lerp = [t](float x, float y) { return x + (y - x) * t; };
    ClipVertex v;
    v.clip = {lerp(a.clip.x, b.clip.x), lerp(a.clip.y, b.clip.y), lerp(a.clip.z, b.clip.z), lerp(a.clip.w, b.clip.w)};
    v.s = lerp(a.s, b.s);
    v.t = lerp(a.t, b.t);
    v.q = lerp(a.q, b.q);
    // t8 runs from 0 to 256.
    uint32_t t8 = static_cast<uint32_t>(std::lround(256 * t));
    v.primary = mixColour(a.primary, b.primary, t8);
    v.secondary = mixColour(a.secondary, b.secondary, t8);
    v.fog = static_cast<uint8_t>((a.fog * (256 - t8) + b.fog * t8) >> 8);
    return v;
}

}  // namespace

ViewportPoint viewportPoint(const Viewport &port, const Vec4 &clip) {
    // Does no check on w; projectVertex checks it before calling.
    const float inverseW = 1 / clip.w;
    return {clip.x * inverseW * port.scaleX + port.centreX, clip.y * inverseW * port.scaleY + port.centreY,
            clip.z * inverseW * port.scaleZ + port.centreZ};
}

ClipDrop projectVertex(const ClipSetup &setup, const ClipVertex &v, ScreenVertex &out) {
    // Written negated so that a NaN w is also dropped.
    if (!(v.clip.w > 0)) return ClipDrop::BehindEye;
    const Viewport &port = setup.viewport;
    const ViewportPoint point = viewportPoint(port, v.clip);
    // The negated form rejects NaN coordinates too.
    if (!(point.x >= 0 && point.x < GUARD_BAND && point.y >= 0 && point.y < GUARD_BAND)) return ClipDrop::GuardBand;
    float z = point.z;
    if (setup.depthClamp) {
        // With clamp, NaN depth becomes 0 and the rest is held to [0, 65535].
        z = std::isnan(z) ? 0 : std::clamp(z, 0.0f, MAX_DEPTH);
    } else if (!(z >= 0 && z < MAX_DEPTH + 1)) {
        return ClipDrop::DepthRange;
    }
    const float inverseW = 1 / v.clip.w;
    // Screen coordinates are in 1/16 pixel, so x = 100.5 gives 1608 before the offset, which is
    // therefore in the same units.
    out.x = static_cast<int32_t>(std::floor(point.x * 16)) - port.offsetX;
    out.y = static_cast<int32_t>(std::floor(point.y * 16)) - port.offsetY;
    out.z = std::trunc(z);
    // Texture coordinates are divided by w for perspective.
    out.u = v.s * inverseW;
    out.v = v.t * inverseW;
    out.q = v.q * inverseW;
    out.primary = v.primary;
    out.secondary = v.secondary;
    out.fog = v.fog;
    return ClipDrop::None;
}

namespace {

// True when the vertex reaches the screen (out set).
bool project(const ClipSetup &setup, const ClipVertex &v, ScreenVertex &out) {
    return projectVertex(setup, v, out) == ClipDrop::None;
}

// Twice the signed area in 1/256 pixel^2; positive is clockwise on the
// screen (y grows downwards).
int64_t doubleArea(const ScreenPolygon &polygon) {
    // The shoelace sum in 1/16-pixel units. For (0,0), (16,0), (0,16) it is 256, positive:
    // clockwise with y growing downwards.
    int64_t area = 0;
    for (int i = 0; i < polygon.count; ++i) {
        const ScreenVertex &p = polygon.vertices[static_cast<size_t>(i)];
        const ScreenVertex &q = polygon.vertices[static_cast<size_t>((i + 1) % polygon.count)];
        area += int64_t{p.x} * q.y - int64_t{q.x} * p.y;
    }
    return area;
}

}  // namespace

ScreenPolygon clipTriangle(const ClipSetup &setup, const ClipVertex &a, const ClipVertex &b, const ClipVertex &c,
                              bool reversed) {
    ScreenPolygon polygon;
    auto drop = [&polygon](ClipDrop why) {
        polygon.dropped = why;
        return polygon;
    };
    // Rejects only when all three vertices share an outside plane; the rest goes on to projection.
    if (outcode(a.clip) & outcode(b.clip) & outcode(c.clip)) return drop(ClipDrop::ClipPlanes);
    // The polygon's corners: the triangle's own, or with the near plane
    // cutting it, the corners inside and the points where it cuts.
    const ClipVertex *kept[4];
    ClipVertex cuts[2];  // one plane cuts at most two edges
    int count = 0, made = 0;
    const ClipVertex *corners[3] = {&a, &b, &c};
    if (!setup.depthClamp) {
        for (const ClipVertex *corner : corners) {
            // Without depth clamp one corner with w <= 0 drops the whole triangle.
            if (!(corner->clip.w > 0)) return drop(ClipDrop::BehindEye);
            kept[count++] = corner;
        }
    } else {
        // One plane cuts a triangle into at most a quadrilateral.
        for (int i = 0; i < 3; ++i) {
            const ClipVertex &from = *corners[i], &to = *corners[(i + 1) % 3];
            float dFrom = nearDistance(from), dTo = nearDistance(to);
            if (dFrom >= 0) kept[count++] = &from;
            if ((dFrom >= 0) != (dTo >= 0) && made < 2) {
                // t is where the near distance reaches zero; with dFrom >= 0 > dTo it lies in [0,
                // 1].
                cuts[made] = between(from, to, dFrom / (dFrom - dTo));
                kept[count++] = &cuts[made++];
            }
        }
        if (count < 3) return drop(ClipDrop::ClipPlanes);
    }
    for (int i = 0; i < count; ++i) {
        ScreenVertex &out = polygon.vertices[static_cast<size_t>(i)];
        // A single corner failing projection drops the whole polygon; nothing is clipped against
        // the guard band.
        if (ClipDrop why = projectVertex(setup, *kept[i], out); why != ClipDrop::None) return drop(why);
        if (setup.flat) {
            // Flat shading gives every corner, cut points included, the third vertex's colours.
            out.primary = c.primary;
            out.secondary = c.secondary;
        }
    }
    polygon.count = count;
    if (setup.cull != CullWinding::None) {
        int64_t area = doubleArea(polygon);
        // reversed flips the winding sense before the test.
        if (reversed) area = -area;
        bool clockwise = area > 0;
        // Zero area counts as not clockwise. A culled polygon keeps its projected vertices, but
        // count 0 says none are used.
        if (clockwise == (setup.cull == CullWinding::Clockwise)) {
            polygon.count = 0;
            polygon.dropped = ClipDrop::Culled;
        }
    }
    return polygon;
}

bool clipLine(const ClipSetup &setup, const ClipVertex &a, const ClipVertex &b, ScreenVertex &outA,
              ScreenVertex &outB) {
    if (outcode(a.clip) & outcode(b.clip)) return false;
    ClipVertex from = a, to = b;
    if (!setup.depthClamp) {
        if (!(a.clip.w > 0 && b.clip.w > 0)) return false;
    } else {
        float dA = nearDistance(a), dB = nearDistance(b);
        if (dA < 0 && dB < 0) return false;
        // Each end behind the near plane is moved to where the line crosses it.
        if (dA < 0) from = between(a, b, dA / (dA - dB));
        if (dB < 0) to = between(b, a, dB / (dB - dA));
        // A cut end can still have w <= 0, which rejects the line.
        if (!(from.clip.w > 0 && to.clip.w > 0)) return false;
    }
    // Flat lines take the second vertex's colours at both ends.
    if (setup.flat) from.primary = to.primary, from.secondary = to.secondary;
    // If either end fails projection, the whole line is rejected.
    return project(setup, from, outA) && project(setup, to, outB);
}

bool clipPoint(const ClipSetup &setup, const ClipVertex &a, ScreenVertex &out) {
    // A point must lie inside every plane.
    return outcode(a.clip) == 0 && a.clip.w > 0 && project(setup, a, out);
}

bool clipSprite(const ClipSetup &setup, const ClipVertex &a, const ClipVertex &b, ScreenVertex &outA,
                ScreenVertex &outB) {
    if (outcode(a.clip) & outcode(b.clip)) return false;
    // Sprites are never cut at the near plane, even with depth clamp; any w <= 0 rejects them.
    if (!(a.clip.w > 0 && b.clip.w > 0)) return false;
    return project(setup, a, outA) && project(setup, b, outB);
}

}  // namespace mirl::emu::engine
