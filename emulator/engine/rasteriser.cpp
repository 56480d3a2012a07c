#include "engine/rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/pixel_pipeline.h"

namespace mirl::emu::engine {
namespace {

constexpr int32_t HALF_PIXEL = SUBPIXELS / 2;  // pixel centres are at +8/16

int64_t floorDiv(int64_t numerator, int64_t denominator) {  // denominator > 0
    int64_t quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return quotient;
}
int64_t ceilDiv(int64_t numerator, int64_t denominator) { return -floorDiv(-numerator, denominator); }

float channel(uint32_t colour, int index) { return static_cast<float>((colour >> (8 * index)) & 0xFF); }

// The flat parts of a span: colour and secondary colour of the provoking
// vertex, no fog.
SpanInput flatSpan(const ScreenVertex &provoking) {
    SpanInput in;
    in.colour = provoking.primary;
    in.secondary = provoking.secondary;
    in.fog.start = 255;
    return in;
}

// ---- points ----

void drawPoint(const ScreenVertex &p, const RasterSetup &s, DrawOutcome &outcome) {
    ++outcome.primitives;
    const int x = p.x >> SUBPIXEL_BITS, y = p.y >> SUBPIXEL_BITS;
    if (x < s.clip.x0 || x >= s.clip.x1 || y < s.clip.y0 || y >= s.clip.y1) return;
    SpanInput in = flatSpan(p);
    in.y = y;
    in.x0 = x;
    in.x1 = x + 1;
    in.z.start = p.z;
    in.fog.start = p.fog;
    in.u.start = p.u;
    in.v.start = p.v;
    in.q.start = p.q;
    in.perspective = p.q != 1.0f;
    s.pipeline->span(in);
}

// ---- lines ----

// The pixels along the major axis whose centre line the line crosses, from
// its start (included) to its end (left out), each with the attributes
// taken linearly along that axis.
void drawLine(const ScreenVertex &a, const ScreenVertex &b, const RasterSetup &s, DrawOutcome &outcome) {
    ++outcome.primitives;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    const int64_t majorStart = xMajor ? a.x : a.y, majorDelta = xMajor ? dx : dy;
    const int64_t minorStart = xMajor ? a.y : a.x, minorDelta = xMajor ? dy : dx;
    // Centres c * 16 + 8 in [start, end) going up, or (end, start] going down.
    int64_t first, last;
    if (majorDelta > 0) {
        first = ceilDiv(majorStart - HALF_PIXEL, SUBPIXELS);
        last = ceilDiv(majorStart + majorDelta - HALF_PIXEL, SUBPIXELS) - 1;
    } else {
        first = floorDiv(majorStart + majorDelta - HALF_PIXEL, SUBPIXELS) + 1;
        last = floorDiv(majorStart - HALF_PIXEL, SUBPIXELS);
    }
    // Only the columns (or rows) inside the clip can be drawn.
    first = std::max<int64_t>(first, xMajor ? s.clip.x0 : s.clip.y0);
    last = std::min<int64_t>(last, (xMajor ? s.clip.x1 : s.clip.y1) - 1);
    const bool gouraud = s.gouraud && !s.clear;
    const ScreenVertex &provoking = b;
    const double length = std::hypot(double(dx), double(dy));
    for (int64_t c = first; c <= last; ++c) {
        const int64_t centre = c * SUBPIXELS + HALF_PIXEL;
        const double t = double(centre - majorStart) / double(majorDelta);
        const int64_t minor = minorStart + static_cast<int64_t>(std::floor(t * double(minorDelta)));
        const int64_t other = floorDiv(minor, SUBPIXELS);
        const int64_t x = xMajor ? c : other, y = xMajor ? other : c;
        if (x < s.clip.x0 || x >= s.clip.x1 || y < s.clip.y0 || y >= s.clip.y1) continue;
        auto lerp = [t](float from, float to) { return static_cast<float>(from + (to - from) * t); };
        SpanInput in = flatSpan(provoking);
        in.y = static_cast<int>(y);
        in.x0 = static_cast<int>(x);
        in.x1 = in.x0 + 1;
        in.z.start = lerp(a.z, b.z);
        in.fog.start = lerp(a.fog, b.fog);
        in.u.start = lerp(a.u, b.u);
        in.v.start = lerp(a.v, b.v);
        in.q.start = lerp(a.q, b.q);
        in.perspective = a.q != 1.0f || b.q != 1.0f;
        if (gouraud) {
            in.gouraud = true;
            in.red.start = lerp(channel(a.primary, 0), channel(b.primary, 0));
            in.green.start = lerp(channel(a.primary, 1), channel(b.primary, 1));
            in.blue.start = lerp(channel(a.primary, 2), channel(b.primary, 2));
            in.alpha.start = lerp(channel(a.primary, 3), channel(b.primary, 3));
        }
        if (s.lineAntialias) {
            // Anti-aliased: the alpha is 128 - |o|, o the pixel centre's
            // distance from the line in 1/16 pixel (truncated).
            const double o = std::abs(double(x * SUBPIXELS + HALF_PIXEL - a.x) * double(dy) -
                                      double(y * SUBPIXELS + HALF_PIXEL - a.y) * double(dx)) / length;
            const uint32_t alpha = static_cast<uint32_t>(std::max(0.0, 128 - std::floor(o)));
            in.alpha = {static_cast<float>(alpha), 0};
            in.colour = (in.colour & 0x00FFFFFFu) | alpha << 24;
        }
        s.pipeline->span(in);
    }
}

// ---- triangles ----

// One attribute as a plane over the triangle, in pixels: value at a pixel
// centre, change per pixel to the right.
struct Plane {
    double atOrigin = 0, dx = 0, dy = 0;  // value at pixel (0, 0)'s centre
    Attribute span(int x, int y) const {
        return {static_cast<float>(atOrigin + dx * x + dy * y), static_cast<float>(dx)};
    }
};

class TrianglePlanes {
public:
    TrianglePlanes(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c)
        : ax_(a.x / double(SUBPIXELS)), ay_(a.y / double(SUBPIXELS)) {
        x1_ = b.x / double(SUBPIXELS) - ax_;
        y1_ = b.y / double(SUBPIXELS) - ay_;
        x2_ = c.x / double(SUBPIXELS) - ax_;
        y2_ = c.y / double(SUBPIXELS) - ay_;
        determinant_ = x1_ * y2_ - x2_ * y1_;
    }
    Plane of(double f0, double f1, double f2) const {
        Plane p;
        p.dx = ((f1 - f0) * y2_ - (f2 - f0) * y1_) / determinant_;
        p.dy = ((f2 - f0) * x1_ - (f1 - f0) * x2_) / determinant_;
        // Centre of pixel (0, 0) is (0.5, 0.5).
        p.atOrigin = f0 + p.dx * (0.5 - ax_) + p.dy * (0.5 - ay_);
        return p;
    }

private:
    double ax_, ay_, x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0, determinant_ = 1;
};

// An edge from a to b of a triangle whose inside is on its positive side:
// E(p) = (b.x - a.x)(p.y - a.y) - (b.y - a.y)(p.x - a.x), in 1/16 pixels.
struct Edge {
    int64_t stepX = 0;  // E's change per pixel to the right
    int64_t stepY = 0;
    int64_t atOrigin = 0;  // E at pixel (0, 0)'s centre
    int64_t bias = 0;      // 0 on a top or left edge (centres on it are inside), else 1

