// The transform-mode maths on their own: matrices loaded a float24 at a
// time, a known matrix putting a vertex on a known pixel, lit normals giving
// known 8-bit colours, near-plane clipping, face culling, fog and texture
// coordinate generation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/clipping.h"
#include "engine/lighting.h"
#include "engine/matrices.h"
#include "engine/pixel_format.h"
#include "engine/transform.h"

namespace mirl::emu::engine {
namespace {

uint32_t f24(float value) { return FloatWord{}.value(value).word; }

TEST(MatrixLoading, NumberSetsTheIndexAndDataStoresOneValueEach) {
    MatrixLoader loader;
    ASSERT_TRUE(loader.execute(Command::WORLD_MATRIX_NUMBER, 9));  // the translation row
    for (float value : {5.0f, -6.0f, 7.5f}) ASSERT_TRUE(loader.execute(Command::WORLD_MATRIX_DATA, f24(value)));
    // Past the end: dropped, the index goes on counting.
    loader.execute(Command::PROJECTION_MATRIX_NUMBER, 15);
    loader.execute(Command::PROJECTION_MATRIX_DATA, f24(3));
    loader.execute(Command::PROJECTION_MATRIX_DATA, f24(4));
    loader.execute(Command::BONE_MATRIX_NUMBER, 12 * 7 + 11);  // bone 7's last value
    loader.execute(Command::BONE_MATRIX_DATA, f24(-2));
    loader.execute(Command::BONE_MATRIX_DATA, f24(99));
    EXPECT_FALSE(loader.execute(Command::VIEWPORT_X_SCALE, 0));

    const Matrices &m = loader.matrices();
    EXPECT_EQ(m.world.point({1, 1, 1}).x, 6);
    EXPECT_EQ(m.world.point({1, 1, 1}).y, -5);
    EXPECT_EQ(m.world.point({1, 1, 1}).z, 8.5);
    EXPECT_EQ(m.projection.m[15], 3);
    EXPECT_EQ(m.bones[7].m[11], -2);
    EXPECT_EQ(m.bones[0].m[0], 1);
    EXPECT_EQ(m.view.m, Matrix43{}.m);
}

// A 90-degree perspective (near 1, far 100) and the module's usual screen:
// viewport (2048, 2048) scaled 240 x -136, offset (1808, 1912).
Matrix44 perspective() {
    Matrix44 p;
    float near = 1, far = 100;
    p.m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far), 0};
    return p;
}

ClipSetup screenSetup() {
    ClipSetup setup;
    setup.viewport = {240, -136, -10000, 2048, 2048, 40000, 1808 * 16, 1912 * 16};
    return setup;
}

TransformSetup cameraSetup() {
    TransformSetup setup;
    Matrices matrices;
    matrices.projection = perspective();
    matrices.world.m[9] = 1;   // world moves everything 1 to the right
    matrices.view.m[11] = -4;  // and the camera stands 4 back
    setup.setMatrices(matrices);
    setup.materialColour = 0xFF102030;
    return setup;
}

TEST(VertexPath, AKnownMatrixPutsAVertexOnAKnownPixel) {
    TransformSetup setup = cameraSetup();
    ModelVertex vertex;
    vertex.position = {1, 0.5f, 0};  // view space (2, 0.5, -4)
    ClipVertex clip = transformVertex(setup, vertex);
    EXPECT_FLOAT_EQ(clip.clip.w, 4);
    ScreenVertex out;
    ASSERT_TRUE(clipPoint(screenSetup(), clip, out));
    // x = 2/4 * 240 + 2048 = 2168 -> 360 on the screen; y = 0.5/4 * -136 + 2048 = 2031 -> 119.
    EXPECT_EQ(out.x, 360 * 16);
    EXPECT_EQ(out.y, 119 * 16);
    // z/w = (-4 * -101/99 - 200/99) / 4 = 0.515..., depth = that * -10000 + 40000, truncated.
    float zOverW = (-4.0f * (101.0f / -99.0f) + 200.0f / -99.0f) / 4;
    EXPECT_EQ(out.z, std::trunc(zOverW * -10000 + 40000));
    EXPECT_EQ(out.primary, 0xFF102030u);  // unlit, no vertex colour: the material colour
}

