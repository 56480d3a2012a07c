// The vertex half of transform mode: skinning, the world, view and
// projection matrices, lighting, texture-coordinate generation and the
// per-vertex fog factor. What it makes (a vertex in clip space with its
// colours) goes on to clipping and the viewport (clipping.h).
#pragma once

#include <array>
#include <cstdint>

#include "engine/lighting.h"
#include "engine/matrices.h"

namespace mirl::emu::engine {

constexpr int MAX_WEIGHTS = 8;

// A decoded vertex record in model space (morphing already applied).
struct ModelVertex {
    Vec3 position;
    Vec3 normal;
    float u = 0, v = 0;  // texture units: 1.0 spans the texture
    bool hasColour = false;
    uint32_t colour = 0;  // 0xAABBGGRR
    std::array<float, MAX_WEIGHTS> weights{};
};

// A vertex ready for clipping: clip-space position, texture coordinates
// before the divide by q, colours and the 8-bit fog factor.
struct ClipVertex {
    Vec4 clip;
    float s = 0, t = 0, q = 1;
    uint32_t primary = 0, secondary = 0;
    uint8_t fog = 255;  // 255 = no fog
};

// Where texture coordinates come from: the vertex's, times scale plus
// offset; the texture-generation matrix times a source vector; or the
// directions of two lights (environment mapping).
struct TextureGeneration {
    TextureMapMode mapping = TextureMapMode::Coordinates;  // mode 3 is read as Coordinates
    TextureProjection source = TextureProjection::Position;
    float scaleU = 1, scaleV = 1, offsetU = 0, offsetV = 0;
    int lightU = 0, lightV = 1;  // environment mapping: the lights giving u and v
};

struct TransformSetup {
    Matrices matrices;
    Matrix44 worldViewProjection;  // of `matrices`: set both with setMatrices
    bool worldViewProjectionInRange = true;  // withinFloat24Range
    void setMatrices(const Matrices &loaded) {
        matrices = loaded;
        worldViewProjection = engine::worldViewProjection(loaded);
        worldViewProjectionInRange = withinFloat24Range(worldViewProjection.m);
    }
    int weightCount = 0;  // 0 = no skinning
    bool reverseNormals = false;
    LightingSetup lighting;
    TextureGeneration texture;
    bool fog = false;
    float fogEnd = 0, fogSlope = 0;
    uint32_t materialColour = 0;  // colour of a vertex without one, lighting off
};

ClipVertex transformVertex(const TransformSetup &setup, const ModelVertex &vertex);

// The 8-bit fog factor of a vertex at view-space depth `viewZ`.
uint8_t fogFactor(float viewZ, float fogEnd, float fogSlope);

}  // namespace mirl::emu::engine
