// Where screen primitives go: the points, lines, triangles and sprites that
// reach the screen, as drawing-space vertices with texture coordinates in
// texels of level 0. Through-mode draws hand their vertices on as they are
// read; transform-mode draws after clipping and projection
// (transform_path.h). The rasteriser is the sink of every draw; tests and
// tools may record what arrives instead.
#pragma once

#include <cstddef>
#include <span>

#include "engine/primitive_assembly.h"
#include "engine/screen_vertex.h"

namespace mirl::emu::engine {

class PrimitiveSink {
public:
    virtual ~PrimitiveSink() = default;
    virtual void point(const ScreenVertex &a) = 0;
    virtual void line(const ScreenVertex &a, const ScreenVertex &b) = 0;
    virtual void triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) = 0;
    virtual void sprite(const ScreenVertex &a, const ScreenVertex &b) = 0;
    // True once the sink takes no more (the draw has reached the end of the
    // run): the draw's assembly stops there.
    virtual bool stopped() const { return false; }
};

// The primitives of `type` made of screen vertices in draw order (through
// mode: no culling, so the winding of a strip's triangles plays no part).
template <class Sink>
void drawScreenPrimitives(PrimitiveType type, std::span<const ScreenVertex> v, Sink &sink) {
    struct Primitives {
        std::span<const ScreenVertex> v;
        Sink &sink;
        bool stopped() const { return sink.stopped(); }
        void point(size_t i) { sink.point(v[i]); }
        void line(size_t i, size_t j) { sink.line(v[i], v[j]); }
        void triangle(size_t i, size_t j, size_t k, bool) { sink.triangle(v[i], v[j], v[k]); }
        void sprite(size_t i, size_t j) { sink.sprite(v[i], v[j]); }
    };
    assemblePrimitives(type, v.size(), Primitives{v, sink});
}

}  // namespace mirl::emu::engine