TEST(VertexPath, Float24CutsEveryProductAndSumTowardZero) {
    const float below = std::ldexp(1.0f, -16);  // under a float24's last place at 1
    struct Case {
        double value;
        float cut;
    } cases[] = {
        {1 + std::ldexp(1.0, -15), 1 + std::ldexp(1.0f, -15)},  // kept: 15 mantissa bits
        {1 + double{below}, 1},
        {-(1 + double{below}), -1},                             // toward zero, not down
        {1 - std::ldexp(1.0, -40), 1 - std::ldexp(1.0f, -16)},  // no rounding up to 1
        {0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(float24(c.value), c.cut) << c.value;

    // The matrices combine first, in float24: a world scale of 3 (exact) and
    // a view scale of 1/3 (cut to 0.333328...) make 0.99998474, not 1.
    Matrices matrices;
    matrices.world.m[0] = 3;
    matrices.view.m[0] = FloatWord{}.value(1.0f / 3).value();
    EXPECT_EQ(worldViewProjection(matrices).m[0], 1 - std::ldexp(1.0f, -16));
}

TEST(VertexPath, APointThroughTheCombinedMatrixIsEachColumnsFloat24Sum) {
    // Every column of p·M as x·m0 + y·m1 + z·m2 + m3, each product and
    // running sum cut to float24 on its own, whatever form the build
    // computes it in; values from tiny to huge, so that products overflow
    // and underflow a float.
    uint32_t state = 0x1234567;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    };
    auto value = [&] {
        const float mantissa = static_cast<float>(static_cast<int>(next() % 20001) - 10000) / 1000;
        const int exponent = next() % 2 == 0 ? static_cast<int>(next() % 241) - 120 : static_cast<int>(next() % 9) - 4;
        return std::ldexp(mantissa, exponent);
    };
    // Values of float24 range (0, or 2^-40 to 2^40 either way), with every
    // mantissa bit, the range's ends among them, and now and then one just
    // outside, for the form that skips the trips through float.
    auto inRange = [&] {
        switch (next() % 16) {
        case 0: return 0.0f;
        case 1: return next() % 2 ? 0x1p-40f : -0x1p40f;
        case 2: return next() % 2 ? std::nextafter(0x1p-40f, 0.0f) : std::nextafter(0x1p40f, INFINITY);
        default: {
            const float mantissa = 1 + static_cast<float>(next() & 0x7FFFFF) * 0x1p-23f;
            const float signed_ = next() % 2 ? -mantissa : mantissa;
            return std::ldexp(signed_, static_cast<int>(next() % 80) - 40);
        }
        }
    };
    for (int trial = 0; trial < 10000; ++trial) {
        const bool ranged = trial % 2 == 1;
        Matrix44 matrix;
        for (float &m : matrix.m) m = ranged ? inRange() : value();
        const Vec3 p = ranged ? Vec3{inRange(), inRange(), inRange()} : Vec3{value(), value(), value()};
        const Vec4 got = trial % 4 < 2 ? matrix.pointFloat24(p) : matrix.pointFloat24(p, withinFloat24Range(matrix.m));
        const float columns[4] = {got.x, got.y, got.z, got.w};
        for (size_t j = 0; j < 4; ++j) {
            float sum = float24(double{p.x} * matrix.m[j]);
            sum = float24(double{sum} + float24(double{p.y} * matrix.m[4 + j]));
            sum = float24(double{sum} + float24(double{p.z} * matrix.m[8 + j]));
            const float expected = float24(double{sum} + matrix.m[12 + j]);
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(columns[j])) << "trial " << trial << " column " << j;
            else
                ASSERT_EQ(std::bit_cast<uint32_t>(columns[j]), std::bit_cast<uint32_t>(expected))
                    << "trial " << trial << " column " << j;
        }
    }
}

TEST(VertexPath, Float24RangeIsZeroOrTwoToTheMinus40To40) {
    const struct {
        float value;
        bool inRange;
    } cases[] = {
        {0.0f, true},          {-0.0f, true},        {0x1p-40f, true},
        {-0x1p40f, true},      {1.5f, true},         {std::nextafter(0x1p-40f, 0.0f), false},
        {std::nextafter(0x1p40f, INFINITY), false}, {0x1p-149f, false}, {INFINITY, false},
        {NAN, false},
    };
    for (const auto &c : cases) {
        const float values[3] = {1, c.value, -2};
        EXPECT_EQ(withinFloat24Range(values), c.inRange) << c.value;
    }
}

