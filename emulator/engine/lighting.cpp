#include "engine/lighting.h"

#include <algorithm>
#include <cmath>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

// x^n for a whole n >= 1 in double: each of its at most 25 products (n up
// to 4096) is rounded once, so the result is within 2^-48 of the exact
// power.
double wholePower(double x, uint32_t n) {
    double result = 1, square = x;
    for (;;) {
        if (n & 1) result *= square;
        n >>= 1;
        if (n == 0) return result;
        square *= square;
    }
}

// Per-channel sums before the final clamp.
struct Sum {
    uint32_t r = 0, g = 0, b = 0;

    // A product of two colours, scaled by a quantised factor.
    void add(const ColourProduct &product, uint32_t factor) {
        r += (product.r * factor) >> 8;
        g += (product.g * factor) >> 8;
        b += (product.b * factor) >> 8;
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

uint32_t lightFactor(float factor) {
    if (!(factor > 0)) return 0;
    return factor >= 1 ? 256u : static_cast<uint32_t>(factor * 256);
}

uint32_t wholeExponent(float exponent) {
    return exponent >= 1 && exponent <= MAX_WHOLE_EXPONENT && exponent == std::floor(exponent)
               ? static_cast<uint32_t>(exponent)
               : 0;
}

namespace {

// Bounds of std::pow(base, whole) as a float: std::pow's result lies within
// a unit in its last place (2^-23 of it) of the exact power, and so between
// `low` and `high`. False where the bounds cannot be had this way (a power
// that is not whole, a negative base, a power near a float's limits).
inline bool powerBounds(float base, uint32_t whole, float &low, float &high) {
    if (whole == 0 || !(base >= 0)) return false;
    const double power = wholePower(base, whole);
    if (!(power >= 0x1p-100 && power <= 0x1p100)) return false;
    low = static_cast<float>(power * (1 - 0x1p-20));
    high = static_cast<float>(power * (1 + 0x1p-20));
    return true;
}

// The factor only grows with the power, so where both bounds give the
// same step, so does std::pow.
inline uint32_t poweredFactor(float strength, float base, float exponent, uint32_t whole) {
    float low, high;
    if (powerBounds(base, whole, low, high)) {
        const uint32_t factor = lightFactor(strength * low);
        if (factor == lightFactor(strength * high)) return factor;
    }
    return lightFactor(strength * std::pow(base, exponent));
}

// A light's three factors at one vertex.
struct LightFactors {
    uint32_t ambient = 0, diffuse = 0, specular = 0;
    bool operator==(const LightFactors &) const = default;
};

}  // namespace

uint32_t poweredLightFactor(float strength, float base, float exponent, uint32_t whole) {
    return poweredFactor(strength, base, exponent, whole);
}

Vec3 towardsLight(const Light &light, const Vec3 &position) {
    if (light.type == LightType::Directional) return normalised(light.position);
    return normalised(light.position - position);
}

ColourProduct colourProduct(uint32_t a, uint32_t b) {
    return {multiply8(red(a), red(b)), multiply8(green(a), green(b)), multiply8(blue(a), blue(b))};
}

void prepareLighting(LightingSetup &setup) {
    const Material &material = setup.material;
    setup.globalAmbient = colourProduct(material.globalAmbient, material.ambient);
    for (size_t i = 0; i < LIGHT_COUNT; ++i) {
        const Light &light = setup.lights[i];
        setup.unitPosition[i] = normalised(light.position);
        setup.unitDirection[i] = normalised(light.direction);
        setup.ambient[i] = colourProduct(light.ambient, material.ambient);
        setup.diffuse[i] = colourProduct(light.diffuse, material.diffuse);
        setup.specular[i] = colourProduct(light.specular, material.specular);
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
    // The products with the material's own colours come prepared; those
    // with a vertex colour are taken here.
    auto product = [&](const std::array<ColourProduct, LIGHT_COUNT> &prepared, size_t i, uint32_t updated,
                       uint32_t lightColour, uint32_t materialColour) {
        return setup.prepared && !(update & updated) ? prepared[i] : colourProduct(lightColour, materialColour);
    };
    primary.add(setup.prepared && !(update & UPDATE_AMBIENT) ? setup.globalAmbient
                                                             : colourProduct(material.globalAmbient, ambient),
                256);

    // Normals are not normalised: N.L and N.H are divided by |N|.
    float normalLength = length(normal);
    float inverseLength = normalLength > 0 ? 1 / normalLength : 0;
    const uint32_t wholePowerOf = wholeExponent(material.specularPower);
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
        const float cosine = dot(normal, towards) * inverseLength;
        float highlight = 0;
        if (!(cosine < 0) && light.kind == LightKind::DiffuseSpecular)
            highlight = dot(normal, normalised(towards + setup.viewer)) * inverseLength;
        // The factors of the light's strength; nothing below 0, and no
        // diffuse or specular light facing away.
        auto factorsAt = [&](float strength, LightFactors &factors) {
            factors = {};
            if (!(strength > 0)) return;
            factors.ambient = lightFactor(strength);
            if (cosine < 0) return;
            factors.diffuse = light.kind == LightKind::PoweredDiffuse
                                  ? poweredFactor(strength, cosine, material.specularPower, wholePowerOf)
                                  : lightFactor(strength * cosine);
            if (light.kind == LightKind::DiffuseSpecular && !(highlight <= 0))
                factors.specular = poweredFactor(strength, highlight, material.specularPower, wholePowerOf);
        };
        const float lightAttenuation = attenuation(light, distance);
        LightFactors factors;
        float spotLow, spotHigh;
        const float spotCosine = -dot(towards, axis);
        if (light.type == LightType::Spot && spotCosine >= light.spotCutoff && spotCosine > 0 &&
            powerBounds(spotCosine, wholeExponent(light.spotExponent), spotLow, spotHigh)) {
            // A whole spot exponent: every factor grows with the spot
            // factor, so where both of its bounds give the same factors, so
            // does std::pow.
            LightFactors high;
            factorsAt(lightAttenuation * spotLow, factors);
            factorsAt(lightAttenuation * spotHigh, high);
            if (!(factors == high)) factorsAt(lightAttenuation * spotFactor(light, axis, towards), factors);
        } else {
            factorsAt(lightAttenuation * spotFactor(light, axis, towards), factors);
        }
        if (factors.ambient) primary.add(product(setup.ambient, i, UPDATE_AMBIENT, light.ambient, ambient), factors.ambient);
        if (factors.diffuse) primary.add(product(setup.diffuse, i, UPDATE_DIFFUSE, light.diffuse, diffuse), factors.diffuse);
        if (factors.specular)
            specularSum.add(product(setup.specular, i, UPDATE_SPECULAR, light.specular, specular), factors.specular);
    }
    // The lit alpha is the material (or vertex) ambient alpha.
    return {primary.colour(alpha(ambient)), setup.separateSpecular ? secondary.colour(0) : 0};
}

}  // namespace mirl::emu::engine
