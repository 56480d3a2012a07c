/*
 * Turns engine register words into a TransformSetup, used to transform and light each vertex, and
 * a ClipSetup, used to clip, cull and map primitives to the viewport. Light kind, light type and
 * texture-mapping values outside the ones it recognises are replaced by a fixed fallback (Diffuse,
 * Spot, Coordinates) rather than passed through. Per-light vectors and colours are read from
 * register arrays holding three entries per light, at the light number times three plus the axis.
 * prepareLighting runs only after every lighting field and the viewer are filled in.
 */
#include "engine/transform_setup.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t AXES = 3;  // x, y, z registers per light vector

// Reads three consecutive entries of one per-light array through a member-function pointer; for
// light 2 these are entries 6, 7 and 8.
Vec3 lightVector(FloatWord (RegisterFile::*field)(uint32_t) const, const RegisterFile &r, uint32_t light) {
    return {(r.*field)(AXES * light).value(), (r.*field)(AXES * light + 1).value(),
            (r.*field)(AXES * light + 2).value()};
}

Light lightAt(const RegisterFile &r, uint32_t i) {
    Light light;
    light.enabled = r.light(i).enable();
    LightTypeWord type = r.lightType(i);
    // Only DiffuseSpecular and PoweredDiffuse pass through; any other kind value becomes Diffuse.
    light.kind = type.kind() == LightKind::DiffuseSpecular || type.kind() == LightKind::PoweredDiffuse
                     ? type.kind()
                     : LightKind::Diffuse;
    // Directional and Point pass through; every other type value is read as Spot.
    light.type = type.type() == LightType::Directional || type.type() == LightType::Point ? type.type()
                                                                                         : LightType::Spot;
    light.position = lightVector(&RegisterFile::lightPosition, r, i);
    light.direction = lightVector(&RegisterFile::lightDirection, r, i);
    // The attenuation registers hold the constant, linear and quadratic factors as x, y and z.
    Vec3 attenuation = lightVector(&RegisterFile::lightAttenuation, r, i);
    light.constant = attenuation.x;
    light.linear = attenuation.y;
    light.quadratic = attenuation.z;
    light.spotExponent = r.lightSpotExponent(i).value();
    light.spotCutoff = r.lightSpotCutoff(i).value();
    // Colours are grouped in threes per light as well: ambient at 3i, diffuse at 3i + 1 and
    // specular at 3i + 2.
    light.ambient = r.lightColour(AXES * i).colour();
    light.diffuse = r.lightColour(AXES * i + 1).colour();
    light.specular = r.lightColour(AXES * i + 2).colour();
    return light;
}

}  // namespace

TransformSetup transformSetup(const RegisterFile &r, const Matrices &matrices) {
    TransformSetup setup;
    setup.setMatrices(matrices);
    VertexTypeWord type = r.vertexType();
    // weightCount keeps its default when the vertex type has no weights, whatever the count field
    // holds.
    if (type.weight() != NumberFormat::None) setup.weightCount = static_cast<int>(type.weightCount());
    setup.reverseNormals = r.normalReverse().enable();

    // The ambient RGB joined with the material alpha in the top byte. The same word is used below
    // as the material's ambient colour.
    setup.materialColour = r.materialAmbient().colour() | r.materialAlpha().alpha() << 24;
    LightingSetup &lighting = setup.lighting;
    lighting.enabled = r.lighting().enable();
    lighting.separateSpecular = r.lightMode().separateSpecular();
    for (uint32_t i = 0; i < LIGHT_COUNT; ++i) lighting.lights[i] = lightAt(r, i);
    Material &material = lighting.material;
    material.emissive = r.materialEmissive().colour();
    material.ambient = setup.materialColour;
    material.diffuse = r.materialDiffuse().colour();
    material.specular = r.materialSpecular().colour();
    material.specularPower = r.specularPower().value();
    material.globalAmbient = r.ambientColour().colour();
    MaterialUpdateWord update = r.materialUpdate();
    // Each update flag adds its bit, so ambient plus specular sets UPDATE_AMBIENT |
    // UPDATE_SPECULAR and none gives 0.
    material.update = (update.ambient() ? UPDATE_AMBIENT : 0) | (update.diffuse() ? UPDATE_DIFFUSE : 0) |
                      (update.specular() ? UPDATE_SPECULAR : 0);
    // The viewer looks along the view matrix's z axis, from far away.
    const auto &view = matrices.view.m;
    // Elements 2, 5 and 8 of the view matrix's flat storage are taken as its z axis.
    Vec3 z{view[2], view[5], view[8]};
    // A zero-length axis leaves the viewer at its default instead of dividing by zero.
    if (length(z) > 0) lighting.viewer = normalised(z);
    // Runs last, after the lights, the material and the viewer it works from are all set.
    prepareLighting(lighting);

    TextureGeneration &texture = setup.texture;
    TextureMapWord map = r.textureMapMode();
    // Matrix and Environment pass through; any other mode becomes Coordinates.
    texture.mapping = map.mode() == TextureMapMode::Matrix || map.mode() == TextureMapMode::Environment
                          ? map.mode()
                          : TextureMapMode::Coordinates;
    texture.source = map.projection();
    texture.scaleU = r.textureScaleU().value();
    texture.scaleV = r.textureScaleV().value();
    texture.offsetU = r.textureOffsetU().value();
    texture.offsetV = r.textureOffsetV().value();
    // The shade-light numbers for u and v are read as unsigned fields and stored as int.
    texture.lightU = static_cast<int>(r.textureShadeLights().u());
    texture.lightV = static_cast<int>(r.textureShadeLights().v());

    setup.fog = r.fog().enable();
    setup.fogEnd = r.fogEnd().value();
    setup.fogSlope = r.fogSlope().value();
    return setup;
}

ClipSetup clipSetup(const RegisterFile &r) {
    ClipSetup setup;
    // The fields are listed in positional order: scales x, y, z, then centres x, y, z, then the
    // integer screen offsets.
    setup.viewport = {r.viewportXScale().value(),
                      r.viewportYScale().value(),
                      r.viewportZScale().value(),
                      r.viewportXCentre().value(),
                      r.viewportYCentre().value(),
                      r.viewportZCentre().value(),
                      static_cast<int32_t>(r.offsetX().offset()),
                      static_cast<int32_t>(r.offsetY().offset())};
    setup.depthClamp = r.clipping().enable();
    setup.flat = r.shading().model() == ShadeModel::Flat;
    // No culling in clear mode.
    if (r.faceCulling().enable() && !r.clearMode().enable())
        setup.cull = r.frontFace().keepsScreenClockwise() ? CullWinding::CounterClockwise : CullWinding::Clockwise;
    // cull stays at its default when culling is off or clear mode is on. A front face that keeps
    // screen-clockwise culls counter-clockwise triangles, and the other face culls clockwise ones.
    return setup;
}

}  // namespace mirl::emu::engine