TEST(VertexPath, Float24ArithmeticMovesTheDepthByAKnownStep) {
    // z = 0.5 + 3/2^18 is cut to 0.5 on its way to clip space (a float24's
    // last place there is 2^-16). At a depth scale of 65536 and centre 0.5 the
    // depth is 32768.5 -> 32768; single precision would give 32769.25 -> 32769.
    TransformSetup setup;
    ModelVertex vertex;
    vertex.position = {0, 0, 0.5f + std::ldexp(1.0f, -18) * 3};
    ClipVertex clip = transformVertex(setup, vertex);
    EXPECT_EQ(clip.clip.z, 0.5f);
    ClipSetup screen;
    screen.viewport = {100, 100, 65536, 2048, 2048, 0.5f, 0, 0};
    ScreenVertex out;
    ASSERT_TRUE(clipPoint(screen, clip, out));
    EXPECT_EQ(out.z, 32768);
}

TEST(VertexPath, SkinningSumsTheWeightedBones) {
    TransformSetup setup;
    setup.weightCount = 2;
    setup.matrices.bones[0].m[9] = 10;   // bone 0 moves x by 10
    setup.matrices.bones[1].m[10] = 20;  // bone 1 moves y by 20
    ModelVertex vertex;
    vertex.position = {1, 2, 3};
    vertex.weights = {0.5f, 0.25f};  // not normalised
    ClipVertex out = transformVertex(setup, vertex);
    EXPECT_FLOAT_EQ(out.clip.x, 0.5f * 11 + 0.25f * 1);
    EXPECT_FLOAT_EQ(out.clip.y, 0.5f * 2 + 0.25f * 22);
    EXPECT_FLOAT_EQ(out.clip.z, 0.75f * 3);
}

LightingSetup whiteLight(LightType type, LightKind kind) {
    LightingSetup setup;
    setup.enabled = true;
    Light &light = setup.lights[0];
    light.enabled = true;
    light.type = type;
    light.kind = kind;
    light.position = {0, 0, 1};
    light.diffuse = light.specular = 0xFFFFFF;
    setup.material.diffuse = 0x808080;
    setup.material.specular = 0xFFFFFF;
    setup.material.ambient = 0xFF000000;
    setup.material.specularPower = 1;
    return setup;
}

TEST(Lighting, LitNormalsGiveKnownColours) {
    const float r = std::sqrt(0.5f);
    struct Case {
        const char *name;
        Vec3 normal;
        uint32_t expected;
    } cases[] = {
        // 255 x 128 in the engine's product is 128.
        {"facing the light", {0, 0, 1}, 0xFF808080},
        {"any length of normal", {0, 0, 3}, 0xFF808080},
        // cos 60 = 0.5: half of 128.
        {"at sixty degrees", {std::sqrt(0.75f), 0, 0.5f}, 0xFF404040},
        // cos 45: floor(256 * 0.7071) = 181, 128 * 181 >> 8 = 90.
        {"at forty-five degrees", {r, 0, r}, 0xFF5A5A5A},
        {"facing away", {0, 0, -1}, 0xFF000000},
    };
    LightingSetup setup = whiteLight(LightType::Directional, LightKind::Diffuse);
    for (const Case &c : cases)
        EXPECT_EQ(lightVertex(setup, {}, c.normal, false, 0).primary, c.expected) << c.name;
}

TEST(Lighting, AmbientEmissiveSpecularAndMaterialUpdate) {
    LightingSetup setup = whiteLight(LightType::Directional, LightKind::DiffuseSpecular);
    setup.material.emissive = 0x000010;
    setup.material.globalAmbient = 0x404040;
    setup.material.ambient = 0x80202020;
    setup.lights[0].ambient = 0x000080;
    setup.viewer = {0, 0, 1};
    // Global ambient 64 x 32 = 8; the light's red ambient 128 x 32 = 16; the
    // diffuse 128 and the specular 255 saturate.
    LitColours lit = lightVertex(setup, {}, {0, 0, 1}, false, 0);
    EXPECT_EQ(lit.primary, 0x80FFFFFFu);
    EXPECT_EQ(lit.secondary, 0u);

    setup.separateSpecular = true;
    lit = lightVertex(setup, {}, {0, 0, 1}, false, 0);
    EXPECT_EQ(lit.primary, rgba(0x10 + 8 + 16 + 128, 8 + 128, 8 + 128, 0x80));
    EXPECT_EQ(lit.secondary, 0x00FFFFFFu);

    // The vertex colour stands in for the ambient and diffuse material.
    setup.material.update = UPDATE_AMBIENT | UPDATE_DIFFUSE;
    lit = lightVertex(setup, {}, {0, 0, 1}, true, 0x40FF0000);  // blue vertex, alpha 0x40
    // Blue: global ambient 64 x 255 = 64, diffuse 255 x 255: saturated.
    EXPECT_EQ(lit.primary, rgba(0x10, 0, 255, 0x40));
    // Without a vertex colour, the update does nothing.
    EXPECT_EQ(lightVertex(setup, {}, {0, 0, 1}, false, 0x40FF0000).primary,
              rgba(0x10 + 8 + 16 + 128, 8 + 128, 8 + 128, 0x80));
}

