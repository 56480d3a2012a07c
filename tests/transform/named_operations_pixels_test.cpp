// The named state operations of ge.h drawn by the engine: a matrix load put
// together with gematrix.h, a directional light, fog, a stencil operation
// and the front face, each read back from video memory. Every list here is written
// through ge.h alone, without a raw opcode.
#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/gematrix.h>

#include <cstdint>
#include <vector>

#include "transform_screen.h"

namespace {

using namespace mirl::transformtest;

// Alpha 0: drawing with the stencil test off keeps the alpha byte (the
// stencil), so every drawn pixel below has alpha 0.
constexpr uint32_t BACKGROUND = 0x00102030;
constexpr int COLOUR_VERTEX = GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF;
constexpr int NORMAL_VERTEX = GE_VERTEX_NORMAL_32BITF | GE_VERTEX_POSITION_32BITF;

alignas(16) uint32_t moduleList[16384];

class NamedOperations : public TransformScreen {
protected:
    NamedOperations() : TransformScreen(BACKGROUND, moduleList) {}

    // A square of clip space, -size..size around (x, y), at depth z.
    static std::vector<ColourVertex> square(uint32_t colour, float x, float y, float size, float z) {
        return {{colour, x - size, y - size, z}, {colour, x + size, y - size, z}, {colour, x - size, y + size, z},
                {colour, x + size, y - size, z}, {colour, x + size, y + size, z}, {colour, x - size, y + size, z}};
    }
};

TEST_F(NamedOperations, MatricesFromTheHelpersPutAPointOnItsPixel) {
    // The camera at z = 4 looks at the origin; a 90-degree perspective
    // across the height. The world moves the point from (0, 0, 0) to
    // (1, 0.5, 0): 4 in front of the camera, so at clip (1 / aspect / 4,
    // 0.5 / 4) = (0.1417, 0.125): x = 240 + 0.1417 * 240 = 274, y = 136 - 0.125 * 136 = 119.
    float world[16], view[16], projection[16], scale[16], move[16];
    geMatrixScaling(scale, 2, 1, 1);
    geMatrixTranslation(move, 0.5f, 0.5f, 0);
    geMatrixMultiply(world, move, scale);  // (0.5, 0.5, 0), then twice as wide: (1, 0.5, 0)
    const float eye[3] = {0, 0, 4}, centre[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    geMatrixLookAt(view, eye, centre, up);
    geMatrixPerspective(projection, 3.14159265f / 2, SCREEN_ASPECT, 1, 100);
    geLoadWorldMatrix(world);
    geLoadViewMatrix(view);
    geLoadProjectionMatrix(projection);
    draw(GE_PRIMITIVE_POINTS, COLOUR_VERTEX, std::vector<ColourVertex>{{0xFF00FF00, 0, 0, 0}});
    run();
    EXPECT_EQ(pixel(274, 119), 0x0000FF00u);
    EXPECT_EQ(pixel(240, 136), BACKGROUND) << "the world matrix moved the point";
}

TEST_F(NamedOperations, ADirectionalLightLightsWhatFacesIt) {
    // Two squares facing the viewer (+z): the light shines from +z on the
    // left one's normal, the right one's normal turns away. Diffuse
    // 0x80 x white: ((2 x 128 + 1) (2 x 255 + 1)) >> 10 = 128 each channel.
    geSetMaterialColor(0xFFFFFFFF);
    geSetMaterialDiffuse(0xFFFFFF);
    geSetMaterialEmissive(0);
    geSetAmbientColor(0xFF000000);
    geSetLightType(1, GE_LIGHT_DIRECTIONAL, GE_LIGHT_DIFFUSE);
    geSetLightPosition(1, 0, 0, 1);  // towards the light
    geSetLightAttenuation(1, 1, 0, 0);
    geSetLightColors(1, 0x000000, 0x808080, 0x000000);
    geEnableState(GE_STATE_LIGHTING);
    geEnableState(GE_STATE_LIGHT1);
    auto facing = [](float nz, float x) {
        std::vector<NormalVertex> vertices;
        for (const ColourVertex &v : square(0, x, 0, 0.2f, 0)) vertices.push_back({0, 0, nz, v.x, v.y, v.z});
        return vertices;
    };
    draw(GE_PRIMITIVE_TRIANGLES, NORMAL_VERTEX, facing(1, -0.5f));
    draw(GE_PRIMITIVE_TRIANGLES, NORMAL_VERTEX, facing(-1, 0.5f));
    run();
    EXPECT_EQ(pixel(120, 136), 0x00808080u) << "lit";
    EXPECT_EQ(pixel(360, 136), 0x00000000u) << "turned away: no diffuse, no ambient";
}

TEST_F(NamedOperations, FogGrowsFromNearToFar) {
    // Fog from 1 to 3 in front of the camera (view z -1 to -3), black; white
    // squares at distances 0.5 (nearer than the fog), 2 (half way:
    // f8 = 128, (255 x 128 + 255) >> 8 = 128) and 4 (beyond it).
    geSetFog(1, 3, 0xFF000000);
    geEnableState(GE_STATE_FOG);
    geSetDepthRange(65535, 0);
    float projection[16];
    geMatrixOrthographic(projection, -1, 1, -1, 1, 0, 8);  // keeps depths 0 to 8 on screen
    geLoadProjectionMatrix(projection);
    draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, square(0xFFFFFFFF, -0.5f, 0, 0.2f, -0.5f));
    draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, square(0xFFFFFFFF, 0, 0, 0.2f, -2));
    draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, square(0xFFFFFFFF, 0.5f, 0, 0.2f, -4));
    run();
    EXPECT_EQ(pixel(120, 136), 0x00FFFFFFu) << "nearer than the fog";
    EXPECT_EQ(pixel(240, 136), 0x00808080u) << "half way";
    EXPECT_EQ(pixel(360, 136), 0x00000000u) << "beyond the fog";
}