    Edge(const ScreenVertex &a, const ScreenVertex &b) {
        const int64_t ex = int64_t{b.x} - a.x, ey = int64_t{b.y} - a.y;
        // A left edge has the inside to its right; a top edge is level with the inside below.
        const bool topLeft = -ey > 0 || (ey == 0 && ex > 0);
        bias = topLeft ? 0 : 1;
        stepX = -ey * SUBPIXELS;
        stepY = ex * SUBPIXELS;
        atOrigin = ex * (HALF_PIXEL - int64_t{a.y}) - ey * (HALF_PIXEL - int64_t{a.x});
    }
    // Narrows [first, last] to the columns of row y inside this edge.
    void columns(int64_t y, int64_t &first, int64_t &last) const {
        const int64_t row = atOrigin + stepY * y;  // E(x) = row + stepX * x >= bias
        if (stepX > 0)
            first = std::max(first, ceilDiv(bias - row, stepX));
        else if (stepX < 0)
            last = std::min(last, floorDiv(row - bias, -stepX));
        else if (row < bias)
            last = first - 1;
    }
};

void drawTriangle(const ScreenVertex &v0, const ScreenVertex &v1, const ScreenVertex &v2, const RasterSetup &s,
                  DrawOutcome &outcome) {
    ++outcome.primitives;
    const ScreenVertex &provoking = v2;
    const int64_t area = (int64_t{v1.x} - v0.x) * (int64_t{v2.y} - v0.y) - (int64_t{v1.y} - v0.y) * (int64_t{v2.x} - v0.x);
    if (area == 0) return;
    // Both windings are drawn; order the corners so that the inside is positive.
    const ScreenVertex &a = v0, &b = area > 0 ? v1 : v2, &c = area > 0 ? v2 : v1;

    auto pixelRange = [](int32_t low, int32_t high, int clipLow, int clipHigh, int64_t &first, int64_t &last) {
        first = std::max<int64_t>(ceilDiv(int64_t{low} - HALF_PIXEL, SUBPIXELS), clipLow);
        last = std::min<int64_t>(floorDiv(int64_t{high} - HALF_PIXEL, SUBPIXELS), clipHigh - 1);
    };
    int64_t left, right, top, bottom;
    pixelRange(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), s.clip.x0, s.clip.x1, left, right);
    pixelRange(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), s.clip.y0, s.clip.y1, top, bottom);
    if (left > right || top > bottom) return;
    const Edge edges[3] = {Edge(a, b), Edge(b, c), Edge(c, a)};

