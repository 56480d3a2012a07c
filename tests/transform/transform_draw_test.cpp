// Transform-mode draws from lists of the module's display-list layer: a
// vertex on a known pixel, a lit sphere, a fogged plane, a triangle crossing
// the near plane, a culled back face and a curved surface, read back from
// video memory.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "console.h"
#include "engine/engine.h"
#include "transform_screen.h"

namespace {

using namespace mirl::transformtest;

constexpr uint32_t BACKGROUND = 0xFF102030;
constexpr int TRIANGLES = GE_PRIMITIVE_TRIANGLES, POINTS = GE_PRIMITIVE_POINTS;
constexpr int COLOUR_8888 = GE_VERTEX_COLOR_8888, NORMAL_FLOAT = GE_VERTEX_NORMAL_32BITF,
              POSITION_FLOAT = GE_VERTEX_POSITION_32BITF;

alignas(16) uint32_t moduleList[65536];

class TransformDraws : public TransformScreen {
protected:
    TransformDraws() : TransformScreen(BACKGROUND, moduleList) {}

    // A perspective camera: 90 degrees across the height, near 1, far 100.
    static void perspective() {
        float aspect = SCREEN_ASPECT, near = 1, far = 100;
        const float projection[16] = {1 / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0,
                                      2 * far * near / (near - far), 0};
        geLoadProjectionMatrix(projection);
    }
};

TEST_F(TransformDraws, AKnownMatrixPutsAVertexOnAKnownPixel) {
    // World moves right by 0.25, view up by 0.25: (0.25, 0, 0) lands at clip
    // (0.5, 0.25): x = 2048 + 0.5 * 240 - 1808 = 360, y = 2048 - 0.25 * 136 - 1912 = 102.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1};
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0, 1};
    geLoadWorldMatrix(world);
    geLoadViewMatrix(view);
    draw(POINTS, COLOUR_8888 | POSITION_FLOAT, std::vector<ColourVertex>{{0xFF00FF00, 0.25f, 0, 0}});
    run();
    EXPECT_EQ(pixel(360, 102), 0xFF00FF00u);
    EXPECT_EQ(drawnPixels(), 1);
}

alignas(16) uint32_t wideTexture[512];

TEST_F(TransformDraws, TextureUnitsSpanTheSizeTheSamplerReads) {
    // A texture said to be 1024 texels wide is read as 512 wide, and one
    // texture unit spans those 512: u = 0.75 is texel 384 (scaled by 1024 it
    // would be texel 768, beyond the 512 the sampler reads).
    for (uint32_t i = 0; i < 512; ++i) wideTexture[i] = 0xFF000000u | i;
    geEnableState(GE_STATE_TEXTURE_2D);
    geSetTexture(0, 1024, 1, 512, wideTexture);
    geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
    geSetTextureFilter(GE_FILTER_NEAREST, GE_FILTER_NEAREST);
    geSetTextureFunction(GE_TEXTURE_REPLACE, GE_TEXTURE_RGBA);
    geSetTextureScale(1, 1);
    struct TexturedVertex {
        float u, v;
        float x, y, z;
    };
    constexpr int TEXCOORD_FLOAT = 3;
    draw(POINTS, TEXCOORD_FLOAT | POSITION_FLOAT, std::vector<TexturedVertex>{{0.75f, 0, 0, 0, 0}});
    run();
    EXPECT_EQ(pixel(240, 136), 0xFF000000u | 384);
}

