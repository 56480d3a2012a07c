#include "engine/lighting.h"

#include <algorithm>
#include <cmath>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

// A light factor as the engine keeps it: 1/256 steps, 0 to 1.
uint32_t quantised(float factor) {
    if (!(factor > 0)) return 0;
    return factor >= 1 ? 256u : static_cast<uint32_t>(factor * 256);
}

// Per-channel sums before the final clamp.
struct Sum {
    uint32_t r = 0, g = 0, b = 0;

    // colour a times colour b, scaled by a quantised factor.
    void add(uint32_t a, uint32_t b_, uint32_t factor) {
        r += (multiply8(red(a), red(b_)) * factor) >> 8;
        g += (multiply8(green(a), green(b_)) * factor) >> 8;
        b += (multiply8(blue(a), blue(b_)) * factor) >> 8;
    }
    uint32_t colour(uint32_t alphaByte) const {
        return rgba(std::min(r, 255u), std::min(g, 255u), std::min(b, 255u), alphaByte);
    }
};

float attenuation(const Light &light, float distance) {
    if (light.type == LightType::Directional) return 1;
    float factor = 1 / (light.constant + light.linear * distance + light.quadratic * distance * distance);
    return factor >= 0 ? std::min(factor, 1.0f) : 0;  // a zero sum gives full strength; NaN none
}

float spotFactor(const Light &light, const Vec3 &axis, const Vec3 &towards) {
    if (light.type != LightType::Spot) return 1;
    float cosine = -dot(towards, axis);
    if (cosine < light.spotCutoff) return 0;
    return cosine > 0 ? std::pow(cosine, light.spotExponent) : 0;
}

}  // namespace

Vec3 towardsLight(const Light &light, const Vec3 &position) {
    if (light.type == LightType::Directional) return normalised(light.position);
    return normalised(light.position - position);
}

void prepareLighting(LightingSetup &setup) {
    for (size_t i = 0; i < LIGHT_COUNT; ++i) {
        setup.unitPosition[i] = normalised(setup.lights[i].position);
        setup.unitDirection[i] = normalised(setup.lights[i].direction);
    }
    setup.prepared = true;
}

LitColours lightVertex(const LightingSetup &setup, const Vec3 &position, const Vec3 &normal, bool hasColour,
                       uint32_t vertexColour) {
    const Material &material = setup.material;
    uint32_t update = hasColour ? material.update : 0;
    uint32_t ambient = (update & UPDATE_AMBIENT) ? vertexColour : material.ambient;
    uint32_t diffuse = (update & UPDATE_DIFFUSE) ? vertexColour : material.diffuse;
    uint32_t specular = (update & UPDATE_SPECULAR) ? vertexColour : material.specular;

    Sum primary, secondary;
    primary.r = red(material.emissive);
    primary.g = green(material.emissive);
    primary.b = blue(material.emissive);
    primary.add(material.globalAmbient, ambient, 256);

    // Normals are not normalised: N.L and N.H are divided by |N|.
    float normalLength = length(normal);
    float inverseLength = normalLength > 0 ? 1 / normalLength : 0;
    Sum &specularSum = setup.separateSpecular ? secondary : primary;
    for (size_t i = 0; i < LIGHT_COUNT; ++i) {
        const Light &light = setup.lights[i];
        if (!light.enabled) continue;
        // What does not depend on the vertex comes from prepareLighting
        // when the setup has been through it.
        Vec3 towards;
        float distance = 0;
        if (light.type == LightType::Directional) {
            towards = setup.prepared ? setup.unitPosition[i] : normalised(light.position);
        } else {
            // normalised() and length() of the same vector, its length taken once.
            const Vec3 to = light.position - position;
            distance = length(to);
            towards = distance > 0 ? to * (1 / distance) : Vec3{};
        }
        const Vec3 axis = light.type != LightType::Spot ? Vec3{}
                          : setup.prepared              ? setup.unitDirection[i]
                                                        : normalised(light.direction);
        float strength = attenuation(light, distance) * spotFactor(light, axis, towards);
        if (strength <= 0) continue;
        primary.add(light.ambient, ambient, quantised(strength));

        float cosine = dot(normal, towards) * inverseLength;
        if (cosine < 0) continue;  // facing away: no diffuse, no specular
        float diffuseFactor =
            light.kind == LightKind::PoweredDiffuse ? std::pow(cosine, material.specularPower) : cosine;
        primary.add(light.diffuse, diffuse, quantised(strength * diffuseFactor));
        if (light.kind != LightKind::DiffuseSpecular) continue;
        Vec3 half = normalised(towards + setup.viewer);
        float highlight = dot(normal, half) * inverseLength;
        if (highlight <= 0) continue;
        specularSum.add(light.specular, specular, quantised(strength * std::pow(highlight, material.specularPower)));
    }
    // The lit alpha is the material (or vertex) ambient alpha.
    return {primary.colour(alpha(ambient)), setup.separateSpecular ? secondary.colour(0) : 0};
}

}  // namespace mirl::emu::engine
