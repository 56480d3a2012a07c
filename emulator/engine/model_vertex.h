// Transform-mode vertex records as model-space vertices: positions and
// normals of 8 or 16 bits scaled to -1..1 (v/128, v/32768), texture
// coordinates and weights of 8 or 16 bits to 0..2 (v/128, v/32768), colours
// widened to 8 bits a channel, morph targets summed with the morph weights
// (colours per channel, floored), and a missing texture coordinate or
// normal repeating the last one read (by this draw or an earlier one, in
// either mode).
#pragma once

#include <array>
#include <cstdint>

#include "engine/registers.h"
#include "engine/transform.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {

constexpr int MAX_MORPHS = 8;

class ModelVertexReader {
public:
    // `last` is the engine's last texture coordinates and normal
    // (vertex_reader.h), read and updated by each vertex.
    ModelVertexReader(const RegisterFile &registers, const VertexLayout &layout, LastAttributes &last);

    // The vertex whose record (all its morph targets) starts at `vertex`.
    ModelVertex read(const uint8_t *vertex);

    bool hasTexture() const { return type_.texcoord() != NumberFormat::None; }
    bool hasNormal() const { return type_.normal() != NumberFormat::None; }
    // Colour formats 1-3 are not formats: no colour is read.
    bool hasColour() const { return static_cast<uint32_t>(type_.colour()) >= static_cast<uint32_t>(ColourFormat::Rgb565); }
    int weights() const { return type_.weight() == NumberFormat::None ? 0 : static_cast<int>(type_.weightCount()); }

private:
    ModelVertex readOne(const uint8_t *record);  // a vertex of one record (no morphing)

    VertexTypeWord type_;
    VertexLayout layout_;
    uint32_t targetSize_ = 0;  // bytes per morph target
    int morphs_ = 1;
    std::array<float, MAX_MORPHS> morphWeights_{};
    LastAttributes &last_;
};

}  // namespace mirl::emu::engine
