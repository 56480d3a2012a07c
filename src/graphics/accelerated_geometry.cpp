// Vertices of the accelerated draws: clipping to the drawing area, the
// vertex records, and the reservation and draw words of each primitive.
#include "graphics/accelerated_geometry.h"

#include <mirl/ge.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/accelerated_core.h"

namespace mirl::accelerated {
namespace {

// Records in the engine's layout: texture coordinates, colour, position,
// each aligned to its size.
struct TexturedVertex16 {
    // Sixteen bytes: 16-bit texel coordinates, packed colour, 16-bit position, and padding that
    // keeps the record's size a multiple of its 4-byte colour. Used only for sprites whose corners
    // and texel coordinates are all whole numbers.
    uint16_t u, v;
    uint32_t color;
    int16_t x, y, z;
    uint16_t padding;
};
struct TexturedVertex {
    float u, v;
    uint32_t color;
    float x, y, z;
};
struct ColorVertex {
    uint32_t color;
    float x, y, z;
};
// reserve sizes the list space from sizeof, so each record must match the layout its vertex-type
// flags describe.
static_assert(sizeof(TexturedVertex16) == 16 && sizeof(TexturedVertex) == 24 && sizeof(ColorVertex) == 16);
static_assert(sizeof(GeClearVertex) == 12);

// Each flag set must name exactly the fields, widths and order of the record written with it.
constexpr int TEXTURED_16 = GE_VERTEX_TEXCOORD_16BIT | GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH;
constexpr int TEXTURED_FLOAT =
    GE_VERTEX_TEXCOORD_32BITF | GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF | GE_VERTEX_THROUGH;
constexpr int COLORED_FLOAT = GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF | GE_VERTEX_THROUGH;

// A triangle clipped by four planes has at most seven corners.
constexpr int MAX_CLIPPED_CORNERS = 7;
// Two fans of seven 24-byte corners: 2 * (6 + 7 * 6) = 96 words, the figure the header's constant
// states.
static_assert(MAX_TEXTURED_QUAD_WORDS == 2 * (DRAW_WORDS + MAX_CLIPPED_CORNERS * sizeof(TexturedVertex) / 4),
              "a four-cornered polygon is cut into two triangles");
// A line's end is carried 9/16 of a pixel on along its major axis: out of
// the last pixel's diamond, which the line then leaves (so it is drawn),
// and not out of the next one's.
constexpr float LINE_END_EXTENSION = 9.0f / 16.0f;
constexpr float PIXEL_CENTRE = 0.5f;

// Channel i goes to byte i, so red lands in the low byte, the order corner unpacks. Channels are
// rounded then clamped: 255.6 gives 255 and -0.4 gives 0.
uint32_t packColor(const float color[4]) {
    uint32_t packed = 0;
    for (int channel = 0; channel < 4; ++channel) {
        auto value = static_cast<uint32_t>(std::clamp(std::lround(color[channel]), 0L, 255L));
        packed |= value << (8 * channel);
    }
    return packed;
}

// Interpolates position, texture coordinates and every colour channel alike, so a cut corner keeps
// what the edge carried at that point.
Corner lerp(const Corner &a, const Corner &b, float t) {
    Corner c;
    c.x = a.x + (b.x - a.x) * t;
    c.y = a.y + (b.y - a.y) * t;
    c.u = a.u + (b.u - a.u) * t;
    c.v = a.v + (b.v - a.v) * t;
    for (int i = 0; i < 4; ++i) c.color[i] = a.color[i] + (b.color[i] - a.color[i]) * t;
    return c;
}

// Inclusive of x1 and y1: a corner on the far edge bounds the last pixel and needs no clipping.
bool inside(const Corner &c, const Area &area) {
    return c.x >= area.x0 && c.x <= area.x1 && c.y >= area.y0 && c.y <= area.y1;
}

// One Sutherland-Hodgman pass: keeps what lies on the side of the plane
// axis = limit given by `keepBelow`.
int clipPlane(const Corner *in, int count, Corner *out, bool xAxis, float limit, bool keepBelow) {
    // Positive on the kept side. For keepBelow with limit 480, y = 500 gives -20 and the corner is
    // dropped.
    auto distance = [&](const Corner &c) {
        float value = xAxis ? c.x : c.y;
        return keepBelow ? limit - value : value - limit;
    };
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const Corner &a = in[i];
        const Corner &b = in[(i + 1) % count];
        float da = distance(a), db = distance(b);
        // Each input corner writes at most two, so a triangle grows by at most one corner per
        // plane: 3, 4, 5, 6, 7.
        if (da >= 0) out[written++] = a;
        if ((da >= 0) != (db >= 0)) {
            // da and db differ in sign here, so t lies in [0, 1]: da = 10 and db = -30 give t =
            // 0.25.
            Corner c = lerp(a, b, da / (da - db));
            // Exactly on the plane, whatever the rounding of t.
            (xAxis ? c.x : c.y) = limit;
            out[written++] = c;
        }
    }
    return written;
}

int clipToArea(const Corner *corners, int count, const Area &area, Corner *out) {
    // The two buffers alternate between passes; one slot beyond seven is spare.
    Corner first[MAX_CLIPPED_CORNERS + 1], second[MAX_CLIPPED_CORNERS + 1];
    int n = clipPlane(corners, count, first, true, static_cast<float>(area.x0), false);
    n = clipPlane(first, n, second, true, static_cast<float>(area.x1), true);
    n = clipPlane(second, n, first, false, static_cast<float>(area.y0), false);
    n = clipPlane(first, n, out, false, static_cast<float>(area.y1), true);
    // Interpolation may round a hair past a plane cut earlier.
    for (int i = 0; i < n; ++i) {
        out[i].x = std::clamp(out[i].x, static_cast<float>(area.x0), static_cast<float>(area.x1));
        out[i].y = std::clamp(out[i].y, static_cast<float>(area.y0), static_cast<float>(area.y1));
    }
    return n;
}

template <class Record>
Record *reserve(int count) {
    // Bytes round up to whole words: two TexturedVertex16 are 32 bytes, 8 words, plus DRAW_WORDS.
    // The room is taken first so the vertices and the draw word that reads them land in the same
    // list.
    size_t bytes = sizeof(Record) * static_cast<size_t>(count);
    ensureRoom(DRAW_WORDS + (bytes + 3) / 4);
    return static_cast<Record *>(geListReserve(static_cast<int>(bytes)));
}

// Corners are fetched one at a time from source and written straight into the reservation; z is
// always 0.
void emitFan(CornerSource source, const void *context, int count, bool textured) {
    if (textured) {
        auto *vertices = reserve<TexturedVertex>(count);
        for (int i = 0; i < count; ++i) {
            Corner c = source(context, i);
            vertices[i] = TexturedVertex{c.u, c.v, packColor(c.color), c.x, c.y, 0};
        }
        geDrawVertices(GE_PRIMITIVE_TRIANGLE_FAN, TEXTURED_FLOAT, count, nullptr, vertices);
    } else {
        auto *vertices = reserve<ColorVertex>(count);
        for (int i = 0; i < count; ++i) {
            Corner c = source(context, i);
            vertices[i] = ColorVertex{packColor(c.color), c.x, c.y, 0};
        }
        geDrawVertices(GE_PRIMITIVE_TRIANGLE_FAN, COLORED_FLOAT, count, nullptr, vertices);
    }
}

Corner fromArray(const void *context, int index) { return static_cast<const Corner *>(context)[index]; }

// True only for an integer of magnitude at most 32767, so the 16-bit casts below keep the value;
// NaN fails the equality.
bool whole(float value) { return value == std::floor(value) && std::fabs(value) <= INT16_MAX; }

}  // namespace

