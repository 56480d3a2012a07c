#include "engine/transform_setup.h"

#include <cmath>

namespace mirl::emu::engine {
namespace {

// Register numbers of the transform-mode state.
namespace reg {
constexpr uint32_t VERTEX_TYPE = 0x12;
constexpr uint32_t LIGHTING_ENABLE = 0x17;
constexpr uint32_t LIGHT_ENABLE0 = 0x18;
constexpr uint32_t CLIP_ENABLE = 0x1C;
constexpr uint32_t CULL_ENABLE = 0x1D;
constexpr uint32_t FOG_ENABLE = 0x1F;
constexpr uint32_t VIEWPORT_SCALE_X = 0x42;  // then y, z, and the centre x, y, z
constexpr uint32_t TEXTURE_SCALE_U = 0x48;   // then scale v, offset u, offset v
constexpr uint32_t OFFSET_X = 0x4C, OFFSET_Y = 0x4D;
constexpr uint32_t SHADE_MODE = 0x50;
constexpr uint32_t NORMAL_REVERSE = 0x51;
constexpr uint32_t MATERIAL_UPDATE = 0x53;
constexpr uint32_t MATERIAL_EMISSIVE = 0x54;
constexpr uint32_t MATERIAL_AMBIENT = 0x55;
constexpr uint32_t MATERIAL_DIFFUSE = 0x56;
constexpr uint32_t MATERIAL_SPECULAR = 0x57;
constexpr uint32_t MATERIAL_ALPHA = 0x58;
constexpr uint32_t SPECULAR_POWER = 0x5B;
constexpr uint32_t GLOBAL_AMBIENT = 0x5C;
constexpr uint32_t LIGHT_MODE = 0x5E;
constexpr uint32_t LIGHT_TYPE0 = 0x5F;
constexpr uint32_t LIGHT_POSITION0 = 0x63;   // x, y, z per light
constexpr uint32_t LIGHT_DIRECTION0 = 0x6F;  // x, y, z per light
constexpr uint32_t LIGHT_ATTENUATION0 = 0x7B;  // constant, linear, quadratic per light
constexpr uint32_t SPOT_EXPONENT0 = 0x87;
constexpr uint32_t SPOT_CUTOFF0 = 0x8B;
constexpr uint32_t LIGHT_COLOURS0 = 0x8F;  // ambient, diffuse, specular per light
constexpr uint32_t FRONT_FACE = 0x9B;
constexpr uint32_t TEXTURE_MAPPING = 0xC0;
constexpr uint32_t ENVIRONMENT_LIGHTS = 0xC1;
constexpr uint32_t FOG_END = 0xCD, FOG_SLOPE = 0xCE;
constexpr uint32_t CLEAR_MODE = 0xD3;
}  // namespace reg

constexpr uint32_t RGB_MASK = 0xFFFFFF;

Vec3 vectorAt(const Registers &r, uint32_t first) {
    return {float24(r[first]), float24(r[first + 1]), float24(r[first + 2])};
}

Light lightAt(const Registers &r, uint32_t i) {
    Light light;
    light.enabled = r[reg::LIGHT_ENABLE0 + i] & 1;
    uint32_t type = r[reg::LIGHT_TYPE0 + i];
    switch (type & 3) {
    case 1: light.kind = LightKind::DiffuseSpecular; break;
    case 2: light.kind = LightKind::PoweredDiffuse; break;
    default: light.kind = LightKind::Diffuse; break;
    }
    switch ((type >> 8) & 3) {
    case 0: light.type = LightType::Directional; break;
    case 1: light.type = LightType::Point; break;
    default: light.type = LightType::Spot; break;
    }
    light.position = vectorAt(r, reg::LIGHT_POSITION0 + 3 * i);
    light.direction = vectorAt(r, reg::LIGHT_DIRECTION0 + 3 * i);
    Vec3 attenuation = vectorAt(r, reg::LIGHT_ATTENUATION0 + 3 * i);
    light.constant = attenuation.x;
    light.linear = attenuation.y;
    light.quadratic = attenuation.z;
    light.spotExponent = float24(r[reg::SPOT_EXPONENT0 + i]);
    light.spotCutoff = float24(r[reg::SPOT_CUTOFF0 + i]);
    light.ambient = r[reg::LIGHT_COLOURS0 + 3 * i] & RGB_MASK;
    light.diffuse = r[reg::LIGHT_COLOURS0 + 3 * i + 1] & RGB_MASK;
    light.specular = r[reg::LIGHT_COLOURS0 + 3 * i + 2] & RGB_MASK;
    return light;
}

}  // namespace

TransformSetup transformSetup(const Registers &r, const Matrices &matrices) {
    TransformSetup setup;
    setup.matrices = matrices;
    uint32_t type = r[reg::VERTEX_TYPE];
    if ((type >> 9) & 3) setup.weightCount = static_cast<int>((type >> 14) & 7) + 1;
    setup.reverseNormals = r[reg::NORMAL_REVERSE] & 1;

    uint32_t materialAlpha = (r[reg::MATERIAL_ALPHA] & 0xFF) << 24;
    setup.materialColour = (r[reg::MATERIAL_AMBIENT] & RGB_MASK) | materialAlpha;
    LightingSetup &lighting = setup.lighting;
    lighting.enabled = r[reg::LIGHTING_ENABLE] & 1;
    lighting.separateSpecular = r[reg::LIGHT_MODE] & 1;
    for (uint32_t i = 0; i < LIGHT_COUNT; ++i) lighting.lights[i] = lightAt(r, i);
    Material &material = lighting.material;
    material.emissive = r[reg::MATERIAL_EMISSIVE] & RGB_MASK;
    material.ambient = setup.materialColour;
    material.diffuse = r[reg::MATERIAL_DIFFUSE] & RGB_MASK;
    material.specular = r[reg::MATERIAL_SPECULAR] & RGB_MASK;
    material.specularPower = float24(r[reg::SPECULAR_POWER]);
    material.globalAmbient = r[reg::GLOBAL_AMBIENT] & RGB_MASK;
    material.update = r[reg::MATERIAL_UPDATE] & 7;
    // The viewer looks along the view matrix's z axis, from far away.
    const auto &view = matrices.view.m;
    Vec3 z{view[2], view[5], view[8]};
    if (length(z) > 0) lighting.viewer = normalised(z);

    TextureGeneration &texture = setup.texture;
    switch (r[reg::TEXTURE_MAPPING] & 3) {
    case 1: texture.mapping = TextureMapping::Projection; break;
    case 2: texture.mapping = TextureMapping::Environment; break;
    default: texture.mapping = TextureMapping::Coordinates; break;
    }
    texture.source = static_cast<ProjectionSource>((r[reg::TEXTURE_MAPPING] >> 8) & 3);
    texture.scaleU = float24(r[reg::TEXTURE_SCALE_U]);
    texture.scaleV = float24(r[reg::TEXTURE_SCALE_U + 1]);
    texture.offsetU = float24(r[reg::TEXTURE_SCALE_U + 2]);
    texture.offsetV = float24(r[reg::TEXTURE_SCALE_U + 3]);
    texture.lightU = static_cast<int>(r[reg::ENVIRONMENT_LIGHTS] & 3);
    texture.lightV = static_cast<int>((r[reg::ENVIRONMENT_LIGHTS] >> 8) & 3);

    setup.fog = r[reg::FOG_ENABLE] & 1;
    setup.fogEnd = float24(r[reg::FOG_END]);
    setup.fogSlope = float24(r[reg::FOG_SLOPE]);
    return setup;
}

ClipSetup clipSetup(const Registers &r) {
    ClipSetup setup;
    Viewport &port = setup.viewport;
    port.scaleX = float24(r[reg::VIEWPORT_SCALE_X]);
    port.scaleY = float24(r[reg::VIEWPORT_SCALE_X + 1]);
    port.scaleZ = float24(r[reg::VIEWPORT_SCALE_X + 2]);
    port.centreX = float24(r[reg::VIEWPORT_SCALE_X + 3]);
    port.centreY = float24(r[reg::VIEWPORT_SCALE_X + 4]);
    port.centreZ = float24(r[reg::VIEWPORT_SCALE_X + 5]);
    port.offsetX = static_cast<int32_t>(r[reg::OFFSET_X] & 0xFFFF);
    port.offsetY = static_cast<int32_t>(r[reg::OFFSET_Y] & 0xFFFF);
    setup.depthClamp = r[reg::CLIP_ENABLE] & 1;
    setup.flat = !(r[reg::SHADE_MODE] & 1);
    // No culling in clear mode.
    if ((r[reg::CULL_ENABLE] & 1) && !(r[reg::CLEAR_MODE] & 1))
        setup.cull = (r[reg::FRONT_FACE] & 1) ? CullWinding::CounterClockwise : CullWinding::Clockwise;
    return setup;
}

}  // namespace mirl::emu::engine
