// The register declarations: the typed views read and write the bits the
// engine's command words carry, the text decoder prints every field, and the
// engine's opcode names agree with the module's.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include "engine/registers.h"

namespace {

using namespace mirl::emu::engine;

// Each word below is a 24-bit command argument, and the views read and set fields at fixed bit
// positions inside it. Every check except the float one is a static_assert, so the views are
// usable at compile time.
TEST(EngineRegisters, FieldsReadAndWriteTheirBits) {
    // The blend word of source alpha over: source 2, destination 3, add.
    constexpr BlendWord blend{0x000032};
    // Source is the lowest nibble of 0x000032, so it reads 2.
    static_assert(blend.source() == BlendFactor::SourceAlpha);
    // Destination is the next nibble, so it reads 3.
    static_assert(blend.destination() == BlendFactor::OneMinusSourceAlpha);
    // Equation sits from bit 8 up and is 0 here, which is Add.
    static_assert(blend.equation() == BlendEquation::Add);
    // Equation 5 lands at bits 8 and up and destination 0xA at bits 4 to 7, giving 0x5A0 with
    // source left at 0.
    static_assert(BlendWord{}.equation(BlendEquation::AbsoluteDifference).destination(BlendFactor::Fixed).word ==
                  0x5A0);
    // The module's two vertex types, field by field.
    constexpr VertexTypeWord clear{GE_VERTEX_TYPE_CLEAR}, sprite{GE_VERTEX_TYPE_SPRITE};
    // The clear vertex type has a colour and a 16-bit position, no texture coordinates, and sets
    // the through flag.
    static_assert(clear.colour() == ColourFormat::Rgba8888 && clear.position() == NumberFormat::Int16 &&
                  clear.texcoord() == NumberFormat::None && clear.through());
    // The sprite type is the other way round: 16-bit texture coordinates and no colour.
    static_assert(sprite.texcoord() == NumberFormat::Int16 && sprite.colour() == ColourFormat::None);
    // Counts are stored less one; signed fields sign-extend; a setter leaves
    // the other fields alone.
    constexpr VertexTypeWord morphed = VertexTypeWord{0x9C0000}.weightCount(8);
    // weightCount(8) stores 7, so 7 << 14 = 0x1C000 is ORed onto the untouched 0x9C0000, whose
    // stored 7 already reads back as a morph count of 8.
    static_assert(morphed.morphCount() == 8 && morphed.weightCount() == 8 && morphed.word == 0x9DC000);
    // The bias is the top byte read as a signed 8-bit value: 0xF0 gives -16, and -1 is stored as
    // 0xFF.
    static_assert(TextureLevelWord{0xF00000}.bias() == -16 && TextureLevelWord{}.bias(-1).word == 0xFF0000);
    // The four signed nibbles of 0x8F70, lowest first, are 0, 7, 0xF and 8. They read as 0, 7, -1
    // and -8.
    static_assert(DitherRowWord{0x8F70}.column0() == 0 && DitherRowWord{0x8F70}.column1() == 7 &&
                  DitherRowWord{0x8F70}.column2() == -1 && DitherRowWord{0x8F70}.column3() == -8);
    // Sizes are stored less one, with the width in bits 0 to 9 and the height from bit 10.
    static_assert(SizeWord{}.width(480).height(272).word == (479 | 271 << 10));
    // A float24 is the top 24 bits of a float.
    EXPECT_EQ(FloatWord{}.value(1.5f).word, 0x3FC000u);
    // Reading back pads the low 8 bits with zeros, which loses nothing for 1.5.
    EXPECT_EQ(FloatWord{0x3FC000}.value(), 1.5f);
}

// Printed form is the register's name, two spaces, then name=value for each field, in the view's
// order.
TEST(EngineRegisters, DescribeCommandPrintsEveryField) {
    struct Case {
        // Full command word, with the opcode in the top byte.
        uint32_t word;
        // Exact text describeCommand must return.
        const char *text;
    };
    // Counts print as the count, so the clear type's stored zeros show as 1. Adding n << 24 picks
    // the n-th register of a numbered run, and its name gets n as a suffix. 0x43F000 is the
    // float24 of 480.
    const Case cases[] = {
        {commandWord(Command::BLENDING, 1), "BLENDING  enable=1"},
        {commandWord(Command::BLEND, 0x000032), "BLEND  source=2 destination=3 equation=0"},
        {commandWord(Command::VERTEX_TYPE, GE_VERTEX_TYPE_CLEAR),
         "VERTEX_TYPE  texcoord=0 colour=7 normal=0 position=2 weight=0 index=0 weightCount=1 morphCount=1 through=1"},
        {commandWord(Command::DRAW_PRIMITIVES, 6 << 16 | 2), "DRAW_PRIMITIVES  count=2 type=6"},
        {commandWord(Command::TEXTURE_ADDRESS, 0x123450) + (3u << 24), "TEXTURE_ADDRESS3  address=0x123450"},
        {commandWord(Command::LIGHT_COLOR, 0x00FF80) + (11u << 24), "LIGHT_COLOR11  colour=0x00FF80"},
        {commandWord(Command::VIEWPORT_X_SCALE, 0x43F000), "VIEWPORT_X_SCALE  value=480"},
        {commandWord(Command::TEXTURE_LEVEL, 0xF00001), "TEXTURE_LEVEL  mode=1 bias=-16"},
        {commandWord(Command::TRANSFER_SIZE, 479 | 271 << 10), "TRANSFER_SIZE  width=480 height=272"},
        {commandWord(Command::END, 0), "END"},
        {commandWord(Command::NOP, 0x12), "NOP  argument=0x000012"},
        {commandWord(0x03, 0xABCDEF), "UNKNOWN_03  argument=0xABCDEF"},
    };
    // Every case is compared in full, so field order and spacing matter.
    for (const Case &c : cases) EXPECT_EQ(describeCommand(c.word), c.text);
    // opcode() offsets within a numbered run the same way, naming the third light register.
    EXPECT_STREQ(commandName(opcode(Command::LIGHT, 2)), "LIGHT2");
    // An opcode with no register has no name. describeCommand falls back to UNKNOWN_ for that
    // case.
    EXPECT_EQ(commandName(0xFF), nullptr);
}

// The module's names for field values are the engine's.
static_assert(GE_TEST_GREATER_OR_EQUAL == static_cast<int>(TestFunction::GreaterEqual));
// These checks run at compile time, so a renumbered enum breaks the build rather than a test.
static_assert(GE_BLEND_ABSOLUTE_DIFFERENCE == static_cast<int>(BlendEquation::AbsoluteDifference));
static_assert(GE_BLEND_FIXED == static_cast<int>(BlendFactor::Fixed));
static_assert(GE_TEXTURE_ADD == static_cast<int>(TextureFunction::Add));
static_assert(GE_FILTER_LINEAR_MIPMAP_LINEAR == static_cast<int>(TextureFilter::LinearMipLinear));
static_assert(GE_PRIMITIVE_CONTINUE == static_cast<int>(PrimitiveType::Continue));
// Building a word from the module's masks and building it through every setter must give the same
// bits.
static_assert(VertexTypeWord{GE_VERTEX_TEXCOORD_32BITF | GE_VERTEX_COLOR_4444 | GE_VERTEX_NORMAL_8BIT |
                             GE_VERTEX_POSITION_32BITF | GE_VERTEX_WEIGHT_16BIT | GE_VERTEX_INDEX_16BIT |
                             GE_VERTEX_WEIGHTS(3) | GE_VERTEX_MORPHS(8) | GE_VERTEX_THROUGH}
                  .word == VertexTypeWord{}
                               .texcoord(NumberFormat::Float)
                               .colour(ColourFormat::Rgba4444)
                               .normal(NumberFormat::Int8)
                               .position(NumberFormat::Float)
                               .weight(NumberFormat::Int16)
                               .index(IndexFormat::Int16)
                               .weightCount(3)
                               .morphCount(8)
                               .through(true)
                               .word);

TEST(EngineRegisters, OpcodeNamesAgreeWithTheModule) {
    // Every opcode the module names is known to the engine under that name.
    struct Name {
        // Opcode as the module defines it.
        int opcode;
        // Name the engine must report for it.
        const char *name;
    };
    const Name names[] = {
        {GE_CMD_VERTEX_ADDRESS, "VERTEX_ADDRESS"}, {GE_CMD_DRAW_PRIMITIVES, "DRAW_PRIMITIVES"},
        {GE_CMD_ADDRESS_BASE, "ADDRESS_BASE"},     {GE_CMD_LIGHT0, "LIGHT0"},
        {GE_CMD_TEXTURE_MAPPING, "TEXTURE_MAPPING"}, {GE_CMD_COLOR_TEST, "COLOR_TEST"},
        {GE_CMD_LOGIC_OP, "LOGIC_OP"},             {GE_CMD_VIEWPORT_Z_CENTRE, "VIEWPORT_Z_CENTRE"},
        {GE_CMD_SHADING, "SHADING"},               {GE_CMD_FRONT_FACE, "FRONT_FACE"},
        {GE_CMD_DRAW_BUFFER_WIDTH, "DRAW_BUFFER_WIDTH"}, {GE_CMD_TEXTURE_BUFFER_WIDTH0, "TEXTURE_BUFFER_WIDTH0"},
        {GE_CMD_TEXTURE_SIZE0, "TEXTURE_SIZE0"},   {GE_CMD_TEXTURE_FLUSH, "TEXTURE_FLUSH"},
        {GE_CMD_DRAW_BUFFER_FORMAT, "DRAW_BUFFER_FORMAT"}, {GE_CMD_DEPTH_MAXIMUM, "DEPTH_MAXIMUM"},
        {GE_CMD_BLEND_FIXED_B, "BLEND_FIXED_B"},   {GE_CMD_DITHER_ROW0, "DITHER_ROW0"},
        {GE_CMD_TRANSFER_SIZE, "TRANSFER_SIZE"},
    };
    // Each entry is checked for being known before its name is compared.
    for (const Name &n : names) {
        // Stops the test at the first opcode the engine does not know, labelled with the module's
        // name for it.
        ASSERT_NE(commandName(static_cast<uint32_t>(n.opcode)), nullptr) << n.name;
        EXPECT_STREQ(commandName(static_cast<uint32_t>(n.opcode)), n.name);
    }
    // Every register the start-up list resets is known.
    for (size_t i = 0; i + 2 < GE_STARTUP_LIST_WORDS; ++i)
        EXPECT_TRUE(isKnownOpcode(opcodeOf(geStartupList[i]))) << std::hex << opcodeOf(geStartupList[i]);
}

}  // namespace