// Unpacks low byte first, the order packColor packs, so packing the result gives color back; u and
// v stay 0.
Corner corner(float x, float y, Color color) {
    Corner c;
    c.x = x;
    c.y = y;
    for (int i = 0; i < 4; ++i) c.color[i] = static_cast<float>(color >> (8 * i) & 0xFF);
    return c;
}

void emitSprite(const Corner &topLeft, const Corner &bottomRight, bool textured) {
    Area area = drawingArea();
    float x0 = std::max(topLeft.x, static_cast<float>(area.x0)), x1 = std::min(bottomRight.x, static_cast<float>(area.x1));
    float y0 = std::max(topLeft.y, static_cast<float>(area.y0)), y1 = std::min(bottomRight.y, static_cast<float>(area.y1));
    // Also returns when the rectangle lies wholly outside the area or has no size.
    if (!(x0 < x1 && y0 < y1)) return;
    // Texture coordinates follow the cut linearly.
    auto at = [](float a, float b, float ua, float ub, float x) { return ua + (x - a) * (ub - ua) / (b - a); };
    float u0 = at(topLeft.x, bottomRight.x, topLeft.u, bottomRight.u, x0);
    float u1 = at(topLeft.x, bottomRight.x, topLeft.u, bottomRight.u, x1);
    float v0 = at(topLeft.y, bottomRight.y, topLeft.v, bottomRight.v, y0);
    float v1 = at(topLeft.y, bottomRight.y, topLeft.v, bottomRight.v, y1);
    // One colour for both vertices, taken from the bottom-right corner.
    uint32_t color = packColor(bottomRight.color);
    bool whole16 = whole(x0) && whole(x1) && whole(y0) && whole(y1);
    // An untextured rectangle on whole pixels takes the 12-byte clear-vertex form.
    if (!textured && whole16) {
        auto *vertices = reserve<GeClearVertex>(2);
        vertices[0] = GeClearVertex{color, static_cast<int16_t>(x0), static_cast<int16_t>(y0), 0, 0};
        vertices[1] = GeClearVertex{color, static_cast<int16_t>(x1), static_cast<int16_t>(y1), 0, 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_CLEAR, 2, nullptr, vertices);
    } else if (!textured) {
        auto *vertices = reserve<ColorVertex>(2);
        vertices[0] = ColorVertex{color, x0, y0, 0};
        vertices[1] = ColorVertex{color, x1, y1, 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, COLORED_FLOAT, 2, nullptr, vertices);
    } else if (whole16 && whole(u0) && whole(u1) && whole(v0) && whole(v1) && u0 >= 0 && u1 >= 0 && v0 >= 0 &&
               v1 >= 0) {
        auto *vertices = reserve<TexturedVertex16>(2);
        vertices[0] = TexturedVertex16{static_cast<uint16_t>(u0), static_cast<uint16_t>(v0), color,
                                       static_cast<int16_t>(x0), static_cast<int16_t>(y0), 0, 0};
        vertices[1] = TexturedVertex16{static_cast<uint16_t>(u1), static_cast<uint16_t>(v1), color,
                                       static_cast<int16_t>(x1), static_cast<int16_t>(y1), 0, 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, TEXTURED_16, 2, nullptr, vertices);
    } else {
        auto *vertices = reserve<TexturedVertex>(2);
        vertices[0] = TexturedVertex{u0, v0, color, x0, y0, 0};
        vertices[1] = TexturedVertex{u1, v1, color, x1, y1, 0};
        geDrawVertices(GE_PRIMITIVE_SPRITES, TEXTURED_FLOAT, 2, nullptr, vertices);
    }
}