TEST(Lighting, PointAndSpotLightsAttenuateAndCut) {
    LightingSetup setup = whiteLight(LightType::Point, LightKind::Diffuse);
    Light &light = setup.lights[0];
    light.position = {0, 0, 2};
    light.constant = 0;
    light.linear = 1;  // 1 / distance: half strength at 2
    EXPECT_EQ(lightVertex(setup, {}, {0, 0, 1}, false, 0).primary, 0xFF404040u);

    light.type = LightType::Spot;
    light.constant = 1;
    light.linear = 0;
    light.direction = {0, 0, -1};
    light.spotExponent = 1;
    light.spotCutoff = 0.5f;
    EXPECT_EQ(lightVertex(setup, {}, {0, 0, 1}, false, 0).primary, 0xFF808080u) << "on the axis";
    Vec3 offAxis{2, 0, 0};
    // Seen at 45 degrees off the axis: spot factor cos 45 times diffuse cos 45
    // is one half (within the last bit of the float maths).
    EXPECT_NEAR(red(lightVertex(setup, offAxis, {0, 0, 1}, false, 0).primary), 64, 1);
    light.spotCutoff = 0.8f;  // 45 degrees is now outside the cone
    EXPECT_EQ(lightVertex(setup, offAxis, {0, 0, 1}, false, 0).primary, 0xFF000000u);
}

// Random lights of every type and kind, materials, positions and normals;
// half the spot exponents and specular powers are whole numbers, which the
// engine raises by products rather than by std::pow.
struct RandomLighting {
    uint32_t state = 0x9E3779B9;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    }
    float number(float low, float high) { return low + (high - low) * static_cast<float>(next() % 10000) / 10000; }
    Vec3 vector(float range) { return Vec3{number(-range, range), number(-range, range), number(-range, range)}; }
    float exponent(float high) { return next() & 1 ? static_cast<float>(next() % static_cast<uint32_t>(high + 1)) : number(0, high); }
    LightingSetup setup() {
        LightingSetup setup;
        setup.enabled = true;
        setup.separateSpecular = next() & 1;
        for (Light &light : setup.lights) {
            light.enabled = next() % 4 != 0;
            light.type = static_cast<LightType>(next() % 3);
            light.kind = static_cast<LightKind>(next() % 3);
            light.position = next() % 8 ? vector(4) : Vec3{};  // some at the origin: a zero vector
            light.direction = vector(1);
            light.constant = number(0, 1);
            light.linear = number(0, 0.5f);
            light.quadratic = number(0, 0.2f);
            light.spotExponent = exponent(8);
            light.spotCutoff = number(-1, 1);
            light.ambient = next() & 0xFFFFFF;
            light.diffuse = next() & 0xFFFFFF;
            light.specular = next() & 0xFFFFFF;
        }
        setup.material = {next() & 0xFFFFFF, next(), next() & 0xFFFFFF, next() & 0xFFFFFF, exponent(20),
                          next() & 0xFFFFFF, next() & 7};
        return setup;
    }
};

