// What frame capture records of a draw: a picture of the texture it samples
// (level 0 as its registers describe it, in any format and layout, texel for
// texel whatever filter the draw uses), and its vertices, through indices
// and in transform mode too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "list_builder.h"
#include "list_text.h"
#include "texture_picture.h"

namespace {

using namespace mirl::emu::engine;
using mirl::enginetest::vram;

constexpr uint32_t VIDEO = 0x04000000;
constexpr uint32_t TEXTURE_OFFSET = 0x150000;
constexpr uint32_t PALETTE_OFFSET = 0x1F0000;

template <RegisterWord Word>
void set(RegisterFile &registers, Command command, Word fields) {
    registers.set(opcode(command), fields.word);
}

// A 32 x 8 texture of 8-bit palette indices, swizzled (blocks of 16 bytes by
// 8 rows), drawn with bilinear filtering: every texel of the picture is the
// palette entry of its own index, not a blend of neighbours.
TEST(CaptureTexture, SwizzledPaletteTexelsComeOutOneByOne) {
    constexpr int W = 32, H = 8;
    auto index = [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) & 0xFF); };
    uint8_t *texels = vram(TEXTURE_OFFSET);
    for (int block = 0; block < W / 16; ++block)
        for (int row = 0; row < H; ++row)
            for (int i = 0; i < 16; ++i) texels[(block * H + row) * 16 + i] = index(block * 16 + i, row);
    auto *palette = vram<uint32_t>(PALETTE_OFFSET);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0x80000000u | i * 0x010203u;
    PaletteMemory loaded;
    ASSERT_TRUE(loaded.load(VIDEO + PALETTE_OFFSET, 256 * 4 / PaletteMemory::LOAD_UNIT));

    RegisterFile registers;
    set(registers, Command::TEXTURE_ADDRESS, AddressWord{}.address(TEXTURE_OFFSET));
    set(registers, Command::TEXTURE_BUFFER_WIDTH, TextureBufferWidthWord{}.width(W).highBits(VIDEO >> 24));
    set(registers, Command::TEXTURE_SIZE, TextureSizeWord{}.widthLog2(5).heightLog2(3));
    set(registers, Command::TEXTURE_FORMAT, TextureFormatWord{}.format(TexelFormat::Clut8));
    set(registers, Command::TEXTURE_MODE, TextureModeWord{}.swizzled(true));
    set(registers, Command::CLUT_FORMAT, ClutFormatWord{}.format(PixelFormat::Rgba8888).mask(0xFF));
    set(registers, Command::TEXTURE_FILTER,
        TextureFilterWord{}.minify(TextureFilter::Linear).magnify(TextureFilter::Linear));

    mirl::app::Picture picture;
    std::string why;
    ASSERT_TRUE(mirl::app::texturePicture(registers, loaded, picture, why)) << why;
    ASSERT_EQ(picture.width, W);
    ASSERT_EQ(picture.height, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t expected = palette[index(x, y)], got;
            std::memcpy(&got, &picture.rgba[(size_t(y) * W + x) * 4], 4);
            ASSERT_EQ(got, expected) << x << "," << y;
        }

    // A texture the engine could not read either is named, not saved.
    set(registers, Command::TEXTURE_BUFFER_WIDTH, TextureBufferWidthWord{}.width(W).highBits(0xF));
    EXPECT_FALSE(mirl::app::texturePicture(registers, loaded, picture, why));
    EXPECT_EQ(why, "it lies outside console memory");
}

TEST(CaptureVertices, IndexedTransformVerticesAreListedInModelSpace) {
    struct Record {
        uint32_t colour;
        float x, y, z;
    };
    constexpr uint32_t VERTICES = 0x160000, INDICES = 0x161000;
    auto *records = vram<Record>(VERTICES);
    records[0] = {0xFF0000FFu, 1, 2, 3};
    records[1] = {0x80FFFFFFu, 4, 5, 6};
    records[2] = {0x00000000u, -1, 0.5f, 0};
    auto *indices = vram<uint16_t>(INDICES);
    indices[0] = 2;
    indices[1] = 0;
    RegisterFile registers;
    set(registers, Command::VERTEX_TYPE,
        VertexTypeWord{}.colour(ColourFormat::Rgba8888).position(NumberFormat::Float).index(IndexFormat::Int16));
    const uint32_t draw = commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(PrimitiveType::Lines).count(2));
    EXPECT_EQ(mirl::app::vertexLines(registers, nullptr, VIDEO + VERTICES, VIDEO + INDICES, draw),
              "    vertex 0 (index 2) at 04160020: model x=-1 y=0.5 z=0 colour=00000000\n"
              "    vertex 1 (index 0) at 04160000: model x=1 y=2 z=3 colour=ff0000ff\n");
    EXPECT_EQ(mirl::app::vertexLines(registers, nullptr, VIDEO + VERTICES, 0x0F000000, draw),
              "    vertex 0: its index at 0f000000 is outside console memory\n");
}

