// Not a check: writes seed lists for the engine fuzz target when
// MIRL_FUZZ_SEEDS names a folder: textured sprites in every texel format,
// with palettes, swizzling, levels, filters and wrap modes varied, drawn from
// the fixture the fuzz target keeps in video memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../fuzz/engine_fuzz_fixture.h"
#include "engine/registers.h"

namespace {

using namespace mirl::emu::engine;
using namespace mirl::fuzz;

constexpr uint32_t SCREEN_END = 127;  // the fuzz target clips every draw to 128 x 128 pixels
// Picked by format % 6, so formats 0 to 10 run through all six minifying filters almost twice
// (format 5 gets LinearMipLinear, format 6 Nearest again).
constexpr TextureFilter MINIFYING[] = {TextureFilter::Nearest,           TextureFilter::Linear,
                                       TextureFilter::NearestMipNearest, TextureFilter::LinearMipNearest,
                                       TextureFilter::NearestMipLinear,  TextureFilter::LinearMipLinear};

// Builds the command words of one list that draws a textured sprite from the fixture; the format
// number chooses the texel format and, through its remainders, varies the rest. For example,
// format 5 gives palette format 1, shift 5, start 1, swizzled, no separate palettes (5 % 3 = 2),
// magnify Linear, clampU 1, clampV 0 (5 / 2 % 2), level mode 2 and bias 35 - 16 = 19.
std::vector<uint32_t> textureList(uint32_t format) {
    std::vector<uint32_t> w;
    auto add = [&w](Command command, auto fields) { w.push_back(commandWord(command, fields)); };
    // Reaches the per-level copy of a register through opcode(command, index), so the fields go in
    // as a raw word.
    auto addAt = [&w](Command command, uint32_t index, auto fields) {
        w.push_back(commandWord(opcode(command, index), fields.word));
    };
    // Each address is split: this top byte goes into the high-bits fields, and the low part is
    // masked with ARGUMENT_MASK.
    const uint32_t high = FIXTURE_ADDRESS >> 24;
    add(Command::DRAW_BUFFER_FORMAT, DrawFormatWord{}.format(PixelFormat::Rgba8888));
    add(Command::DRAW_BUFFER, AddressWord{}.address(0));
    add(Command::DRAW_BUFFER_WIDTH, BufferWidthWord{}.width(512));
    // Region and scissor both end at this corner, so every draw stays within the 128 x 128 pixels
    // the fuzz target clips to.
    const CoordinatesWord corner = CoordinatesWord{}.x(SCREEN_END).y(SCREEN_END);
    add(Command::REGION_START, CoordinatesWord{});
    add(Command::REGION_END, corner);
    add(Command::SCISSOR_START, CoordinatesWord{});
    add(Command::SCISSOR_END, corner);
    add(Command::TEXTURE_MAPPING, EnableWord{}.enable(true));
    add(Command::TEXTURE_FUNCTION, TextureFunctionWord{}.function(TextureFunction::Replace).alpha(true));
    add(Command::CLUT_ADDRESS, AddressWord{}.address(FIXTURE_PALETTE & ARGUMENT_MASK));
    add(Command::CLUT_ADDRESS_HIGH, AddressBaseWord{}.highBits(high));
    add(Command::CLUT_FORMAT, ClutFormatWord{}.format(static_cast<PixelFormat>(format % 4)).shift(format % 8).mask(0xFF).start(format % 4));
    add(Command::CLUT_LOAD, ClutLoadWord{}.blocks(32));
    add(Command::TEXTURE_FORMAT, TextureFormatWord{}.format(static_cast<TexelFormat>(format)));
    // maxLevel(2) covers the three levels the loop below describes.
    add(Command::TEXTURE_MODE, TextureModeWord{}.swizzled(format % 2).separateCluts(format % 3 == 0).maxLevel(2));
    for (uint32_t level = 0; level < 3; ++level) {
        // Level 0 lies at FIXTURE_TEXELS, level 1 at +0x400 and level 2 at +0x600; widths halve
        // from 16 to 8 to 4, and sizes go 16 x 16, 8 x 8, 4 x 4.
        const uint32_t address = FIXTURE_TEXELS + (level ? 0x200 * (level + 1) : 0);
        addAt(Command::TEXTURE_ADDRESS, level, AddressWord{}.address(address & ARGUMENT_MASK));
        addAt(Command::TEXTURE_BUFFER_WIDTH, level, TextureBufferWidthWord{}.width(16 >> level).highBits(high));
        addAt(Command::TEXTURE_SIZE, level, TextureSizeWord{}.widthLog2(4 - level).heightLog2(4 - level));
    }
    add(Command::TEXTURE_FILTER, TextureFilterWord{}.minify(MINIFYING[format % 6]).magnify(
                                     format % 2 ? TextureFilter::Linear : TextureFilter::Nearest));
    add(Command::TEXTURE_WRAP, TextureWrapWord{}.clampU(format % 2).clampV(format / 2 % 2));
    // The bias runs from -16 for format 0 up to 54 for format 10.
    add(Command::TEXTURE_LEVEL,
        TextureLevelWord{}.mode(static_cast<TextureLevelMode>(format % 3)).bias(static_cast<int32_t>(format * 7) - 16));
    add(Command::TEXTURE_LOD_SLOPE, FloatWord{}.value(0.75f));
    add(Command::VERTEX_TYPE, VertexTypeWord{FIXTURE_VERTEX_TYPE});
    add(Command::ADDRESS_BASE, AddressBaseWord{}.highBits(high));
    add(Command::VERTEX_ADDRESS, AddressWord{}.address(FIXTURE_VERTICES & ARGUMENT_MASK));
    add(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(PrimitiveType::Sprites).count(FIXTURE_SPRITE_VERTICES));
    return w;
}

TEST(FuzzSeeds, EngineTextureLists) {
    // Without the variable the test is skipped, so ordinary runs write nothing.
    const char *folder = std::getenv("MIRL_FUZZ_SEEDS");
    if (!folder) GTEST_SKIP() << "MIRL_FUZZ_SEEDS is not set";
    std::filesystem::path seeds = std::filesystem::path(folder) / "engine_fuzz";
    std::filesystem::create_directories(seeds);
    // One seed file per texel format value from 0 to 10, named texture<N>.list under engine_fuzz.
    for (uint32_t format = 0; format < 11; ++format) {
        const std::vector<uint32_t> words = textureList(format);
        std::ofstream out(seeds / ("texture" + std::to_string(format) + ".list"), std::ios::binary);
        out.put(0);  // mode: the whole list at once, texture addresses kept in video memory
        // Each word is written as 4 bytes in host byte order, straight after the mode byte.
        out.write(reinterpret_cast<const char *>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    }
}

}  // namespace