// The lighting arithmetic written plainly, light by light, with std::pow.
LitColours plainLitColours(const LightingSetup &setup, const Vec3 &position, const Vec3 &normal, bool hasColour,
                           uint32_t vertexColour) {
    auto factorOf = [](float factor) -> uint32_t {
        if (!(factor > 0)) return 0;
        return factor >= 1 ? 256u : static_cast<uint32_t>(factor * 256);
    };
    struct Sum {
        uint32_t r = 0, g = 0, b = 0;
        void add(uint32_t a, uint32_t b_, uint32_t factor) {
            r += (multiply8(red(a), red(b_)) * factor) >> 8;
            g += (multiply8(green(a), green(b_)) * factor) >> 8;
            b += (multiply8(blue(a), blue(b_)) * factor) >> 8;
        }
        uint32_t colour(uint32_t alphaByte) const {
            return rgba(std::min(r, 255u), std::min(g, 255u), std::min(b, 255u), alphaByte);
        }
    };
    const Material &material = setup.material;
    const uint32_t update = hasColour ? material.update : 0;
    const uint32_t ambient = (update & UPDATE_AMBIENT) ? vertexColour : material.ambient;
    const uint32_t diffuse = (update & UPDATE_DIFFUSE) ? vertexColour : material.diffuse;
    const uint32_t specular = (update & UPDATE_SPECULAR) ? vertexColour : material.specular;
    Sum primary, secondary;
    primary.r = red(material.emissive);
    primary.g = green(material.emissive);
    primary.b = blue(material.emissive);
    primary.add(material.globalAmbient, ambient, 256);
    const float normalLength = length(normal);
    const float inverseLength = normalLength > 0 ? 1 / normalLength : 0;
    Sum &specularSum = setup.separateSpecular ? secondary : primary;
    for (const Light &light : setup.lights) {
        if (!light.enabled) continue;
        Vec3 towards;
        float distance = 0;
        if (light.type == LightType::Directional) {
            towards = normalised(light.position);
        } else {
            const Vec3 to = light.position - position;
            distance = length(to);
            towards = distance > 0 ? to * (1 / distance) : Vec3{};
        }
        float strength = 1;
        if (light.type != LightType::Directional) {
            const float factor =
                1 / (light.constant + light.linear * distance + light.quadratic * distance * distance);
            strength = factor >= 0 ? std::min(factor, 1.0f) : 0;
        }
        if (light.type == LightType::Spot) {
            const float cosine = -dot(towards, normalised(light.direction));
            strength *= cosine < light.spotCutoff ? 0 : cosine > 0 ? std::pow(cosine, light.spotExponent) : 0;
        }
        if (strength <= 0) continue;
        primary.add(light.ambient, ambient, factorOf(strength));
        const float cosine = dot(normal, towards) * inverseLength;
        if (cosine < 0) continue;
        const float diffuseFactor =
            light.kind == LightKind::PoweredDiffuse ? std::pow(cosine, material.specularPower) : cosine;
        primary.add(light.diffuse, diffuse, factorOf(strength * diffuseFactor));
        if (light.kind != LightKind::DiffuseSpecular) continue;
        const float highlight = dot(normal, normalised(towards + setup.viewer)) * inverseLength;
        if (highlight <= 0) continue;
        specularSum.add(light.specular, specular, factorOf(strength * std::pow(highlight, material.specularPower)));
    }
    return {primary.colour(alpha(ambient)), setup.separateSpecular ? secondary.colour(0) : 0};
}

TEST(Lighting, APreparedSetupLightsEveryVertexAsTheUnpreparedOne) {
    // prepareLighting normalises each light's position and direction and
    // multiplies the light and material colours once per draw; random
    // lights of every type and kind, positions and normals give the same
    // colours with it as without, and as the plain arithmetic.
    RandomLighting random;
    for (int trial = 0; trial < 20000; ++trial) {
        const LightingSetup setup = random.setup();
        LightingSetup prepared = setup;
        prepareLighting(prepared);
        const Vec3 position = random.vector(3), normal = random.vector(1);
        const bool hasColour = random.next() & 1;
        const uint32_t colour = random.next();
        const LitColours expected = plainLitColours(setup, position, normal, hasColour, colour);
        const LitColours plain = lightVertex(setup, position, normal, hasColour, colour);
        const LitColours fast = lightVertex(prepared, position, normal, hasColour, colour);
        ASSERT_EQ(plain.primary, expected.primary) << "trial " << trial;
        ASSERT_EQ(plain.secondary, expected.secondary) << "trial " << trial;
        ASSERT_EQ(fast.primary, expected.primary) << "trial " << trial;
        ASSERT_EQ(fast.secondary, expected.secondary) << "trial " << trial;
    }
}

