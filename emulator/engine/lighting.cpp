#include "engine/lighting.h"

#include <algorithm>
#include <cmath>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A spot light's factor at a vertex -L.axis = `cosine` from its axis: 0
// outside its cone, else the cosine to the spot exponent.
float spotFactor(const Light &light, float cosine) {
    if (light.type != LightType::Spot) return 1;
    if (cosine < light.spotCutoff) return 0;
    return cosine > 0 ? std::pow(cosine, light.spotExponent) : 0;
}

}  // namespace

void oneLightGeometry(const LightLanes &lanes, size_t i, const Vec3 &position, const Vec3 &normal,
                      float inverseLength, const Vec3 &viewer, LightGeometry &out) {
    const bool directional = lanes.directional[i] != 0;
    // A directional light's direction is normalised once, by lightLanes,
    // with the same arithmetic.
    float distance = 0;
    Vec3 towards{lanes.unitX[i], lanes.unitY[i], lanes.unitZ[i]};
    if (!directional) {
        const Vec3 to = Vec3{lanes.x[i], lanes.y[i], lanes.z[i]} - position;
        distance = length(to);
        towards = distance > 0 ? to * (1 / distance) : Vec3{};
    }
    out.cosine[i] = dot(normal, towards) * inverseLength;
    const Vec3 half = directional ? Vec3{lanes.halfX[i], lanes.halfY[i], lanes.halfZ[i]} : normalised(towards + viewer);
    out.highlight[i] = dot(normal, half) * inverseLength;
    out.attenuation[i] = 1;
    if (!directional) {
        const float factor =
            1 / (lanes.constant[i] + lanes.linear[i] * distance + lanes.quadratic[i] * distance * distance);
        out.attenuation[i] = factor >= 0 ? std::min(factor, 1.0f) : 0;
    }
    // Only a spot light has an axis: the others' is zero.
    out.spotCosine[i] = lanes.spot[i] ? -dot(towards, Vec3{lanes.axisX[i], lanes.axisY[i], lanes.axisZ[i]}) : 0;
}

void lightGeometry(const LightLanes &lanes, const Vec3 &position, const Vec3 &normal, float inverseLength,
                   const Vec3 &viewer, LightGeometry &out) {
#if defined(__SSE2__)
    auto load = [](const std::array<float, LIGHT_COUNT> &lane) { return _mm_load_ps(lane.data()); };
    auto select = [](__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); };
    auto dot = [](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
    };
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
    const __m128 directional = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes.directional.data())));
    const __m128 lightX = load(lanes.x), lightY = load(lanes.y), lightZ = load(lanes.z);
    const __m128 toX = select(directional, lightX, _mm_sub_ps(lightX, _mm_set1_ps(position.x)));
    const __m128 toY = select(directional, lightY, _mm_sub_ps(lightY, _mm_set1_ps(position.y)));
    const __m128 toZ = select(directional, lightZ, _mm_sub_ps(lightZ, _mm_set1_ps(position.z)));
    const __m128 distance = _mm_sqrt_ps(dot(toX, toY, toZ, toX, toY, toZ));
    const __m128 reaches = _mm_cmpgt_ps(distance, zero), inverse = _mm_div_ps(one, distance);
    const __m128 towardsX = _mm_and_ps(reaches, _mm_mul_ps(toX, inverse));
    const __m128 towardsY = _mm_and_ps(reaches, _mm_mul_ps(toY, inverse));
    const __m128 towardsZ = _mm_and_ps(reaches, _mm_mul_ps(toZ, inverse));
    const __m128 normalX = _mm_set1_ps(normal.x), normalY = _mm_set1_ps(normal.y), normalZ = _mm_set1_ps(normal.z);
    const __m128 byLength = _mm_set1_ps(inverseLength);
    _mm_store_ps(out.cosine.data(), _mm_mul_ps(dot(normalX, normalY, normalZ, towardsX, towardsY, towardsZ), byLength));
    const __m128 halfX = _mm_add_ps(towardsX, _mm_set1_ps(viewer.x));
    const __m128 halfY = _mm_add_ps(towardsY, _mm_set1_ps(viewer.y));
    const __m128 halfZ = _mm_add_ps(towardsZ, _mm_set1_ps(viewer.z));
    const __m128 halfLength = _mm_sqrt_ps(dot(halfX, halfY, halfZ, halfX, halfY, halfZ));
    const __m128 halfReaches = _mm_cmpgt_ps(halfLength, zero), halfInverse = _mm_div_ps(one, halfLength);
    const __m128 unitHalfX = _mm_and_ps(halfReaches, _mm_mul_ps(halfX, halfInverse));
    const __m128 unitHalfY = _mm_and_ps(halfReaches, _mm_mul_ps(halfY, halfInverse));
    const __m128 unitHalfZ = _mm_and_ps(halfReaches, _mm_mul_ps(halfZ, halfInverse));
    _mm_store_ps(out.highlight.data(), _mm_mul_ps(dot(normalX, normalY, normalZ, unitHalfX, unitHalfY, unitHalfZ), byLength));
    // 1 / (c + l d + q d d), held to 0..1 (NaN to 0); 1 for a directional light.
    const __m128 sum = _mm_add_ps(_mm_add_ps(load(lanes.constant), _mm_mul_ps(load(lanes.linear), distance)),
                                  _mm_mul_ps(_mm_mul_ps(load(lanes.quadratic), distance), distance));
    const __m128 factor = _mm_div_ps(one, sum);
    const __m128 held = _mm_and_ps(_mm_cmpge_ps(factor, zero), _mm_min_ps(factor, one));
    _mm_store_ps(out.attenuation.data(), select(directional, one, held));
    const __m128 axisDot = dot(towardsX, towardsY, towardsZ, load(lanes.axisX), load(lanes.axisY), load(lanes.axisZ));
    _mm_store_ps(out.spotCosine.data(), _mm_xor_ps(axisDot, _mm_set1_ps(-0.0f)));
