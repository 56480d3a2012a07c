// Not a check: writes seed lists for the engine fuzz target when
// MIRL_FUZZ_SEEDS names a folder: the fuzz fixture's vertices drawn in
// transform mode, with matrices, viewport, lighting, fog, texture-coordinate
// generation, clipping and culling varied over every primitive type, and as
// the control points of a Bezier patch and a spline surface.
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

// Builds one command list whose settings follow the bits of variant. Bit 0 sets clipping, bit 1
// culling, bit 2 front face, bit 3 Gouraud shading, bit 4 lighting, bit 5 separate specular and
// bit 6 fog. Its remainders by 3, 4, 5 and 7 pick the texture mode, projection, patch division and
// primitive type. For example, 10 (binary 1010) turns on culling and Gouraud shading, enables
// lights 1 and 3, and draws primitive type 10 % 7 = 3.
std::vector<uint32_t> transformList(uint32_t variant) {
    std::vector<uint32_t> w;
    auto add = [&w](Command command, auto fields) { w.push_back(commandWord(command, fields)); };
    // Folds the index into the opcode, for commands that address one of several registers, and
    // takes the fields' raw word.
    auto addAt = [&w](Command command, uint32_t index, auto fields) {
        w.push_back(commandWord(opcode(command, index), fields.word));
    };
    auto number = [&](Command command, float value) { add(command, FloatWord{}.value(value)); };
    // An inclusive corner: the region and scissor run from the origin to 127 on both axes.
    const CoordinatesWord corner = CoordinatesWord{}.x(SCREEN_END).y(SCREEN_END);
    add(Command::DRAW_BUFFER_FORMAT, DrawFormatWord{}.format(PixelFormat::Rgba8888));
    add(Command::DRAW_BUFFER, AddressWord{}.address(0));
    add(Command::DRAW_BUFFER_WIDTH, BufferWidthWord{}.width(512));
    add(Command::REGION_START, CoordinatesWord{});
    add(Command::REGION_END, corner);
    add(Command::SCISSOR_START, CoordinatesWord{});
    add(Command::SCISSOR_END, corner);
    appendFixtureCamera(w);
    add(Command::CLIPPING, EnableWord{}.enable(variant & 1));
    add(Command::FACE_CULLING, EnableWord{}.enable(variant & 2));
    add(Command::FRONT_FACE, FrontFaceWord{}.keepsScreenClockwise(variant & 4));
    add(Command::SHADING, ShadingWord{}.model(variant & 8 ? ShadeModel::Gouraud : ShadeModel::Flat));
    add(Command::LIGHTING, EnableWord{}.enable(variant & 16));
    // Light i is enabled by bit i of variant, so the lights share bits 0 to 3 with clipping,
    // culling, front face and shading. Type and kind cycle by light % 3, so light 3 repeats light
    // 0's.
    for (uint32_t light = 0; light < 4; ++light) {
        addAt(Command::LIGHT, light, EnableWord{}.enable((variant >> light) & 1));
        addAt(Command::LIGHT_TYPE, light,
              LightTypeWord{}.kind(static_cast<LightKind>(light % 3)).type(static_cast<LightType>(light % 3)));
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // Each light has three consecutive registers, x, y and z, at index 3 * light + axis.
            // Position is (0.5, 0.5, 2), direction (0, 0, -1) and attenuation (1, 0.1, 0.1).
            addAt(Command::LIGHT_POSITION, 3 * light + axis, FloatWord{}.value(axis == 2 ? 2.0f : 0.5f));
            addAt(Command::LIGHT_DIRECTION, 3 * light + axis, FloatWord{}.value(axis == 2 ? -1.0f : 0.0f));
            addAt(Command::LIGHT_ATTENUATION, 3 * light + axis, FloatWord{}.value(axis == 0 ? 1.0f : 0.1f));
            addAt(Command::LIGHT_COLOR, 3 * light + axis, ColourWord{}.colour(0x808080));
        }
        addAt(Command::LIGHT_SPOT_EXPONENT, light, FloatWord{}.value(2));
        addAt(Command::LIGHT_SPOT_CUTOFF, light, FloatWord{}.value(0.5f));
    }
    add(Command::MATERIAL_DIFFUSE, ColourWord{}.colour(0xC0C0C0));
    add(Command::MATERIAL_SPECULAR, ColourWord{}.colour(0xFFFFFF));
    number(Command::SPECULAR_POWER, 8);
    add(Command::LIGHT_MODE, LightModeWord{}.separateSpecular(variant & 32));
    add(Command::FOG, EnableWord{}.enable(variant & 64));
    number(Command::FOG_END, 3);
    number(Command::FOG_SLOPE, 1);
    add(Command::TEXTURE_MAP_MODE, TextureMapWord{}.mode(static_cast<TextureMapMode>(variant % 3))
                                       .projection(static_cast<TextureProjection>(variant % 4)));
    add(Command::TEXTURE_SHADE_LIGHTS, ShadeLightsWord{}.u(0).v(1));
    add(Command::VERTEX_TYPE, VertexTypeWord{FIXTURE_VERTEX_TYPE}.through(false));
    // The base command carries the address's top byte and the vertex command its low bits under
    // ARGUMENT_MASK; together they point at the fixture's vertices.
    add(Command::ADDRESS_BASE, AddressBaseWord{}.highBits(FIXTURE_ADDRESS >> 24));
    add(Command::VERTEX_ADDRESS, AddressWord{}.address(FIXTURE_VERTICES & ARGUMENT_MASK));
    add(Command::DRAW_PRIMITIVES,
        PrimitiveWord{}.type(static_cast<PrimitiveType>(variant % 7)).count(FIXTURE_SPRITE_VERTICES));
    // The same eight vertices as control points: a 4 x 2 grid is too few for
    // a surface, 2 x 4 too; 4 x 4 reads past them into the texels.
    add(Command::VERTEX_ADDRESS, AddressWord{}.address(FIXTURE_VERTICES & ARGUMENT_MASK));
    // Division runs from 1 to 5 in s and 1 to 3 in t, so no count is zero.
    add(Command::PATCH_DIVISION, PatchDivisionWord{}.s(variant % 5 + 1).t(variant % 3 + 1));
    add(Command::PATCH_PRIMITIVE, PatchPrimitiveWord{}.primitive(static_cast<PatchPrimitiveType>(variant % 3)));
    add(Command::BEZIER, BezierWord{}.uCount(4).vCount(4));
    // Edge flags come from the low two bits of variant for u and the next two for v.
    add(Command::SPLINE, SplineWord{}.uCount(4).vCount(4).uEdges(variant % 4).vEdges(variant / 4 % 4));
    return w;
}

// Writes sixteen files, transform0 to transform15, from arguments 1, 10, 19 and so on up to 136.
// The step of 9 spreads the arguments over bit patterns and remainders by 3, 4, 5 and 7.
TEST(FuzzSeeds, EngineTransformLists) {
    const char *folder = std::getenv("MIRL_FUZZ_SEEDS");
    if (!folder) GTEST_SKIP() << "MIRL_FUZZ_SEEDS is not set";
    std::filesystem::path seeds = std::filesystem::path(folder) / "engine_fuzz";
    std::filesystem::create_directories(seeds);
    for (uint32_t variant = 0; variant < 16; ++variant) {
        const std::vector<uint32_t> words = transformList(variant * 9 + 1);
        // Binary mode, so the words reach the file byte for byte with no newline translation.
        std::ofstream out(seeds / ("transform" + std::to_string(variant) + ".list"), std::ios::binary);
        out.put(0);  // mode: the whole list at once
        // Each word takes four bytes in host byte order, after the leading mode byte.
        out.write(reinterpret_cast<const char *>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    }
}

}  // namespace