TEST_F(TransformDraws, LitSphereIsBrightestFacingTheLight) {
    // A sphere of radius 0.5 (68 pixels on the screen: x scaled by 136/240),
    // lit from the viewer's side by a white directional light over a grey
    // diffuse material.
    const float projection[16] = {136.0f / 240, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1};
    geLoadProjectionMatrix(projection);
    geEnableState(GE_STATE_LIGHTING);
    geEnableState(GE_STATE_LIGHT0);
    geSetLightType(0, GE_LIGHT_DIRECTIONAL, GE_LIGHT_DIFFUSE);
    geSetLightPosition(0, 0, 0, 1);
    geSetLightColors(0, 0x000000, 0xFFFFFF, 0x000000);
    geSetMaterialDiffuse(0xC0C0C0);
    geSetMaterialColor(0xFF000000);
    std::vector<NormalVertex> triangles;
    constexpr int STEPS = 32;
    const float pi = 3.14159265f;
    auto at = [&](int i, int j) {
        float theta = pi * i / STEPS, phi = 2 * pi * j / STEPS;
        NormalVertex v{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi), 0, 0, 0};
        v.x = v.nx / 2, v.y = v.ny / 2, v.z = v.nz / 2;
        return v;
    };
    for (int i = 0; i < STEPS; ++i)
        for (int j = 0; j < STEPS; ++j)
            for (auto [a, b] : {std::pair{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j}, {i + 1, j + 1}, {i, j + 1}})
                triangles.push_back(at(a, b));
    geSetDepthTest(7);  // greater or equal: nearer is larger here
    geEnableState(GE_STATE_DEPTH_TEST);
    geSetClearDepth(0);
    geClear(GE_CLEAR_DEPTH);
    draw(TRIANGLES, NORMAL_FLOAT | POSITION_FLOAT, triangles);
    run();
    // Facing the light: 255 x 192 in the engine's product is 192.
    uint32_t centre = pixel(240, 136);
    EXPECT_NEAR(centre & 0xFF, 192, 3);
    EXPECT_EQ(centre & 0xFF, (centre >> 8) & 0xFF);
    // Halfway out: the normal is 30 degrees off the light, cos 30 of 192.
    EXPECT_NEAR(pixel(240 + 34, 136) & 0xFF, 192 * std::sqrt(0.75f), 6);
    // At 60 degrees, half.
    EXPECT_NEAR(pixel(240 + 59, 136) & 0xFF, 96, 8);
    // Outside the sphere: untouched.
    EXPECT_EQ(pixel(240 + 72, 136), BACKGROUND);
    EXPECT_EQ(pixel(240, 136 - 72), BACKGROUND);
}

TEST_F(TransformDraws, FogMixesTheFogColourByViewDepth) {
    // Fog from 12 (none) to 20 (full): a plane at 5 is clear, one at 16 half
    // fogged (the slope 1/8 is exact in the command's 24 bits).
    perspective();
    geSetFog(12, 20, 0x000000);
    geEnableState(GE_STATE_FOG);
    auto quad = [](float x0, float x1, float y, float z) {
        std::vector<ColourVertex> v;
        for (auto [x, yy] : {std::pair{x0, -y}, {x1, -y}, {x1, y}, {x0, -y}, {x1, y}, {x0, y}})
            v.push_back({0xFFFFFFFF, x, yy, z});
        return v;
    };
    draw(TRIANGLES, COLOUR_8888 | POSITION_FLOAT, quad(-4, -1, 1, -5));
    draw(TRIANGLES, COLOUR_8888 | POSITION_FLOAT, quad(3, 12, 3, -16));
    run();
    EXPECT_EQ(pixel(172, 136) & 0xFFFFFF, 0xFFFFFFu) << "at 5: no fog";
    // f8 = 128: (255 * 128 + 0 * 127 + 255) >> 8 = 128.
    EXPECT_EQ(pixel(304, 136) & 0xFFFFFF, 0x808080u) << "at 16: half fogged";
}

TEST_F(TransformDraws, ATriangleCrossingTheNearPlaneIsClipped) {
    // A floor triangle from 2 in front of the camera to 2 behind it. With
    // the clip flag it is cut where it meets the near plane (1 in front);
    // without it the corner behind the camera drops the whole triangle.
    for (bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "clip flag on" : "clip flag off");
        if (!clip) SetUp();
        perspective();
        if (clip) geEnableState(GE_STATE_CLIP_PLANES);
        draw(TRIANGLES, COLOUR_8888 | POSITION_FLOAT,
             std::vector<ColourVertex>{{0xFF00FF00, -1, -1, -2}, {0xFF00FF00, 1, -1, -2}, {0xFF00FF00, 0, -1, 2}});
        run();
        if (!clip) {
            EXPECT_EQ(drawnPixels(), 0);
            continue;
        }
        // The far edge is at y = 136 + 68 = 204, the near plane at the
        // bottom of the screen, where the triangle is 0.75 wide each side.
        EXPECT_EQ(pixel(240, 206), 0xFF00FF00u);
        EXPECT_EQ(pixel(240, 270), 0xFF00FF00u);
        EXPECT_EQ(pixel(240 + 95, 270), 0xFF00FF00u);
        EXPECT_EQ(pixel(240 + 110, 270), BACKGROUND);
        EXPECT_EQ(pixel(240, 202), BACKGROUND);
    }
}

