// Vertex lighting: up to four lights (directional, point, spot), each with
// ambient, diffuse and specular colours, over the material colours, in world
// space. Light factors are quantised to 1/256 and colours multiplied in
// 8 bits as the engine does, so a lit vertex has a definite 8-bit colour.
#pragma once

#include <array>
#include <cstdint>

#include "engine/matrices.h"
#include "engine/registers.h"

namespace mirl::emu::engine {

constexpr int LIGHT_COUNT = 4;

struct Light {
    bool enabled = false;
    LightType type = LightType::Directional;  // type 3 is read as Spot
    // Which terms the light gives: diffuse; diffuse and specular; diffuse
    // raised to the specular power. Kind 3 is read as Diffuse.
    LightKind kind = LightKind::Diffuse;
    Vec3 position;   // a directional light's direction towards it
    Vec3 direction;  // where a spot light points
    float constant = 1, linear = 0, quadratic = 0;
    float spotExponent = 0, spotCutoff = 0;  // cutoff as the cosine of the cone's half angle
    uint32_t ambient = 0, diffuse = 0, specular = 0;  // 0x00BBGGRR
};

// Bits of the material-update mask: these material colours come from the
// vertex colour when the vertex has one.
constexpr uint32_t UPDATE_AMBIENT = 1, UPDATE_DIFFUSE = 2, UPDATE_SPECULAR = 4;

struct Material {
    uint32_t emissive = 0;
    uint32_t ambient = 0;  // with the material alpha in bits 24-31
    uint32_t diffuse = 0, specular = 0;
    float specularPower = 1;
    uint32_t globalAmbient = 0;  // RGB
    uint32_t update = 0;
};

// Two colours multiplied channel by channel as the engine multiplies them
// (multiply8, below).
struct ColourProduct {
    uint32_t r = 0, g = 0, b = 0;
};
ColourProduct colourProduct(uint32_t a, uint32_t b);

// The lights side by side, a lane each, for the geometry of all four
// lights at one vertex at once (lightVertex).
struct LightLanes {
    // Position; a directional light's direction towards it.
    alignas(16) std::array<float, LIGHT_COUNT> x{}, y{}, z{};
    // A spot light's axis, normalised (zero for the other lights).
    alignas(16) std::array<float, LIGHT_COUNT> axisX{}, axisY{}, axisZ{};
    alignas(16) std::array<float, LIGHT_COUNT> constant{}, linear{}, quadratic{};
    alignas(16) std::array<uint32_t, LIGHT_COUNT> directional{};  // all bits set for a directional light
    // The position normalised: a directional light's direction towards it;
    // and that direction plus the viewer's, normalised: a directional
    // light's half vector.
    alignas(16) std::array<float, LIGHT_COUNT> unitX{}, unitY{}, unitZ{};
    alignas(16) std::array<float, LIGHT_COUNT> halfX{}, halfY{}, halfZ{};
    std::array<bool, LIGHT_COUNT> spot{};
    size_t enabled = 0, lastEnabled = 0;  // how many lights are on; the last of them
};
LightLanes lightLanes(const std::array<Light, LIGHT_COUNT> &lights, const Vec3 &viewer);

// What each light gives at one vertex, before its strength.
struct LightGeometry {
    alignas(16) std::array<float, LIGHT_COUNT> cosine{};     // N.L / |N|
    alignas(16) std::array<float, LIGHT_COUNT> highlight{};  // N.H / |N|, H halfway to the viewer
    alignas(16) std::array<float, LIGHT_COUNT> attenuation{};
    alignas(16) std::array<float, LIGHT_COUNT> spotCosine{};  // -L.axis
};

// The geometry of the four lights at once, each lane as one light's
// arithmetic in single precision: L is the direction from `position`
// towards the light (a directional light's own), normalised, zero where the
// light lies on the position, and its length the distance the attenuation
// takes; H is L plus the viewer, normalised. The SSE2 form and the portable
// one do each lane's operations in the same order, so they agree bit for
// bit. `inverseLength` is 1 / |normal| (0 for a zero normal).
void lightGeometry(const LightLanes &lanes, const Vec3 &position, const Vec3 &normal, float inverseLength,
                   const Vec3 &viewer, LightGeometry &out);
// The same for lane i alone (where only one light is on), with the lanes'
// own viewer.
void oneLightGeometry(const LightLanes &lanes, size_t i, const Vec3 &position, const Vec3 &normal,
                      float inverseLength, const Vec3 &viewer, LightGeometry &out);

struct LightingSetup {
    bool enabled = false;
    bool separateSpecular = false;  // specular goes to the secondary colour
    std::array<Light, LIGHT_COUNT> lights;
    Material material;
    Vec3 viewer{0, 0, 1};  // unit vector towards the viewer, world space
    // Filled by prepareLighting once per draw: the lights' lanes, and the
    // 8-bit products of the light colours
    // with the material colours (used where the vertex colour does not
    // replace them).
    bool prepared = false;
    LightLanes lanes;
    ColourProduct globalAmbient;  // global ambient x material ambient
    std::array<ColourProduct, LIGHT_COUNT> ambient{}, diffuse{}, specular{};
};

// Prepares what lightVertex would otherwise work out for every vertex, once
// the lights and the material are set.
void prepareLighting(LightingSetup &setup);

struct LitColours {
    uint32_t primary = 0;    // 0xAABBGGRR
    uint32_t secondary = 0;  // specular when kept separate, else 0
};

// Colours of a vertex at `position` with `normal` (world space, any length).
LitColours lightVertex(const LightingSetup &setup, const Vec3 &position, const Vec3 &normal, bool hasColour,
                       uint32_t vertexColour);

// Unit direction from `position` towards the light (its own direction for a
// directional light); also used by environment mapping, lit or not.
Vec3 towardsLight(const Light &light, const Vec3 &position);

// A light factor as the engine keeps it: 1/256 steps, 0 to 256 (1).
uint32_t lightFactor(float factor);

// The factor of a power term, lightFactor(strength * std::pow(base,
// exponent)), bit for bit. `whole` is wholeExponent(exponent): for whole
// exponents the power is taken by products in double, and std::pow only
// where its last bits could move the factor to the next step.
uint32_t poweredLightFactor(float strength, float base, float exponent, uint32_t whole);
constexpr uint32_t MAX_WHOLE_EXPONENT = 4096;
// The exponent when it is whole, 1 to MAX_WHOLE_EXPONENT; else 0.
uint32_t wholeExponent(float exponent);

// The engine's 8-bit product: ((2a + 1)(2b + 1)) >> 10, so 255 * 255 = 255.
constexpr uint32_t multiply8(uint32_t a, uint32_t b) { return ((2 * a + 1) * (2 * b + 1)) >> 10; }

}  // namespace mirl::emu::engine
