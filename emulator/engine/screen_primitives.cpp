#include "engine/screen_primitives.h"

#include <algorithm>
#include <cmath>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

constexpr int32_t HALF = SUBPIXELS / 2;  // pixel centres at +8/16

int floorDiv16(int32_t v) { return v >> SUBPIXEL_BITS; }

// The values a span carries, per vertex.
struct Values {
    float r, g, b, a, z, fog, u, v, q;
};

Values valuesOf(const ScreenVertex &v, float width, float height) {
    return {static_cast<float>(red(v.primary)),
            static_cast<float>(green(v.primary)),
            static_cast<float>(blue(v.primary)),
            static_cast<float>(alpha(v.primary)),
            v.z,
            static_cast<float>(v.fog),
            v.u * width,
            v.v * height,
            v.q};
}

// One attribute's plane over the screen: value at (x, y) in 1/16 pixel.
struct Plane {
    double base = 0, dx = 0, dy = 0;  // value at the first vertex; change per 1/16 pixel
    int32_t x = 0, y = 0;

    Attribute span(int column, int row) const {
        double cx = (column * SUBPIXELS + HALF) - x, cy = (row * SUBPIXELS + HALF) - y;
        return {static_cast<float>(base + dx * cx + dy * cy), static_cast<float>(dx * SUBPIXELS)};
    }
};

Plane plane(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c, float va, float vb, float vc,
            double area) {
    Plane p;
    p.base = va;
    p.x = a.x;
    p.y = a.y;
    double db = vb - va, dc = vc - va;
    p.dx = (db * (c.y - a.y) - dc * (b.y - a.y)) / area;
    p.dy = (dc * (b.x - a.x) - db * (c.x - a.x)) / area;
    return p;
}

// Edge from p to q of a triangle turning clockwise on the screen (positive
// area): a pixel centre is inside when the edge function is positive, or
// zero on a top edge (horizontal, going right) or a left edge (going up).
struct Edge {
    int64_t dx, dy, x, y;
    bool topLeft;

    Edge(const ScreenVertex &p, const ScreenVertex &q)
        : dx(int64_t{q.x} - p.x), dy(int64_t{q.y} - p.y), x(p.x), y(p.y), topLeft((dy == 0 && dx > 0) || dy < 0) {}
    bool inside(int64_t px, int64_t py) const {
        int64_t e = dx * (py - y) - dy * (px - x);
        return e > 0 || (e == 0 && topLeft);
    }
};

}  // namespace

DrawingClip drawingClip(const RegisterFile &r) {
    const CoordinatesWord scissorStart = r.scissorStart(), scissorEnd = r.scissorEnd();
    const CoordinatesWord regionStart = r.regionStart(), regionEnd = r.regionEnd();
    return {static_cast<int>(std::max(scissorStart.x(), regionStart.x())),
            static_cast<int>(std::max(scissorStart.y(), regionStart.y())),
            static_cast<int>(std::min(scissorEnd.x(), regionEnd.x())) + 1,
            static_cast<int>(std::min(scissorEnd.y(), regionEnd.y())) + 1};
}

PipelineSink::PipelineSink(const RegisterFile &registers, PixelPipeline &pipeline, DrawOutcome &outcome)
    : pipeline_(pipeline), outcome_(outcome), clip_(drawingClip(registers)) {
    const bool clear = registers.clearMode().enable();
    gouraud_ = !clear && registers.shading().model() == ShadeModel::Gouraud;
    textured_ = !clear && registers.textureMapping().enable();
    textureWidth_ = static_cast<float>(1u << registers.textureSize(0).widthLog2());
    textureHeight_ = static_cast<float>(1u << registers.textureSize(0).heightLog2());
}

void PipelineSink::pixel(int x, int y, const ScreenVertex &v) {
    if (x < clip_.x0 || x >= clip_.x1 || y < clip_.y0 || y >= clip_.y1) return;
    SpanInput in;
    in.y = y;
    in.x0 = x;
    in.x1 = x + 1;
    in.colour = v.primary;
    in.secondary = v.secondary;
    in.z.start = v.z;
    in.fog.start = v.fog;
    in.perspective = textured_;
    in.u.start = v.u * textureWidth_;
    in.v.start = v.v * textureHeight_;
    in.q.start = v.q;
    pipeline_.span(in);
}

void PipelineSink::point(const ScreenVertex &a) {
    ++outcome_.primitives;
    pixel(floorDiv16(a.x), floorDiv16(a.y), a);
}

void PipelineSink::line(const ScreenVertex &a, const ScreenVertex &b) {
    ++outcome_.primitives;
    // One pixel per pixel step along the major axis, values linear along it.
    const int ax = floorDiv16(a.x), ay = floorDiv16(a.y), bx = floorDiv16(b.x), by = floorDiv16(b.y);
    const int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
    for (int i = 0; i < steps; ++i) {  // the last pixel belongs to the next line
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        ScreenVertex v = b;  // flat colour: the second vertex's
        v.z = a.z + (b.z - a.z) * t;
        v.fog = static_cast<uint8_t>(a.fog + (b.fog - a.fog) * t);
        v.u = a.u + (b.u - a.u) * t;
        v.v = a.v + (b.v - a.v) * t;
        v.q = a.q + (b.q - a.q) * t;
        if (gouraud_) {
            uint32_t colour = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                float from = static_cast<float>((a.primary >> shift) & 0xFF), to = static_cast<float>((b.primary >> shift) & 0xFF);
                colour |= static_cast<uint32_t>(from + (to - from) * t) << shift;
            }
            v.primary = colour;
        }
        pixel(ax + (bx - ax) * i / steps, ay + (by - ay) * i / steps, v);
    }
}

