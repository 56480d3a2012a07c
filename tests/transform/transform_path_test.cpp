// The transform path made from register words written by name: the state
// it reads (viewport, offset, clip flag, culling, lights, texture mapping)
// and the screen primitives it hands on.
#include <gtest/gtest.h>

#include <vector>

#include "engine/transform_path.h"

namespace mirl::emu::engine {
namespace {

// Keeps every vertex it is handed, flat and in call order: a triangle adds three entries and a
// line or sprite two. So the sizes checked below count vertices, and six triangle entries mean two
// triangles.
struct Recorder : PrimitiveSink {
    std::vector<ScreenVertex> points, lines, triangles, sprites;
    void point(const ScreenVertex &a) override { points.push_back(a); }
    void line(const ScreenVertex &a, const ScreenVertex &b) override { lines.insert(lines.end(), {a, b}); }
    void triangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) override {
        triangles.insert(triangles.end(), {a, b, c});
    }
    void sprite(const ScreenVertex &a, const ScreenVertex &b) override { sprites.insert(sprites.end(), {a, b}); }
};

// Stores the float through FloatWord's encoding; index picks among a command's repeated registers,
// as the light test's 2 * 3 + 1 does.
void setFloat(RegisterFile &r, Command command, float value, uint32_t index = 0) {
    r.set(opcode(command, index), FloatWord{}.value(value).word);
}

// The module's screen: viewport 240 x -136 around (2048, 2048), offset
// (1808, 1912), depth 30000 - 20000 z.
RegisterFile screenRegisters() {
    RegisterFile r;
    setFloat(r, Command::VIEWPORT_X_SCALE, 240);
    setFloat(r, Command::VIEWPORT_Y_SCALE, -136);
    setFloat(r, Command::VIEWPORT_Z_SCALE, -20000);
    setFloat(r, Command::VIEWPORT_X_CENTRE, 2048);
    setFloat(r, Command::VIEWPORT_Y_CENTRE, 2048);
    setFloat(r, Command::VIEWPORT_Z_CENTRE, 30000);
    // The offsets go in shifted left by 4, that is times 16, the same scale the tests expect of
    // screen x and y, as in 360 * 16.
    r.set(opcode(Command::OFFSET_X), 1808 << 4);
    r.set(opcode(Command::OFFSET_Y), 1912 << 4);
    r.set(opcode(Command::SHADING), ShadingWord{}.model(ShadeModel::Gouraud).word);
    return r;
}

ClipVertex at(float x, float y, float z, float w = 1) {
    ClipVertex v;
    v.clip = {x, y, z, w};
    return v;
}

TEST(TransformPath, ViewportOffsetAndDepthFromTheRegisters) {
    Recorder sink;
    TransformPath path(screenRegisters(), Matrices{});
    // Traced with w = 1: x = 0.5 * 240 + 2048 - 1808 = 360, y = 0.25 * -136 + 2048 - 1912 = 102, z
    // = 0.5 * -20000 + 30000 = 20000.
    path.point(at(0.5f, 0.25f, 0.5f), sink);
    ASSERT_EQ(sink.points.size(), 1u);
    EXPECT_EQ(sink.points[0].x, 360 * 16);
    EXPECT_EQ(sink.points[0].y, 102 * 16);
    EXPECT_EQ(sink.points[0].z, 20000);
}

TEST(TransformPath, ClipFlagCullingAndFrontFace) {
    // On the screen (y down after the negative y scale) a -> b -> c turns
    // counter-clockwise; c is behind the near plane.
    ClipVertex a = at(-0.5f, 0, 0), b = at(0.5f, 0, 0), c = at(0, 0.5f, -3);
    for (bool clip : {false, true}) {
        RegisterFile r = screenRegisters();
        // Each pass starts from fresh screen registers, so the clip flag is the only thing that
        // differs. With it on, the quadrilateral reaches the sink as two triangles, six entries.
        r.set(opcode(Command::CLIPPING), clip);
        Recorder sink;
        TransformPath(r, Matrices{}).triangle(a, b, c, false, sink);
        // Off: depth 30000 + 60000 is out of range, the triangle goes. On: a quadrilateral.
        EXPECT_EQ(sink.triangles.size(), clip ? 6u : 0u) << clip;
    }
    for (bool front : {false, true}) {
        RegisterFile r = screenRegisters();
        r.set(opcode(Command::FACE_CULLING), 1);
        r.set(opcode(Command::FRONT_FACE), FrontFaceWord{}.keepsScreenClockwise(front).word);
        Recorder sink;
        TransformPath path(r, Matrices{});
        // The third vertex sits at z = 0, depth 30000, so nothing is clipped and only winding and
        // the front-face bit decide the count.
        path.triangle(a, b, at(0, 0.5f, 0), false, sink);
        // 0x9B = 0 keeps counter-clockwise screen triangles, 1 removes them.
        EXPECT_EQ(sink.triangles.size(), front ? 0u : 3u) << front;
        // Clear mode never culls.
        r.set(opcode(Command::CLEAR_MODE), ClearModeWord{}.enable(true).word);
        // The register file keeps culling and the front-face bit from this pass, so clear mode is
        // the one change between the two sinks.
        Recorder cleared;
        TransformPath(r, Matrices{}).triangle(a, b, at(0, 0.5f, 0), false, cleared);
        EXPECT_EQ(cleared.triangles.size(), 3u);
    }
}

TEST(TransformPath, LightsMaterialAndTextureMappingFromTheRegisters) {
    RegisterFile r = screenRegisters();
    r.set(opcode(Command::LIGHTING), 1);
    r.set(opcode(Command::LIGHT, 2), 1);
    r.set(opcode(Command::LIGHT_TYPE, 2), LightTypeWord{}.kind(LightKind::DiffuseSpecular).type(LightType::Point).word);
    // Each light has three consecutive registers per command, so 2 * 3 + 1 is light 2's second
    // one: position y here, and the diffuse colour below. 2 * 3 + 2 gives the quadratic
    // attenuation.
    setFloat(r, Command::LIGHT_POSITION, 7, 2 * 3 + 1);
    setFloat(r, Command::LIGHT_ATTENUATION, 0.5f, 2 * 3 + 2);
    r.set(opcode(Command::LIGHT_COLOR, 2 * 3 + 1), 0x123456);
    r.set(opcode(Command::LIGHT_TYPE, 3), 3u << 8);  // type 3: a spot light
    r.set(opcode(Command::MATERIAL_AMBIENT), 0x0000FF);
    // Material alpha lands in the top byte of the ambient colour the setup reports: 0x80 << 24 |
    // 0x0000FF = 0x800000FF.
    r.set(opcode(Command::MATERIAL_ALPHA), 0x80);
    r.set(opcode(Command::MATERIAL_UPDATE), MaterialUpdateWord{}.diffuse(true).word);
    r.set(opcode(Command::TEXTURE_MAP_MODE), TextureMapWord{}.mode(TextureMapMode::Matrix).projection(TextureProjection::Normal).word);
    r.set(opcode(Command::TEXTURE_SHADE_LIGHTS), ShadeLightsWord{}.u(2).v(3).word);
    // The vertex type word is read too, and its weight count of 3 shows up as setup.weightCount.
    r.set(opcode(Command::VERTEX_TYPE), VertexTypeWord{}.weight(NumberFormat::Float).weightCount(3).word);
    TransformPath path(r, Matrices{});
    // No register changes after construction, so every value below comes from r as set above.
    const TransformSetup &setup = path.transformSetup();
    const Light &light = setup.lighting.lights[2];
    EXPECT_TRUE(setup.lighting.enabled);
    EXPECT_TRUE(light.enabled);
    EXPECT_FALSE(setup.lighting.lights[1].enabled);
    EXPECT_EQ(light.kind, LightKind::DiffuseSpecular);
    EXPECT_EQ(light.type, LightType::Point);
    EXPECT_EQ(light.position.y, 7);
    EXPECT_EQ(light.quadratic, 0.5f);
    EXPECT_EQ(light.diffuse, 0x123456u);
    EXPECT_EQ(setup.lighting.lights[3].type, LightType::Spot);
    EXPECT_EQ(setup.lighting.material.ambient, 0x800000FFu);
    EXPECT_EQ(setup.lighting.material.update, UPDATE_DIFFUSE);
    EXPECT_EQ(setup.texture.mapping, TextureMapMode::Matrix);
    EXPECT_EQ(setup.texture.source, TextureProjection::Normal);
    EXPECT_EQ(setup.texture.lightU, 2);
    EXPECT_EQ(setup.texture.lightV, 3);
    EXPECT_EQ(setup.weightCount, 3);
}

TEST(TransformPath, SurfacePointsAndFacing) {
    // A flat 2 x 2 grid over clip space [-0.5, 0.5].
    SurfaceGrid grid;
    grid.columns = grid.rows = 2;
    for (float y : {0.5f, -0.5f})
        for (float x : {-0.5f, 0.5f}) {
            ModelVertex v;
            v.position = {x, y, 0};
            grid.vertices.push_back(v);
        }
    Recorder points;
    DrawOutcome outcome;
    TransformPath path(screenRegisters(), Matrices{});
    path.surface(grid, PatchPrimitive::Points, false, points, outcome);
    ASSERT_EQ(points.points.size(), 4u);
    // Point 3 is the grid's last vertex, (0.5, -0.5): x = 0.5 * 240 + 240 = 360, y = -0.5 * -136 +
    // 136 = 204.
    EXPECT_EQ(points.points[3].x, 360 * 16);
    EXPECT_EQ(points.points[3].y, 204 * 16);
    // Rows running down the screen make clockwise triangles, which
    // 0x9B = 0 removes; facing flips their winding.
    RegisterFile r = screenRegisters();
    // Only culling is turned on here; the front-face register keeps its default value.
    r.set(opcode(Command::FACE_CULLING), 1);
    for (bool reversed : {false, true}) {
        Recorder sink;
        DrawOutcome outcome;
        TransformPath(r, Matrices{}).surface(grid, PatchPrimitive::Triangles, reversed, sink, outcome);
        // When reversed, the 2 x 2 grid gives two triangles, six recorded vertices.
        EXPECT_EQ(sink.triangles.size(), reversed ? 6u : 0u) << reversed;
    }
}

}  // namespace
}  // namespace mirl::emu::engine
