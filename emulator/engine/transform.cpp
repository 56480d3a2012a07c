/*
 * Turns one model-space vertex into a clip-space vertex ready for clipping. The normal may be
 * reversed, then position and normal are skinned as a weighted sum over the bone matrices and
 * taken to world space. The clip position comes from the untransformed-by-world model position
 * through the combined matrix in float24. Lighting or a flat colour fills the colours, one of
 * three mappings fills the texture coordinates, and the view-space depth gives the fog factor.
 */
#include "engine/transform.h"

#include <cmath>

namespace mirl::emu::engine {
namespace {

// The texture coordinates of a vertex: (s, t, q), used as s/q and t/q.
void textureCoordinates(const TransformSetup &setup, const ModelVertex &vertex, const Vec3 &worldPosition,
                        const Vec3 &worldNormal, const Vec3 &modelNormal, ClipVertex &out) {
    const TextureGeneration &generation = setup.texture;
    // Only the matrix mapping writes q; the other two leave the ClipVertex default of 1.
    switch (generation.mapping) {
    case TextureMapMode::Coordinates:
        out.s = vertex.u * generation.scaleU + generation.offsetU;
        out.t = vertex.v * generation.scaleV + generation.offsetV;
        break;
    case TextureMapMode::Matrix: {
        Vec3 source = vertex.position;
        switch (generation.source) {
        case TextureProjection::Position: source = vertex.position; break;
        case TextureProjection::Coordinates: source = {vertex.u, vertex.v, 0}; break;
        // The model normal here has already been reversed and skinned by transformVertex.
        case TextureProjection::NormalisedNormal: source = normalised(modelNormal); break;
        case TextureProjection::Normal: source = modelNormal; break;
        }
        Vec3 stq = setup.matrices.textureGeneration.point(source);
        out.s = stq.x;
        out.t = stq.y;
        out.q = stq.z;
        break;
    }
    case TextureMapMode::Environment: {
        const LightingSetup &lighting = setup.lighting;
        Vec3 unitNormal = normalised(worldNormal);
        // Maps the cosine between the unit world normal and the light direction from -1..1 to
        // 0..1: facing the light gives 1, perpendicular gives 0.5.
        auto coordinate = [&](int index) {
            const Light &light = lighting.lights[static_cast<size_t>(index)];
            Vec3 towards = towardsLight(light, worldPosition);
            // Diffuse-specular lights use the sum of the light direction and the viewer vector,
            // normalised.
            if (light.kind == LightKind::DiffuseSpecular) towards = normalised(towards + lighting.viewer);
            return (dot(unitNormal, towards) + 1) / 2;
        };
        out.s = coordinate(generation.lightU);
        out.t = coordinate(generation.lightV);
        break;
    }
    }
}

}  // namespace

uint8_t fogFactor(float viewZ, float fogEnd, float fogSlope) {
    // Example: viewZ -10, fogEnd 20, slope 0.05 gives f = 0.5, so the factor is floor(128) = 128.
    float f = (viewZ + fogEnd) * fogSlope;
    // A NaN factor reads as full fog (0) or no fog (255) by its sign bit.
    if (std::isnan(f)) return std::signbit(f) ? 0 : 255;
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    // f is below 1 here, so the min only guards float rounding at the top of the range.
    return static_cast<uint8_t>(std::min(255.0f, std::floor(256 * f)));
}

ClipVertex transformVertex(const TransformSetup &setup, const ModelVertex &vertex) {
    const Matrices &matrices = setup.matrices;
    Vec3 position = vertex.position, normal = vertex.normal;
    if (setup.reverseNormals) normal = normal * -1;
    if (setup.weightCount > 0) {
        // Weights are used as given, not normalised.
        Vec3 skinnedPosition, skinnedNormal;
        // Example: two weights of 0.5 on identical bones reproduce the bone's result; weights
        // summing to 0.8 scale it by 0.8.
        for (int i = 0; i < setup.weightCount; ++i) {
            const Matrix43 &bone = matrices.bones[static_cast<size_t>(i)];
            float weight = vertex.weights[static_cast<size_t>(i)];
            skinnedPosition = skinnedPosition + bone.point(position) * weight;
            skinnedNormal = skinnedNormal + bone.direction(normal) * weight;
        }
        position = skinnedPosition;
        normal = skinnedNormal;
    }
    Vec3 world = matrices.world.point(position);
    Vec3 worldNormal = matrices.world.direction(normal);

    ClipVertex out;
    // The position goes to clip space through the combined matrix, in
    // float24; lighting and fog take the world and view positions above.
    out.clip = setup.worldViewProjection.pointFloat24(position, setup.worldViewProjectionInRange);
    if (setup.lighting.enabled) {
        LitColours lit = lightVertex(setup.lighting, world, worldNormal, vertex.hasColour, vertex.colour);
        out.primary = lit.primary;
        out.secondary = lit.secondary;
    } else {
        out.primary = vertex.hasColour ? vertex.colour : setup.materialColour;
    }
    textureCoordinates(setup, vertex, world, worldNormal, normal, out);
    // Depth is the view-space z of the world position, not the clip position.
    if (setup.fog) out.fog = fogFactor(matrices.view.point(world).z, setup.fogEnd, setup.fogSlope);
    return out;
}

}  // namespace mirl::emu::engine