#else
    for (size_t i = 0; i < LIGHT_COUNT; ++i) oneLightGeometry(lanes, i, position, normal, inverseLength, viewer, out);
#endif
}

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

LightLanes lightLanes(const std::array<Light, LIGHT_COUNT> &lights, const Vec3 &viewer) {
    LightLanes lanes;
    for (size_t i = 0; i < LIGHT_COUNT; ++i) {
        const Light &light = lights[i];
        lanes.x[i] = light.position.x;
        lanes.y[i] = light.position.y;
        lanes.z[i] = light.position.z;
        const Vec3 axis = light.type == LightType::Spot ? normalised(light.direction) : Vec3{};
        lanes.axisX[i] = axis.x;
        lanes.axisY[i] = axis.y;
        lanes.axisZ[i] = axis.z;
        lanes.constant[i] = light.constant;
        lanes.linear[i] = light.linear;
        lanes.quadratic[i] = light.quadratic;
        lanes.directional[i] = light.type == LightType::Directional ? ~0u : 0;
        lanes.spot[i] = light.type == LightType::Spot;
        const Vec3 unit = normalised(light.position);
        lanes.unitX[i] = unit.x;
        lanes.unitY[i] = unit.y;
        lanes.unitZ[i] = unit.z;
        const Vec3 half = normalised(unit + viewer);
        lanes.halfX[i] = half.x;
        lanes.halfY[i] = half.y;
        lanes.halfZ[i] = half.z;
        if (light.enabled) {
            lanes.lastEnabled = i;
            ++lanes.enabled;
        }
    }
    return lanes;
}

void prepareLighting(LightingSetup &setup) {
    const Material &material = setup.material;
    setup.lanes = lightLanes(setup.lights, setup.viewer);
    setup.globalAmbient = colourProduct(material.globalAmbient, material.ambient);
    for (size_t i = 0; i < LIGHT_COUNT; ++i) {
        const Light &light = setup.lights[i];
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
    // The lanes come prepared once per draw, or are made here.
    std::optional<LightLanes> unprepared;
    if (!setup.prepared) unprepared = lightLanes(setup.lights, setup.viewer);
    const LightLanes &lanes = unprepared ? *unprepared : setup.lanes;
    // One light alone costs less than the four lanes.
    LightGeometry geometry;
    if (lanes.enabled == 1)
        oneLightGeometry(lanes, lanes.lastEnabled, position, normal, inverseLength, setup.viewer, geometry);
    else
        lightGeometry(lanes, position, normal, inverseLength, setup.viewer, geometry);
    for (size_t i = 0; i < LIGHT_COUNT; ++i) {
        const Light &light = setup.lights[i];
        if (!light.enabled) continue;
        const float cosine = geometry.cosine[i];
        const float highlight =
            !(cosine < 0) && light.kind == LightKind::DiffuseSpecular ? geometry.highlight[i] : 0;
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
        const float lightAttenuation = geometry.attenuation[i];
        LightFactors factors;
        float spotLow, spotHigh;
        const float spotCosine = geometry.spotCosine[i];
        if (light.type == LightType::Spot && spotCosine >= light.spotCutoff && spotCosine > 0 &&
            powerBounds(spotCosine, wholeExponent(light.spotExponent), spotLow, spotHigh)) {
            // A whole spot exponent: every factor grows with the spot
            // factor, so where both of its bounds give the same factors, so
            // does std::pow.
            LightFactors high;
            factorsAt(lightAttenuation * spotLow, factors);
            factorsAt(lightAttenuation * spotHigh, high);
            if (!(factors == high)) factorsAt(lightAttenuation * spotFactor(light, spotCosine), factors);
        } else {
            factorsAt(lightAttenuation * spotFactor(light, spotCosine), factors);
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