// Transform-mode vertices are listed with the screen position the engine's
// transform path gives them (drawing coordinates, after the offset), or with
// what keeps them off the screen: the guard band, the eye, the depth range.
TEST(CaptureVertices, TransformVerticesAreListedWithTheirScreenPositions) {
    struct Record {
        float x, y, z;
    };
    constexpr uint32_t VERTICES = 0x162000;
    auto *records = vram<Record>(VERTICES);
    records[0] = {0.25f, 0.5f, 0};  // clip (0.25, 0.5, 0, 1)
    records[1] = {9, 0, 0};         // 2048 + 9 * 240 = 4208: past the guard band
    records[2] = {0, 0, -3};        // w = -2
    records[3] = {0, 0, -0.875f};   // w = 0.125, z / w = -7: depth 30000 - 70000
    RegisterFile registers;
    set(registers, Command::VERTEX_TYPE, VertexTypeWord{}.position(NumberFormat::Float));
    set(registers, Command::VIEWPORT_X_SCALE, FloatWord{}.value(240));
    set(registers, Command::VIEWPORT_Y_SCALE, FloatWord{}.value(-136));
    set(registers, Command::VIEWPORT_Z_SCALE, FloatWord{}.value(10000));
    set(registers, Command::VIEWPORT_X_CENTRE, FloatWord{}.value(2048));
    set(registers, Command::VIEWPORT_Y_CENTRE, FloatWord{}.value(2048));
    set(registers, Command::VIEWPORT_Z_CENTRE, FloatWord{}.value(30000));
    set(registers, Command::OFFSET_X, ScreenOffsetWord{}.offset(1808 * 16));
    set(registers, Command::OFFSET_Y, ScreenOffsetWord{}.offset(1912 * 16));
    Matrices matrices;  // identity, but for w = z + 1
    matrices.projection.m[11] = 1;
    const uint32_t draw = commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(PrimitiveType::Points).count(4));
    EXPECT_EQ(mirl::app::vertexLines(registers, &matrices, VIDEO + VERTICES, 0, draw),
              "    vertex 0 at 04162000: model x=0.25 y=0.5 z=0 screen x=300 y=68 z=30000\n"
              "    vertex 1 at 0416200c: model x=9 y=0 z=0 screen: outside the guard band (viewport x=4208 y=2048 "
              "z=30000)\n"
              "    vertex 2 at 04162018: model x=0 y=0 z=-3 screen: none, behind the eye (w=-2)\n"
              "    vertex 3 at 04162024: model x=0 y=0 z=-0.875 screen: outside the depth range (viewport x=2048 "
              "y=2048 z=-40000)\n");
    // Without the matrices, model space only, as before.
    const std::string modelOnly = mirl::app::vertexLines(registers, nullptr, VIDEO + VERTICES, 0, draw);
    EXPECT_EQ(modelOnly.rfind("    vertex 0 at 04162000: model x=0.25 y=0.5 z=0\n", 0), 0u) << modelOnly;
    EXPECT_EQ(modelOnly.find("screen"), std::string::npos) << modelOnly;
}

// The state a captured frame starts with: the registers that decide how a
// draw comes out, each decoded on its own line.
TEST(CaptureState, TheKeyRegistersAreListedDecoded) {
    RegisterFile registers;
    set(registers, Command::TEXTURE_MAPPING, EnableWord{}.enable(true));
    set(registers, Command::BLEND, BlendWord{}.source(BlendFactor::SourceAlpha).destination(BlendFactor::OneMinusSourceAlpha));
    set(registers, Command::SCISSOR_END, CoordinatesWord{}.x(479).y(271));
    const std::string lines = mirl::app::stateLines(registers);
    for (const char *expected : {"    TEXTURE_MAPPING  enable=1\n", "    BLEND  source=2 destination=3 equation=0\n",
                                 "    SCISSOR_END  x=479 y=271\n", "    DEPTH_TEST_ENABLE  enable=0\n",
                                 "    TEXTURE_FORMAT  format=0\n", "    SHADING  model=0\n"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << lines;
}

}  // namespace
