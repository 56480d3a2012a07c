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

#include "engine/matrices.h"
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

// One number of a record as stored (no scaling), and a colour of a record
// as 8-bit channels; `at` is console memory.
float vertexNumber(NumberFormat format, const uint8_t *at, bool isSigned);
uint32_t vertexColour(ColourFormat format, const uint8_t *at);
// A morphed colour: each weighted channel sum floored and held to 0-255
// (a sum that is not a number, from weights that are not, gives 0).
uint32_t morphedColour(const float channels[4]);

// The last texture coordinates and normal a vertex record gave. The engine
// keeps one set for both modes: a vertex without texture coordinates or a
// normal takes these, whether an earlier vertex of this draw or of an
// earlier draw, in through mode or transform mode, set them. (Through mode
// reads past normals, so only transform-mode records change the normal.)
struct LastAttributes {
    float u = 0, v = 0;
    Vec3 normal;
};

// Reads through-mode vertices.
class ThroughVertexReader {
public:
    // The registers a draw's vertices depend on: material colour (for
    // vertices without colour) and morph weights; `last` is the engine's
    // last texture coordinates, read and updated by this draw's vertices.
    void prepare(const VertexLayout &layout, const RegisterFile &registers, LastAttributes &last);
    ScreenVertex read(const uint8_t *vertex);

private:
    VertexLayout layout_;
    uint32_t material_ = 0;
    float weights_[8] = {};
    LastAttributes *last_ = nullptr;
};

}  // namespace mirl::emu::engine