TEST_F(TransformDraws, CullingRemovesTheBackFace) {
    // The left triangle turns counter-clockwise (on the screen as in clip
    // space: the viewport's negative y scale keeps what is up on top), the
    // right one clockwise. The layer's front face 0 (0x9B = 1) removes
    // counter-clockwise triangles, 1 (0x9B = 0) clockwise ones.
    const std::vector<ColourVertex> left = {
        {0xFF0000FF, -0.6f, -0.5f, 0}, {0xFF0000FF, -0.2f, -0.5f, 0}, {0xFF0000FF, -0.4f, 0.5f, 0}};
    const std::vector<ColourVertex> right = {
        {0xFFFF0000, 0.2f, -0.5f, 0}, {0xFFFF0000, 0.4f, 0.5f, 0}, {0xFFFF0000, 0.6f, -0.5f, 0}};
    struct Case {
        int frontFace;
        bool cull;
        bool leftDrawn, rightDrawn;
    } cases[] = {{0, false, true, true}, {0, true, false, true}, {1, true, true, false}};
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "front face " << c.frontFace << (c.cull ? ", culling" : ""));
        if (!first) SetUp();
        first = false;
        geSetFrontFace(c.frontFace);
        if (c.cull) geEnableState(GE_STATE_CULL_FACE);
        draw(TRIANGLES, COLOUR_8888 | POSITION_FLOAT, left);
        draw(TRIANGLES, COLOUR_8888 | POSITION_FLOAT, right);
        run();
        EXPECT_EQ(pixel(240 - 96, 136) != BACKGROUND, c.leftDrawn);
        EXPECT_EQ(pixel(240 + 96, 136) != BACKGROUND, c.rightDrawn);
    }
}

// A triangle dropped whole is counted by the rule that drops it: a vertex
// outside the guard band (checked first), or with the clip flag off a vertex
// outside the depth range. Triangles wholly beyond one clip plane, and depths
// the clip flag clamps, are not counted.
TEST_F(TransformDraws, DroppedTrianglesAreCountedByTheRuleThatDropsThem) {
    constexpr uint32_t GREEN = 0xFF00FF00;
    const ColourVertex a{GREEN, -0.5f, -0.5f, 0}, b{GREEN, 0.5f, -0.5f, 0}, d{GREEN, 0.5f, 0.5f, 0};
    // x = 9 lands at 2048 + 9 * 240 = 4208, past the guard band's 4095; z = 2
    // at 30000 - 2 * 20000 = -10000, below the depth range's 0.
    auto third = [](float x, float z) { return ColourVertex{GREEN, x, 0.5f, z}; };
    constexpr int TRIANGLE_STRIP = 4;
    struct Case {
        const char *name;
        int primitive;
        std::vector<ColourVertex> vertices;
        bool clipFlag;
        uint64_t guardBand, depthRange;
        bool drawn;
    } cases[] = {
        {"inside", TRIANGLES, {a, b, third(0, 0)}, false, 0, 0, true},
        {"a vertex past the guard band", TRIANGLES, {a, b, third(9, 0)}, false, 1, 0, false},
        {"a vertex outside the depth range, clip flag off", TRIANGLES, {a, b, third(0, 2)}, false, 0, 1, false},
        {"the same with the clip flag on: its depth is clamped", TRIANGLES, {a, b, third(0, 2)}, true, 0, 0, true},
        {"a vertex outside both", TRIANGLES, {a, b, third(9, 2)}, false, 1, 0, false},
        {"the guard band with the clip flag on", TRIANGLES, {a, b, third(9, 0)}, true, 1, 0, false},
        {"a strip's vertex in two triangles", TRIANGLE_STRIP, {a, b, third(9, 0), d}, false, 2, 0, false},
        {"all beyond one clip plane", TRIANGLES, {third(2, 0), third(3, 0), third(2, 1)}, false, 0, 0, false},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) SetUp();
        first = false;
        // The engine may start on the list as it is written.
        const auto before = mirl::emu::console().engine().counters();
        if (c.clipFlag) geEnableState(GE_STATE_CLIP_PLANES);
        draw(c.primitive, COLOUR_8888 | POSITION_FLOAT, c.vertices);
        run();
        const auto after = mirl::emu::console().engine().counters();
        EXPECT_EQ(after.guardBandDrops - before.guardBandDrops, c.guardBand);
        EXPECT_EQ(after.depthRangeDrops - before.depthRangeDrops, c.depthRange);
        EXPECT_EQ(drawnPixels() > 0, c.drawn);
    }
}