    const TrianglePlanes planes(v0, v1, v2);
    // Fog and the texture coordinates only where the draw's fragments use
    // them: the pipeline reads neither otherwise.
    const FragmentState &fragments = s.pipeline->state();
    const bool textured = fragments.sampler != nullptr, fogged = fragments.fog;
    const Plane z = planes.of(v0.z, v1.z, v2.z);
    Plane fog, u, v, q;
    if (fogged) fog = planes.of(v0.fog, v1.fog, v2.fog);
    if (textured) {
        u = planes.of(v0.u, v1.u, v2.u);
        v = planes.of(v0.v, v1.v, v2.v);
        q = planes.of(v0.q, v1.q, v2.q);
    }
    const bool gouraud = s.gouraud && !s.clear;
    Plane colour[4];
    if (gouraud)
        for (int i = 0; i < 4; ++i)
            colour[i] = planes.of(channel(v0.primary, i), channel(v1.primary, i), channel(v2.primary, i));
    SpanInput in = flatSpan(provoking);
    in.gouraud = gouraud;
    in.perspective = v0.q != 1.0f || v1.q != 1.0f || v2.q != 1.0f;
    for (int64_t y = top; y <= bottom; ++y) {
        int64_t first = left, last = right;
        for (const Edge &edge : edges) edge.columns(y, first, last);
        if (first > last) continue;
        const int x = static_cast<int>(first), row = static_cast<int>(y);
        in.y = row;
        in.x0 = x;
        in.x1 = static_cast<int>(last) + 1;
        in.z = z.span(x, row);
        if (fogged) in.fog = fog.span(x, row);
        if (textured) {
            in.u = u.span(x, row);
            in.v = v.span(x, row);
            in.q = q.span(x, row);
        }
        if (gouraud) {
            in.red = colour[0].span(x, row);
            in.green = colour[1].span(x, row);
            in.blue = colour[2].span(x, row);
            in.alpha = colour[3].span(x, row);
        }
        s.pipeline->span(in);
    }
}

// ---- sprites ----

void drawSprite(const ScreenVertex &a, const ScreenVertex &b, const RasterSetup &s, DrawOutcome &outcome) {
    ++outcome.primitives;
    const int left = std::max((std::min(a.x, b.x) + 6) >> SUBPIXEL_BITS, s.clip.x0);
    const int right = std::min((std::max(a.x, b.x) + 7) >> SUBPIXEL_BITS, s.clip.x1);
    const int top = std::max((std::min(a.y, b.y) + 7) >> SUBPIXEL_BITS, s.clip.y0);
    const int bottom = std::min((std::max(a.y, b.y) + 7) >> SUBPIXEL_BITS, s.clip.y1);
    if (left >= right || top >= bottom) return;
    // Corners on the anti-diagonal turn the texture: u follows y, v follows x.
    const bool rotated = (a.x < b.x && a.y > b.y) || (a.x > b.x && a.y < b.y);
    const Ramp alongX(a.x, b.x, rotated ? a.v : a.u, rotated ? b.v : b.u);
    const Ramp alongY(a.y, b.y, rotated ? a.u : a.v, rotated ? b.u : b.v);
    SpanInput in = flatSpan(b);
    in.x0 = left;
    in.x1 = right;
    in.z.start = b.z;
    in.fog.start = b.fog;
    in.q.start = b.q;
    Attribute &xAxis = rotated ? in.v : in.u;
    xAxis = alongX.at(left);
    // The level of detail takes the larger texel step of both axes.
    s.pipeline->setTexelsPerPixel(std::max(std::abs(alongX.step), std::abs(alongY.step)));
    s.pipeline->sprite(in, SpriteRows{top, bottom, alongY, rotated});
}

}  // namespace

Clip Clip::of(const RegisterFile &r) {
    const CoordinatesWord scissorStart = r.scissorStart(), scissorEnd = r.scissorEnd();
    const CoordinatesWord regionStart = r.regionStart(), regionEnd = r.regionEnd();
    return {static_cast<int>(std::max(scissorStart.x(), regionStart.x())),
            static_cast<int>(std::max(scissorStart.y(), regionStart.y())),
            static_cast<int>(std::min(scissorEnd.x(), regionEnd.x())) + 1,
            static_cast<int>(std::min(scissorEnd.y(), regionEnd.y())) + 1};
}

bool Rasteriser::stopped() const { return setup_.pipeline->exhausted(); }

void Rasteriser::point(const ScreenVertex &a) {
    if (!stopped()) drawPoint(a, setup_, outcome_);
}

void Rasteriser::line(const ScreenVertex &a, const ScreenVertex &b) {
    if (!stopped()) drawLine(a, b, setup_, outcome_);
}

void Rasteriser::triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) {
    if (!stopped()) drawTriangle(a, b, c, setup_, outcome_);
}

void Rasteriser::sprite(const ScreenVertex &a, const ScreenVertex &b) {
    if (!stopped()) drawSprite(a, b, setup_, outcome_);
}

}  // namespace mirl::emu::engine