TEST(Lighting, TheFourLightsGeometryIsEachLightsOwnArithmetic) {
    // All four lights at once, and each light alone, give bit for bit what
    // each light's arithmetic gives: its direction, distance, attenuation,
    // cosines and spot cosine.
    RandomLighting random;
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    for (int trial = 0; trial < 20000; ++trial) {
        const LightingSetup setup = random.setup();
        const Vec3 position = random.vector(3), normal = trial % 50 ? random.vector(1) : Vec3{};
        const Vec3 viewer = trial % 3 ? normalised(random.vector(1)) : Vec3{0, 0, 1};
        const float normalLength = length(normal), inverseLength = normalLength > 0 ? 1 / normalLength : 0;
        const LightLanes lanes = lightLanes(setup.lights, viewer);
        LightGeometry geometry, alone;
        lightGeometry(lanes, position, normal, inverseLength, viewer, geometry);
        for (size_t i = 0; i < LIGHT_COUNT; ++i) oneLightGeometry(lanes, i, position, normal, inverseLength, viewer, alone);
        for (size_t i = 0; i < LIGHT_COUNT; ++i) {
            const Light &light = setup.lights[i];
            const bool directional = light.type == LightType::Directional;
            const Vec3 to = directional ? light.position : light.position - position;
            const float distance = length(to);
            const Vec3 towards = distance > 0 ? to * (1 / distance) : Vec3{};
            const float sum = light.constant + light.linear * distance + light.quadratic * distance * distance;
            const float factor = 1 / sum;
            const float attenuation = directional ? 1 : factor >= 0 ? std::min(factor, 1.0f) : 0;
            SCOPED_TRACE(testing::Message() << "trial " << trial << " light " << i);
            EXPECT_EQ(bits(geometry.cosine[i]), bits(dot(normal, towards) * inverseLength));
            EXPECT_EQ(bits(geometry.highlight[i]), bits(dot(normal, normalised(towards + viewer)) * inverseLength));
            EXPECT_EQ(bits(geometry.attenuation[i]), bits(attenuation));
            if (light.type == LightType::Spot) {
                EXPECT_EQ(bits(geometry.spotCosine[i]), bits(-dot(towards, normalised(light.direction))));
                EXPECT_EQ(bits(alone.spotCosine[i]), bits(geometry.spotCosine[i]));
            }
            EXPECT_EQ(bits(alone.cosine[i]), bits(geometry.cosine[i]));
            EXPECT_EQ(bits(alone.highlight[i]), bits(geometry.highlight[i]));
            EXPECT_EQ(bits(alone.attenuation[i]), bits(geometry.attenuation[i]));
        }
    }
}

TEST(Lighting, APowerTermGivesTheFactorOfTheExactPower) {
    // Whole exponents are taken by products, with std::pow only near a
    // step of 1/256: random strengths, bases and exponents, bases aimed at
    // the steps themselves, and the bases and exponents it must leave to
    // std::pow, all give std::pow's factor.
    uint32_t state = 0x2545F491;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    };
    auto unit = [&] { return static_cast<float>(next() % 1000001) / 1000000; };
    auto exact = [](float strength, float base, float exponent) { return lightFactor(strength * std::pow(base, exponent)); };
    auto check = [&](float strength, float base, float exponent) {
        ASSERT_EQ(poweredLightFactor(strength, base, exponent, wholeExponent(exponent)), exact(strength, base, exponent))
            << "strength " << strength << " base " << base << " exponent " << exponent;
    };
    const float exponents[] = {1, 2, 3, 4, 5, 8, 12, 16, 20, 31, 64, 100, 128, 255, 1000, 4096, 4097, 0, 0.5f, 2.5f, -2};
    for (int trial = 0; trial < 400000; ++trial) {
        const float exponent = next() % 4 ? static_cast<float>(1 + next() % 40) : exponents[next() % std::size(exponents)];
        const float strength = next() % 8 ? unit() : 1;
        float base = unit() * 1.05f;
        if (trial % 2 && exponent > 0) {
            // Just at, below or above a step: strength * base^exponent = k / 256.
            const double step = static_cast<double>(1 + next() % 256) / 256;
            base = static_cast<float>(std::pow(step / strength, 1.0 / exponent));
            for (int ulps = static_cast<int>(next() % 7) - 3; ulps != 0; ulps += ulps > 0 ? -1 : 1)
                base = std::nextafter(base, ulps > 0 ? 2.0f : 0.0f);
        }
        check(strength, base, exponent);
    }
    for (float base : {0.0f, -0.0f, 1e-30f, 1e-45f, 1.0f, 2.0f, 1e20f, INFINITY, -0.5f, NAN})
        for (float exponent : exponents) check(0.75f, base, exponent);
}

ClipVertex clipVertex(float x, float y, float z, float w, uint32_t colour = 0xFFFFFFFF) {
    ClipVertex v;
    v.clip = {x, y, z, w};
    v.primary = colour;
    v.s = x;
    return v;
}