TEST_F(NamedOperations, AStencilOperationMarksWhereASecondDrawMayGo) {
    // A red square writes 0x80 into the stencil (the alpha byte) where it
    // draws; a green square three times as large then passes the stencil
    // test only where the stencil equals 0x80, and keeps it.
    geEnableState(GE_STATE_STENCIL_TEST);
    geSetStencilTest(GE_TEST_ALWAYS, 0x80, 0xFF);
    geSetStencilOperations(GE_STENCIL_KEEP, GE_STENCIL_KEEP, GE_STENCIL_REPLACE);
    draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, square(0xFF0000FF, 0, 0, 0.1f, 0));
    geSetStencilTest(GE_TEST_EQUAL, 0x80, 0xFF);
    geSetStencilOperations(GE_STENCIL_KEEP, GE_STENCIL_KEEP, GE_STENCIL_KEEP);
    draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, square(0xFF00FF00, 0, 0, 0.3f, 0));
    run();
    EXPECT_EQ(pixel(240, 136), 0x8000FF00u) << "inside the first square: drawn, stencil kept";
    EXPECT_EQ(pixel(240 + 48, 136), BACKGROUND) << "outside it: refused by the stencil test";
}

// A triangle given by its corners on the screen (pixels; y grows downwards).
std::vector<ColourVertex> onScreen(uint32_t colour, std::initializer_list<std::pair<float, float>> corners) {
    std::vector<ColourVertex> vertices;
    for (auto [x, y] : corners)
        vertices.push_back({colour, (x - HALF_WIDTH) / HALF_WIDTH, (HALF_HEIGHT - y) / HALF_HEIGHT, 0});
    return vertices;
}

TEST_F(NamedOperations, FrontFaceKeepsTheTrianglesThatTurnAsItsNameSays) {
    // As seen on the screen, the left triangle runs right, then down and
    // back left: clockwise; the right one runs down, then up and right:
    // counter-clockwise.
    const auto clockwise = onScreen(0xFF0000FF, {{100, 100}, {160, 100}, {100, 160}});
    const auto counterClockwise = onScreen(0xFFFF0000, {{340, 100}, {340, 160}, {400, 100}});
    struct Case {
        const char *what;
        int frontFace;
        bool clockwiseKept, counterClockwiseKept;
    } cases[] = {
        {"GE_FRONT_FACE_SCREEN_CLOCKWISE", GE_FRONT_FACE_SCREEN_CLOCKWISE, true, false},
        {"GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE", GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE, false, true},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) SetUp();  // the fixture's set-up opened the first list
        first = false;
        geSetFrontFace(c.frontFace);
        geEnableState(GE_STATE_CULL_FACE);
        draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, clockwise);
        draw(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, counterClockwise);
        run();
        EXPECT_EQ(pixel(120, 120) != BACKGROUND, c.clockwiseKept);
        EXPECT_EQ(pixel(360, 120) != BACKGROUND, c.counterClockwiseKept);
    }
}

}  // namespace
