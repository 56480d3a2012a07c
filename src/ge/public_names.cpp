// ge.h is plain C, so its names for opcodes and field values are written out
// there; this file holds them to the command-word layout, every row of the
// table and every value, so that a name that drifts does not compile.
#include <mirl/ge.h>

#include "ge/words.h"

namespace {

using namespace mirl::words;

// Every row of the table has its GE_CMD_ name, with the row's opcode.
#define MIRL_SAME_OPCODE(opcode, NAME, count, Word, accessor) \
    static_assert(GE_CMD_##NAME == (opcode), "GE_CMD_" #NAME " is not the table's opcode");
// MIRL_ENGINE_COMMANDS calls the given macro once per table row with its opcode, name, count, word
// type and accessor. Only the opcode and name are used here, so each row becomes one
// static_assert, and a row whose GE_CMD_ name is missing from ge.h fails to compile as an
// undeclared identifier.
MIRL_ENGINE_COMMANDS(MIRL_SAME_OPCODE)
#undef MIRL_SAME_OPCODE
static_assert(GE_CMD_LIGHT0 == GE_CMD_LIGHT && GE_CMD_TEXTURE_ADDRESS0 == GE_CMD_TEXTURE_ADDRESS &&
              GE_CMD_TEXTURE_BUFFER_WIDTH0 == GE_CMD_TEXTURE_BUFFER_WIDTH && GE_CMD_TEXTURE_SIZE0 == GE_CMD_TEXTURE_SIZE &&
              GE_CMD_DITHER_ROW0 == GE_CMD_DITHER_ROW);

// Compares a plain int name from ge.h with a scoped enum value. The explicit cast is needed
// because such enums do not convert to int on their own, and constexpr lets every check below run
// at compile time.
template <class Enum>
constexpr bool same(int name, Enum value) {
    return name == static_cast<int>(value);
}

// geSetDrawBuffer casts the caller's int straight to PixelFormat, so these four equalities are
// what make each GE_PIXEL_ name select the intended draw format.
static_assert(same(GE_PIXEL_5650, PixelFormat::Rgb565) && same(GE_PIXEL_5551, PixelFormat::Rgba5551) &&
              same(GE_PIXEL_4444, PixelFormat::Rgba4444) && same(GE_PIXEL_8888, PixelFormat::Rgba8888));
// geSetTextureFormat passes the same GE_PIXEL_ values through a cast to TexelFormat; only the 8888
// name is held to the texel enum here.
static_assert(same(GE_PIXEL_8888, TexelFormat::Rgba8888));

// Both geSetAlphaTest and geSetDepthTest cast their int argument to TestFunction, so one set of
// eight names serves both tests.
static_assert(same(GE_TEST_NEVER, TestFunction::Never) && same(GE_TEST_ALWAYS, TestFunction::Always) &&
              same(GE_TEST_EQUAL, TestFunction::Equal) && same(GE_TEST_NOT_EQUAL, TestFunction::NotEqual) &&
              same(GE_TEST_LESS, TestFunction::Less) && same(GE_TEST_LESS_OR_EQUAL, TestFunction::LessEqual) &&
              same(GE_TEST_GREATER, TestFunction::Greater) &&
              same(GE_TEST_GREATER_OR_EQUAL, TestFunction::GreaterEqual));

// geSetBlend casts its equation argument directly, so each name must equal the enum value it
// stands for.
static_assert(same(GE_BLEND_ADD, BlendEquation::Add) && same(GE_BLEND_SUBTRACT, BlendEquation::Subtract) &&
              same(GE_BLEND_REVERSE_SUBTRACT, BlendEquation::ReverseSubtract) &&
              same(GE_BLEND_MINIMUM, BlendEquation::Minimum) && same(GE_BLEND_MAXIMUM, BlendEquation::Maximum) &&
              same(GE_BLEND_ABSOLUTE_DIFFERENCE, BlendEquation::AbsoluteDifference));
// geSetBlend casts both its source and destination arguments to BlendFactor, so the same eleven
// names serve either argument.
static_assert(same(GE_BLEND_OTHER_COLOR, BlendFactor::OtherColour) &&
              same(GE_BLEND_ONE_MINUS_OTHER_COLOR, BlendFactor::OneMinusOtherColour) &&
              same(GE_BLEND_SOURCE_ALPHA, BlendFactor::SourceAlpha) &&
              same(GE_BLEND_ONE_MINUS_SOURCE_ALPHA, BlendFactor::OneMinusSourceAlpha) &&
              same(GE_BLEND_DESTINATION_ALPHA, BlendFactor::DestinationAlpha) &&
              same(GE_BLEND_ONE_MINUS_DESTINATION_ALPHA, BlendFactor::OneMinusDestinationAlpha) &&
              same(GE_BLEND_DOUBLE_SOURCE_ALPHA, BlendFactor::DoubleSourceAlpha) &&
              same(GE_BLEND_ONE_MINUS_DOUBLE_SOURCE_ALPHA, BlendFactor::OneMinusDoubleSourceAlpha) &&
              same(GE_BLEND_DOUBLE_DESTINATION_ALPHA, BlendFactor::DoubleDestinationAlpha) &&
              same(GE_BLEND_ONE_MINUS_DOUBLE_DESTINATION_ALPHA, BlendFactor::OneMinusDoubleDestinationAlpha) &&
              same(GE_BLEND_FIXED, BlendFactor::Fixed));

// geSetShading does not cast: it tests for GE_SHADING_SMOOTH and picks the enum itself, so any
// other value gives flat shading. This check keeps both names in step with the enum anyway.
static_assert(same(GE_SHADING_FLAT, ShadeModel::Flat) && same(GE_SHADING_SMOOTH, ShadeModel::Gouraud));
// geSetTextureFunction casts its function argument to TextureFunction.
static_assert(same(GE_TEXTURE_MODULATE, TextureFunction::Modulate) && same(GE_TEXTURE_DECAL, TextureFunction::Decal) &&
              same(GE_TEXTURE_BLEND, TextureFunction::Blend) && same(GE_TEXTURE_REPLACE, TextureFunction::Replace) &&
              same(GE_TEXTURE_ADD, TextureFunction::Add));
// The alpha component field sits 8 bits up, so the RGBA name shifted by 8 is that field's word,
// and the RGB name leaves the whole word clear. geSetTextureFunction passes only component & 1.
static_assert(TextureFunctionWord{}.alpha(GE_TEXTURE_RGBA).word == GE_TEXTURE_RGBA << 8 &&
              TextureFunctionWord{}.alpha(GE_TEXTURE_RGB).word == 0);
// The same six names serve both the minifying and the magnifying argument of geSetTextureFilter.
static_assert(same(GE_FILTER_NEAREST, TextureFilter::Nearest) && same(GE_FILTER_LINEAR, TextureFilter::Linear) &&
              same(GE_FILTER_NEAREST_MIPMAP_NEAREST, TextureFilter::NearestMipNearest) &&
              same(GE_FILTER_LINEAR_MIPMAP_NEAREST, TextureFilter::LinearMipNearest) &&
              same(GE_FILTER_NEAREST_MIPMAP_LINEAR, TextureFilter::NearestMipLinear) &&
              same(GE_FILTER_LINEAR_MIPMAP_LINEAR, TextureFilter::LinearMipLinear));

// geDrawVertices casts its primitive argument to PrimitiveType; geClear passes
// GE_PRIMITIVE_SPRITES.
static_assert(same(GE_PRIMITIVE_POINTS, PrimitiveType::Points) && same(GE_PRIMITIVE_LINES, PrimitiveType::Lines) &&
              same(GE_PRIMITIVE_LINE_STRIP, PrimitiveType::LineStrip) &&
              same(GE_PRIMITIVE_TRIANGLES, PrimitiveType::Triangles) &&
              same(GE_PRIMITIVE_TRIANGLE_STRIP, PrimitiveType::TriangleStrip) &&
              same(GE_PRIMITIVE_TRIANGLE_FAN, PrimitiveType::TriangleFan) &&
              same(GE_PRIMITIVE_SPRITES, PrimitiveType::Sprites) && same(GE_PRIMITIVE_CONTINUE, PrimitiveType::Continue));

// The vertex-type names are whole fields of the vertex-type word.
static_assert(GE_VERTEX_TEXCOORD_8BIT == VertexTypeWord{}.texcoord(NumberFormat::Int8).word &&
              GE_VERTEX_TEXCOORD_16BIT == VertexTypeWord{}.texcoord(NumberFormat::Int16).word &&
              GE_VERTEX_TEXCOORD_32BITF == VertexTypeWord{}.texcoord(NumberFormat::Float).word);
// Colour uses its own ColourFormat with four entries, unlike the three-entry NumberFormat of
// texture coordinates, normals, positions and weights.
static_assert(GE_VERTEX_COLOR_5650 == VertexTypeWord{}.colour(ColourFormat::Rgb565).word &&
              GE_VERTEX_COLOR_5551 == VertexTypeWord{}.colour(ColourFormat::Rgba5551).word &&
              GE_VERTEX_COLOR_4444 == VertexTypeWord{}.colour(ColourFormat::Rgba4444).word &&
              GE_VERTEX_COLOR_8888 == VertexTypeWord{}.colour(ColourFormat::Rgba8888).word);
// Each name is a word with only its own field set, so it already carries the field's shift as well
// as its value.
static_assert(GE_VERTEX_NORMAL_8BIT == VertexTypeWord{}.normal(NumberFormat::Int8).word &&
              GE_VERTEX_NORMAL_16BIT == VertexTypeWord{}.normal(NumberFormat::Int16).word &&
              GE_VERTEX_NORMAL_32BITF == VertexTypeWord{}.normal(NumberFormat::Float).word);
// Both the clear and sprite vertex types checked below use the 16-bit position format.
static_assert(GE_VERTEX_POSITION_8BIT == VertexTypeWord{}.position(NumberFormat::Int8).word &&
              GE_VERTEX_POSITION_16BIT == VertexTypeWord{}.position(NumberFormat::Int16).word &&
              GE_VERTEX_POSITION_32BITF == VertexTypeWord{}.position(NumberFormat::Float).word);
static_assert(GE_VERTEX_WEIGHT_8BIT == VertexTypeWord{}.weight(NumberFormat::Int8).word &&
              GE_VERTEX_WEIGHT_16BIT == VertexTypeWord{}.weight(NumberFormat::Int16).word &&
              GE_VERTEX_WEIGHT_32BITF == VertexTypeWord{}.weight(NumberFormat::Float).word);
// Indices have only 8- and 16-bit names, taken from IndexFormat.
static_assert(GE_VERTEX_INDEX_8BIT == VertexTypeWord{}.index(IndexFormat::Int8).word &&
              GE_VERTEX_INDEX_16BIT == VertexTypeWord{}.index(IndexFormat::Int16).word);
static_assert(GE_VERTEX_THROUGH == VertexTypeWord{}.through(true).word);
// Checking both ends of the 1-to-8 range holds both the field's position and how a count is stored
// in it; counts 2 to 7 are not checked.
static_assert(GE_VERTEX_WEIGHTS(1) == VertexTypeWord{}.weightCount(1).word &&
              GE_VERTEX_WEIGHTS(8) == VertexTypeWord{}.weightCount(8).word &&
              GE_VERTEX_MORPHS(1) == VertexTypeWord{}.morphCount(1).word &&
              GE_VERTEX_MORPHS(8) == VertexTypeWord{}.morphCount(8).word);
// This is the type geClear draws with: an 8888 colour and 16-bit through-mode positions, matching
// the color, x, y and z fields geClear writes into each GeClearVertex.
static_assert(GE_VERTEX_TYPE_CLEAR ==
              VertexTypeWord{}.colour(ColourFormat::Rgba8888).position(NumberFormat::Int16).through(true).word);
// Through-mode sprites with 16-bit texture coordinates and positions, and no colour field.
static_assert(GE_VERTEX_TYPE_SPRITE ==
              VertexTypeWord{}.texcoord(NumberFormat::Int16).position(NumberFormat::Int16).through(true).word);

// Light type and light kind names are held to their enums the same way as the formats above.
static_assert(same(GE_LIGHT_DIRECTIONAL, LightType::Directional) && same(GE_LIGHT_POINT, LightType::Point) &&
              same(GE_LIGHT_SPOT, LightType::Spot));
static_assert(same(GE_LIGHT_DIFFUSE, LightKind::Diffuse) && same(GE_LIGHT_DIFFUSE_AND_SPECULAR, LightKind::DiffuseSpecular) &&
              same(GE_LIGHT_POWERED_DIFFUSE, LightKind::PoweredDiffuse));
// Both light-mode names are whole words of the light-mode register, differing only in the
// separate-specular field.
static_assert(GE_LIGHT_MODE_SINGLE_COLOR == LightModeWord{}.separateSpecular(false).word &&
              GE_LIGHT_MODE_SEPARATE_SPECULAR == LightModeWord{}.separateSpecular(true).word);
// One count bounds both per-light rows. The light entries in geEnableState's switch table use
// indices 0 to 3 of Command::LIGHT.
static_assert(GE_LIGHT_COUNT == RegisterOf<Command::LIGHT>::COUNT &&
              GE_LIGHT_COUNT == RegisterOf<Command::LIGHT_TYPE>::COUNT);
// geSetTextureLevelMode casts its mode argument to TextureLevelMode.
static_assert(same(GE_TEXTURE_LEVEL_AUTO, TextureLevelMode::Auto) &&
              same(GE_TEXTURE_LEVEL_CONSTANT, TextureLevelMode::Constant) &&
              same(GE_TEXTURE_LEVEL_SLOPE, TextureLevelMode::Slope));
// geSetTextureMapping casts mode to TextureMapMode and from to TextureProjection; this check and
// the next one hold those names.
static_assert(same(GE_TEXTURE_MAP_COORDINATES, TextureMapMode::Coordinates) &&
              same(GE_TEXTURE_MAP_MATRIX, TextureMapMode::Matrix) &&
              same(GE_TEXTURE_MAP_ENVIRONMENT, TextureMapMode::Environment));
static_assert(same(GE_TEXTURE_FROM_POSITION, TextureProjection::Position) &&
              same(GE_TEXTURE_FROM_COORDINATES, TextureProjection::Coordinates) &&
              same(GE_TEXTURE_FROM_UNIT_NORMAL, TextureProjection::NormalisedNormal) &&
              same(GE_TEXTURE_FROM_NORMAL, TextureProjection::Normal));
// geSetTextureWrap compares each argument with GE_TEXTURE_CLAMP, so only that name sets a wrap
// field. This holds the U field at bit 0, where clamp gives 1 and repeat gives 0.
static_assert(TextureWrapWord{}.clampU(GE_TEXTURE_CLAMP).word == 1 && TextureWrapWord{}.clampU(GE_TEXTURE_REPEAT).word == 0);
static_assert(same(GE_STENCIL_KEEP, StencilOperation::Keep) && same(GE_STENCIL_ZERO, StencilOperation::Zero) &&
              same(GE_STENCIL_REPLACE, StencilOperation::Replace) && same(GE_STENCIL_INVERT, StencilOperation::Invert) &&
              same(GE_STENCIL_INCREMENT, StencilOperation::Increment) &&
              same(GE_STENCIL_DECREMENT, StencilOperation::Decrement));
// All sixteen logic operations, each equal to the enum value it names.
static_assert(same(GE_LOGIC_CLEAR, LogicOperation::Clear) && same(GE_LOGIC_AND, LogicOperation::And) &&
              same(GE_LOGIC_AND_REVERSE, LogicOperation::AndReverse) && same(GE_LOGIC_COPY, LogicOperation::Copy) &&
              same(GE_LOGIC_AND_INVERTED, LogicOperation::AndInverted) && same(GE_LOGIC_NOOP, LogicOperation::Noop) &&
              same(GE_LOGIC_XOR, LogicOperation::Xor) && same(GE_LOGIC_OR, LogicOperation::Or) &&
              same(GE_LOGIC_NOR, LogicOperation::Nor) && same(GE_LOGIC_EQUIVALENT, LogicOperation::Equivalent) &&
              same(GE_LOGIC_INVERT, LogicOperation::Invert) && same(GE_LOGIC_OR_REVERSE, LogicOperation::OrReverse) &&
              same(GE_LOGIC_COPY_INVERTED, LogicOperation::CopyInverted) &&
              same(GE_LOGIC_OR_INVERTED, LogicOperation::OrInverted) && same(GE_LOGIC_NAND, LogicOperation::Nand) &&
              same(GE_LOGIC_SET, LogicOperation::Set));
// geSetPatchPrimitive casts its argument to PatchPrimitiveType.
static_assert(same(GE_PATCH_TRIANGLES, PatchPrimitiveType::Triangles) && same(GE_PATCH_LINES, PatchPrimitiveType::Lines) &&
              same(GE_PATCH_POINTS, PatchPrimitiveType::Points));
// A spline's end bits: 1 opens the start, 2 the end.
static_assert(GE_SPLINE_CLOSED == 0 && GE_SPLINE_OPEN == (GE_SPLINE_OPEN_START | GE_SPLINE_OPEN_END));

// geClear's flags are the clear-mode word's, moved down by its flag field.
static_assert(ClearModeWord{}.colour(true).word == GE_CLEAR_COLOR << 8 &&
              ClearModeWord{}.stencil(true).word == GE_CLEAR_STENCIL << 8 &&
              ClearModeWord{}.depth(true).word == GE_CLEAR_DEPTH << 8);
// These names carry no shift, so geSetMaterialUpdate can test the caller's mask with them and set
// each matching field.
static_assert(MaterialUpdateWord{}.ambient(true).word == GE_MATERIAL_AMBIENT &&
              MaterialUpdateWord{}.diffuse(true).word == GE_MATERIAL_DIFFUSE &&
              MaterialUpdateWord{}.specular(true).word == GE_MATERIAL_SPECULAR);

}  // namespace