TEST(Clipping, ATriangleCrossingTheNearPlaneClipsToKnownVertices) {
    ClipSetup setup;
    setup.viewport = {100, 100, 1000, 1000, 1000, 30000, 0, 0};
    setup.depthClamp = true;
    // a and b in front, c behind (z < -w): the edges b-c and c-a are cut
    // halfway, where z = -w.
    ClipVertex a = clipVertex(0, 0, 0, 1, 0xFF000000);
    ClipVertex b = clipVertex(1, 0, 0, 1, 0xFF000000);
    ClipVertex c = clipVertex(0, 1, -3, 1, 0xFFFFFFFF);
    ScreenPolygon polygon = clipTriangle(setup, a, b, c);
    ASSERT_EQ(polygon.count, 4);
    // a, b, then the cut on b-c (t = 1/3) and on c-a (t = 2/3).
    const ScreenVertex &p = polygon.vertices[2];
    const ScreenVertex &q = polygon.vertices[3];
    EXPECT_EQ(polygon.vertices[0].x, 1000 * 16);
    EXPECT_EQ(polygon.vertices[1].x, 1100 * 16);
    // t = 1/3 from b to c: (2/3, 1/3, -1, 1): on the plane, depth clamped to the plane's 29000.
    EXPECT_EQ(p.x, static_cast<int32_t>(std::floor((1000 + 100 * 2.0f / 3) * 16)));
    EXPECT_EQ(p.y, static_cast<int32_t>(std::floor((1000 + 100 * 1.0f / 3) * 16)));
    EXPECT_EQ(p.z, 29000);
    // Colour: t8 = round(256 / 3) = 85: (0 * 171 + 255 * 85) >> 8 = 84.
    EXPECT_EQ(p.primary, 0xFF545454u);
    EXPECT_EQ(q.x, 1000 * 16);
    EXPECT_EQ(q.y, static_cast<int32_t>(std::floor((1000 + 100 * 1.0f / 3) * 16)));

    // Entirely behind: nothing. With the clip flag off, one vertex at w <= 0
    // drops the whole triangle, and depth outside 0..65535 too.
    EXPECT_EQ(clipTriangle(setup, clipVertex(0, 0, -2, 1), clipVertex(1, 0, -2, 1), clipVertex(0, 1, -2, 1)).count, 0);
    setup.depthClamp = false;
    EXPECT_EQ(clipTriangle(setup, a, b, clipVertex(0, 1, 0, -1)).count, 0);
    setup.viewport.centreZ = 65000;
    EXPECT_EQ(clipTriangle(setup, a, b, clipVertex(0, 1, 0.6f, 1)).count, 0) << "depth 65600";
    EXPECT_EQ(clipTriangle(setup, a, b, clipVertex(0, 1, 0.5f, 1)).count, 3) << "depth 65500";
}

TEST(Clipping, GuardBandAndClipPlanes) {
    ClipSetup setup;
    setup.viewport = {2048, 2048, 1, 2048, 2048, 0, 0, 0};
    ClipVertex inside = clipVertex(0, 0, 0, 1), nearEdge = clipVertex(0.999f, 0, 0, 1);
    EXPECT_EQ(clipTriangle(setup, inside, nearEdge, clipVertex(0, 0.5f, 0, 1)).count, 3);
    // x/w = 1 reaches screen 4096: outside the guard band, the whole triangle goes.
    EXPECT_EQ(clipTriangle(setup, inside, clipVertex(1, 0, 0, 1), clipVertex(0, 0.5f, 0, 1)).count, 0);
    // Past x = w, but the guard band is wide enough to keep it (no x/y clipping).
    setup.viewport.scaleX = 100;
    EXPECT_EQ(clipTriangle(setup, inside, clipVertex(3, 0, 0, 1), clipVertex(0, 0.5f, 0, 1)).count, 3);
    // All beyond the same plane: dropped without looking at the screen.
    EXPECT_EQ(clipTriangle(setup, clipVertex(2, 0, 0, 1), clipVertex(3, 0, 0, 1), clipVertex(2, 0.5f, 0, 1)).count, 0);
    // Sprites: never clipped; a corner behind the camera drops it.
    ScreenVertex a, b;
    setup.depthClamp = true;
    EXPECT_TRUE(clipSprite(setup, inside, clipVertex(0.5f, 0.5f, 0, 1), a, b));
    EXPECT_FALSE(clipSprite(setup, inside, clipVertex(0.5f, 0.5f, 0, -1), a, b));
}

