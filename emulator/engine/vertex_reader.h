// Vertex records: the layout a vertex-type word gives them, index lists,
// and through-mode vertices read into screen vertices.
//
// A record holds weights, texture coordinates, colour, normal and position
// in that order, each aligned to its element size, the record to its
// largest alignment; with morphing a vertex is that many records back to
// back. Through mode reads positions as drawing coordinates (16-bit: whole
// pixels, z unsigned; float: pixels, z clamped to 0..65535; 8-bit: read as
// 0), 8-bit texture coordinates as 1/128 texel, 16-bit as texels, and
// expands colours by repeating their top bits.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/registers.h"
#include "engine/screen_vertex.h"

namespace mirl::emu::engine {

struct VertexLayout {
    VertexTypeWord type;
    bool readable = false;      // has a position and a valid colour format
    bool indexed = false;
    uint32_t indexBytes = 0;    // 1, 2 or 4 when indexed
    uint32_t recordSize = 0;    // one morph target's record
    uint32_t size = 0;          // bytes per vertex: recordSize x morph count
    uint32_t morphs = 1;
    int weightOffset = -1;
    int textureOffset = -1;
    int colourOffset = -1;
    int normalOffset = -1;
    int positionOffset = -1;
};

VertexLayout vertexLayout(VertexTypeWord type);

// Reads through-mode vertices. It keeps the last texture coordinates it
// read, from draw to draw: a vertex without them takes those.
class ThroughVertexReader {
public:
    // The registers a draw's vertices depend on: material colour (for
    // vertices without colour) and morph weights.
    void prepare(const VertexLayout &layout, const RegisterFile &registers);
    ScreenVertex read(const uint8_t *vertex);

private:
    VertexLayout layout_;
    uint32_t material_ = 0;
    float weights_[8] = {};
    float lastU_ = 0, lastV_ = 0;
};

// The vertex numbers of a draw of `count` vertices: 0..count-1, or the
// indices at `indices` (host pointer, count x indexBytes). Returns the
// largest.
uint32_t vertexNumbers(const VertexLayout &layout, const uint8_t *indices, uint32_t count,
                       std::vector<uint32_t> &numbers);

}  // namespace mirl::emu::engine