void PipelineSink::triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) {
    ++outcome_.primitives;
    const ScreenVertex &provoking = c;  // flat colours come from the last vertex
    const ScreenVertex *p0 = &a, *p1 = &b, *p2 = &c;
    int64_t area = (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
    if (area == 0) return;
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    const Edge edges[3] = {Edge(*p0, *p1), Edge(*p1, *p2), Edge(*p2, *p0)};
    const int left = std::max(clip_.x0, floorDiv16(std::min({a.x, b.x, c.x})));
    const int right = std::min(clip_.x1, floorDiv16(std::max({a.x, b.x, c.x})) + 1);
    const int top = std::max(clip_.y0, floorDiv16(std::min({a.y, b.y, c.y})));
    const int bottom = std::min(clip_.y1, floorDiv16(std::max({a.y, b.y, c.y})) + 1);
    if (left >= right || top >= bottom) return;

    const Values va = valuesOf(*p0, textureWidth_, textureHeight_), vb = valuesOf(*p1, textureWidth_, textureHeight_),
                 vc = valuesOf(*p2, textureWidth_, textureHeight_);
    const double area2 = static_cast<double>(area);
    auto planeOf = [&](float Values::*field) { return plane(*p0, *p1, *p2, va.*field, vb.*field, vc.*field, area2); };
    const Plane z = planeOf(&Values::z), fog = planeOf(&Values::fog);
    const Plane r = planeOf(&Values::r), g = planeOf(&Values::g), bl = planeOf(&Values::b), al = planeOf(&Values::a);
    const Plane u = planeOf(&Values::u), v = planeOf(&Values::v), q = planeOf(&Values::q);

    SpanInput in;
    in.gouraud = gouraud_;
    in.colour = provoking.primary;
    in.secondary = provoking.secondary;
    in.perspective = textured_;
    for (int y = top; y < bottom; ++y) {
        const int64_t py = int64_t{y} * SUBPIXELS + HALF;
        int x = left;
        while (x < right) {
            // The next run of covered pixels on this row.
            auto covered = [&](int column) {
                const int64_t px = int64_t{column} * SUBPIXELS + HALF;
                return edges[0].inside(px, py) && edges[1].inside(px, py) && edges[2].inside(px, py);
            };
            while (x < right && !covered(x)) ++x;
            const int start = x;
            while (x < right && covered(x)) ++x;
            if (start == x) break;
            in.y = y;
            in.x0 = start;
            in.x1 = x;
            in.z = z.span(start, y);
            in.fog = fog.span(start, y);
            if (gouraud_) {
                in.red = r.span(start, y);
                in.green = g.span(start, y);
                in.blue = bl.span(start, y);
                in.alpha = al.span(start, y);
            }
            if (textured_) {
                in.u = u.span(start, y);
                in.v = v.span(start, y);
                in.q = q.span(start, y);
            }
            pipeline_.span(in);
        }
    }
}

void PipelineSink::sprite(const ScreenVertex &a, const ScreenVertex &b) {
    ++outcome_.primitives;
    // Transform-mode corners: first column (x + 6) >> 4, first row
    // (y + 7) >> 4, each end (v + 7) >> 4 exclusive.
    const int32_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
    const int32_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
    const int left = std::max(clip_.x0, (minX + 6) >> SUBPIXEL_BITS), right = std::min(clip_.x1, (maxX + 7) >> SUBPIXEL_BITS);
    const int top = std::max(clip_.y0, (minY + 7) >> SUBPIXEL_BITS), bottom = std::min(clip_.y1, (maxY + 7) >> SUBPIXEL_BITS);
    if (left >= right || top >= bottom) return;
    // Colour, depth and fog from the second corner; texture coordinates
    // linear from corner to corner (each corner's own s/q, t/q).
    SpanInput in;
    in.colour = b.primary;
    in.secondary = b.secondary;
    in.z.start = b.z;
    in.fog.start = b.fog;
    in.x0 = left;
    in.x1 = right;
    const float ua = a.u / a.q * textureWidth_, ub = b.u / b.q * textureWidth_;
    const float va = a.v / a.q * textureHeight_, vb = b.v / b.q * textureHeight_;
    const float width = static_cast<float>(b.x - a.x) / SUBPIXELS, height = static_cast<float>(b.y - a.y) / SUBPIXELS;
    in.u.step = width != 0 ? (ub - ua) / width : 0;
    in.u.start = ua + (static_cast<float>(left) + 0.5f - static_cast<float>(a.x) / SUBPIXELS) * in.u.step;
    const float vStep = height != 0 ? (vb - va) / height : 0;
    for (int y = top; y < bottom; ++y) {
        in.y = y;
        in.v.start = va + (static_cast<float>(y) + 0.5f - static_cast<float>(a.y) / SUBPIXELS) * vStep;
        pipeline_.span(in);
    }
}

}  // namespace mirl::emu::engine