TEST(Clipping, CullingByScreenWindingAndFrontFace) {
    ClipSetup setup;
    setup.viewport = {100, 100, 1, 1000, 1000, 0, 0, 0};
    // On the screen (y down) a -> b -> c turns clockwise.
    ClipVertex a = clipVertex(0, 0, 0, 1), b = clipVertex(1, 0, 0, 1), c = clipVertex(0, 1, 0, 1);
    struct Case {
        CullWinding cull;
        bool reversedOrder, strip;
        int count;
    } cases[] = {
        {CullWinding::None, false, false, 3},
        {CullWinding::Clockwise, false, false, 0},
        {CullWinding::Clockwise, true, false, 3},
        {CullWinding::CounterClockwise, false, false, 3},
        {CullWinding::CounterClockwise, true, false, 0},
        // An odd strip triangle counts with its winding flipped.
        {CullWinding::Clockwise, false, true, 3},
        {CullWinding::CounterClockwise, false, true, 0},
    };
    for (const Case &k : cases) {
        setup.cull = k.cull;
        ScreenPolygon p = k.reversedOrder ? clipTriangle(setup, a, c, b, k.strip) : clipTriangle(setup, a, b, c, k.strip);
        EXPECT_EQ(p.count, k.count) << static_cast<int>(k.cull) << k.reversedOrder << k.strip;
    }
}

TEST(Clipping, PerspectiveCoordinatesAreDividedByW) {
    ClipSetup setup;
    setup.viewport = {100, 100, 1, 1000, 1000, 0, 0, 0};
    ClipVertex v = clipVertex(0, 0, 0, 4);
    v.s = 2;
    v.t = 1;
    ScreenVertex out;
    ASSERT_TRUE(clipPoint(setup, v, out));
    EXPECT_FLOAT_EQ(out.u, 0.5f);
    EXPECT_FLOAT_EQ(out.v, 0.25f);
    EXPECT_FLOAT_EQ(out.q, 0.25f);
}

TEST(Fog, FactorFromViewDepth) {
    // Fog from 10 (none) to 20 (full) in front of the camera: end 20, slope 1/10.
    struct Case {
        float viewZ;
        uint8_t factor;
    } cases[] = {{-5, 255}, {-10, 255}, {-15, 128}, {-19, 25}, {-20, 0}, {-30, 0}};
    for (const Case &c : cases) EXPECT_EQ(fogFactor(c.viewZ, 20, 0.1f), c.factor) << c.viewZ;
    EXPECT_EQ(fogFactor(-15, 20, INFINITY), 255);
    EXPECT_EQ(fogFactor(-25, 20, INFINITY), 0);
}

TEST(TextureGeneration, ScaleOffsetProjectionAndEnvironment) {
    TransformSetup setup;
    ModelVertex vertex;
    vertex.u = 0.5f;
    vertex.v = 0.25f;
    vertex.position = {2, 3, 4};
    vertex.normal = {0, 0, 2};
    setup.texture = {TextureMapMode::Coordinates, TextureProjection::Position, 2, 4, 0.125f, -1};
    ClipVertex out = transformVertex(setup, vertex);
    EXPECT_FLOAT_EQ(out.s, 1.125f);
    EXPECT_FLOAT_EQ(out.t, 0);
    EXPECT_FLOAT_EQ(out.q, 1);

    setup.texture.mapping = TextureMapMode::Matrix;
    setup.matrices.textureGeneration.m = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0, 0, 0};
    out = transformVertex(setup, vertex);
    EXPECT_FLOAT_EQ(out.s, 1);
    EXPECT_FLOAT_EQ(out.t, 1.5f);
    EXPECT_FLOAT_EQ(out.q, 4);
    setup.texture.source = TextureProjection::NormalisedNormal;
    out = transformVertex(setup, vertex);
    EXPECT_FLOAT_EQ(out.q, 1);

    // Environment: light 0 straight ahead gives s = 1, light 1 along x gives t = 1/2.
    setup.texture.mapping = TextureMapMode::Environment;
    setup.lighting.lights[0].position = {0, 0, 5};
    setup.lighting.lights[1].position = {1, 0, 0};
    out = transformVertex(setup, vertex);
    EXPECT_FLOAT_EQ(out.s, 1);
    EXPECT_FLOAT_EQ(out.t, 0.5f);
}

}  // namespace
}  // namespace mirl::emu::engine