TEST_F(TransformDraws, IndexedQuadSharesItsVertices) {
    // Four corners of clip-space [-0.5, 0.5] x [-0.25, 0.25], two triangles
    // by 8-bit indices: exactly the 240 x 68 pixels of the rectangle.
    const std::vector<ColourVertex> corners = {{0xFF00FFFF, -0.5f, 0.25f, 0},
                                               {0xFF00FFFF, 0.5f, 0.25f, 0},
                                               {0xFF00FFFF, -0.5f, -0.25f, 0},
                                               {0xFF00FFFF, 0.5f, -0.25f, 0}};
    auto *vertices = static_cast<ColourVertex *>(geListReserve(static_cast<int>(corners.size() * sizeof(ColourVertex))));
    std::copy(corners.begin(), corners.end(), vertices);
    auto *indices = static_cast<uint8_t *>(geListReserve(6));
    const uint8_t order[6] = {0, 1, 2, 2, 1, 3};
    std::copy(std::begin(order), std::end(order), indices);
    constexpr int INDEX_8 = 1 << 11;
    geDrawVertices(TRIANGLES, COLOUR_8888 | POSITION_FLOAT | INDEX_8, 6, indices, vertices);
    run();
    EXPECT_EQ(drawnPixels(), 240 * 68);
    EXPECT_EQ(pixel(120, 102), 0xFF00FFFFu);
    EXPECT_EQ(pixel(359, 169), 0xFF00FFFFu);
}

TEST_F(TransformDraws, BezierPatchAsPointsAndTriangles) {
    // A flat 4 x 4 patch over clip space [-0.5, 0.5]: divided 2 x 2 and drawn
    // as points it gives exactly the 9 grid pixels.
    std::vector<ColourVertex> points;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) points.push_back({0xFFFFFFFF, -0.5f + i / 3.0f, 0.5f - j / 3.0f, 0});
    auto *data = static_cast<ColourVertex *>(geListReserve(static_cast<int>(points.size() * sizeof(ColourVertex))));
    std::copy(points.begin(), points.end(), data);
    auto bezier = [&](int primitive) {
        geSetPatchDivision(2, 2);
        geSetPatchPrimitive(primitive);
        geDrawBezier(COLOUR_8888 | POSITION_FLOAT, 4, 4, nullptr, data);
    };
    bezier(GE_PATCH_POINTS);
    run();
    EXPECT_EQ(drawnPixels(), 9);
    for (int y : {136 - 68, 136, 136 + 68})
        for (int x : {120, 240, 360}) EXPECT_EQ(pixel(x, y), 0xFFFFFFFFu) << x << "," << y;

    SetUp();
    data = static_cast<ColourVertex *>(geListReserve(static_cast<int>(points.size() * sizeof(ColourVertex))));
    std::copy(points.begin(), points.end(), data);
    bezier(GE_PATCH_TRIANGLES);
    run();
    // Triangles cover the square [120, 360) x [68, 204).
    EXPECT_EQ(drawnPixels(), 240 * 136);
}

}  // namespace
