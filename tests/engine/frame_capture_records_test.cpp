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
    EXPECT_EQ(mirl::app::vertexLines(registers, VIDEO + VERTICES, VIDEO + INDICES, draw),
              "    vertex 0 (index 2) at 04160020: model x=-1 y=0.5 z=0 colour=00000000\n"
              "    vertex 1 (index 0) at 04160000: model x=1 y=2 z=3 colour=ff0000ff\n");
    EXPECT_EQ(mirl::app::vertexLines(registers, VIDEO + VERTICES, 0x0F000000, draw),
              "    vertex 0: its index at 0f000000 is outside console memory\n");
}

}  // namespace