void emitPolygon(CornerSource source, const void *context, int count, bool textured) {
    // Fewer than three corners enclose nothing.
    if (count < 3) return;
    Area area = drawingArea();
    bool within = true;
    // When every corner is inside, the fan goes out unclipped, straight from source, with no copy.
    for (int i = 0; i < count && within; ++i) within = inside(source(context, i), area);
    if (within) {
        emitFan(source, context, count, textured);
        return;
    }
    // Triangle by triangle, so that each keeps its own plane of colours.
    Corner first = source(context, 0);
    // Triangles (0, i, i+1) cover the convex polygon; a triangle wholly outside clips to no
    // corners and is skipped.
    for (int i = 1; i + 1 < count; ++i) {
        Corner triangle[3] = {first, source(context, i), source(context, i + 1)};
        Corner clipped[MAX_CLIPPED_CORNERS + 1];
        int n = clipToArea(triangle, 3, area, clipped);
        if (n >= 3) emitFan(fromArray, clipped, n, textured);
    }
}

void emitPolygon(const Corner *corners, int count, bool textured) { emitPolygon(fromArray, corners, count, textured); }

void emitLine(const Corner &from, const Corner &to) {
    Area area = drawingArea();
    Corner a = from, b = to;
    // Moves both ends from pixel corners to pixel centres.
    a.x += PIXEL_CENTRE, a.y += PIXEL_CENTRE, b.x += PIXEL_CENTRE, b.y += PIXEL_CENTRE;
    float dx = b.x - a.x, dy = b.y - a.y;
    float major = std::max(std::fabs(dx), std::fabs(dy));
    // A zero-length line is one point. After the shift, a point exactly on x1 or y1 lies past the
    // area's last pixel, so it is dropped.
    if (major == 0) {
        if (!inside(a, area) || a.x == area.x1 || a.y == area.y1) return;
        auto *vertex = reserve<ColorVertex>(1);
        vertex[0] = ColorVertex{packColor(a.color), a.x, a.y, 0};
        geDrawVertices(GE_PRIMITIVE_POINTS, COLORED_FLOAT, 1, nullptr, vertex);
        return;
    }
    // Example: (0, 0) to (10, 4) gives b = (10.5, 4.5); major is 10, so b moves to (11.0625,
    // 4.725).
    b.x += dx * LINE_END_EXTENSION / major;
    b.y += dy * LINE_END_EXTENSION / major;
    // Liang-Barsky against the area; the scissor decides the edge pixels.
    float t0 = 0, t1 = 1;
    float ex = b.x - a.x, ey = b.y - a.y;
    const float p[4] = {-ex, ex, -ey, ey};
    const float q[4] = {a.x - area.x0, area.x1 - a.x, a.y - area.y0, area.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: wholly outside it when q is negative, otherwise this edge does
        // not limit t.
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        // Entering edges (p negative) raise t0 and leaving edges lower t1. With a.x = -4.5, ex =
        // 10 and x0 = 0, t = 0.45 becomes t0.
        float t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // An empty or reversed interval means the line misses the area.
    if (t0 >= t1) return;
    Corner start = lerp(a, b, t0), end = lerp(a, b, t1);
    // Rounding of t can land a hair outside the area, as in clipToArea.
    for (Corner *c : {&start, &end}) {
        c->x = std::clamp(c->x, static_cast<float>(area.x0), static_cast<float>(area.x1));
        c->y = std::clamp(c->y, static_cast<float>(area.y0), static_cast<float>(area.y1));
    }
    // Each end keeps its own colour, interpolated at the cut, so the engine can shade along the
    // line.
    auto *vertices = reserve<ColorVertex>(2);
    vertices[0] = ColorVertex{packColor(start.color), start.x, start.y, 0};
    vertices[1] = ColorVertex{packColor(end.color), end.x, end.y, 0};
    geDrawVertices(GE_PRIMITIVE_LINES, COLORED_FLOAT, 2, nullptr, vertices);
}

}  // namespace mirl::accelerated
