// The graphics engine's command words, declared once for both sides: the
// module that writes display lists and the engine that runs them.
//
// A command word is opcode << 24 | a 24-bit argument, and every word stores
// its argument in the register of its opcode. Each register's fields are
// declared once below (MIRL_ENGINE_WORDS) and each opcode once
// (MIRL_ENGINE_COMMANDS); from those come the typed views the engine draws
// with (`blend.source()`), the builders the module and the tests write words
// with (`BlendWord{}.source(...)`, `commandWord<Command::BLEND>(...)`), and
// the engine's field-by-field text of a word ("BLENDING  enable=1"). Nothing
// else shifts or masks a field of a command word.
//
// Plain C++20 without the standard library's containers, so that the
// module (built without exceptions, also for the console's processor) and
// the console on a PC include the same file.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

namespace mirl::words {
// Opcodes are the top 8 bits of a word, and opcodeOf shifts a uint32_t right by 24, so every
// opcode is 0-255 and a table with one slot per register needs 256 entries.
constexpr int REGISTER_COUNT = 256;
// The low 24 bits of a word, which hold its argument; commandWord masks with this so that an
// argument wider than 24 bits cannot spill into the opcode.
constexpr uint32_t ARGUMENT_MASK = 0xFFFFFF;
// No mask is needed because the unsigned shift brings in zeros; for example 0xDF000123 gives 0xDF.
constexpr uint32_t opcodeOf(uint32_t word) { return word >> 24; }
// For example 0xDF000123 gives 0x000123, the register value that the typed views then split into
// fields.
constexpr uint32_t argumentOf(uint32_t word) { return word & ARGUMENT_MASK; }

// ---- the values of enumerated fields ----

enum class PrimitiveType : uint32_t { Points, Lines, LineStrip, Triangles, TriangleStrip, TriangleFan, Sprites, Continue };
// Texture coordinates, normals, positions and skinning weights.
enum class NumberFormat : uint32_t { None, Int8, Int16, Float };
// VertexTypeWord stores this in a 3-bit field at shift 2, so codes 1-3 fit the field but no
// enumerator names them; a decoded value can still hold them.
enum class ColourFormat : uint32_t { None = 0, Rgb565 = 4, Rgba5551 = 5, Rgba4444 = 6, Rgba8888 = 7 };
// Stored in VertexTypeWord's 2-bit index field at shift 11, so all four codes are named.
enum class IndexFormat : uint32_t { None, Int8, Int16, Int32 };
// Draw buffer, CLUT entries, transfers and the direct texel formats.
enum class PixelFormat : uint32_t { Rgb565, Rgba5551, Rgba4444, Rgba8888 };
// Eleven values in TextureFormatWord's 4-bit field; codes 11-15 have no enumerator but still
// decode to a TexelFormat holding that number.
enum class TexelFormat : uint32_t { Rgb565, Rgba5551, Rgba4444, Rgba8888, Clut4, Clut8, Clut16, Clut32, Dxt1, Dxt3, Dxt5 };
// Most rows keep this in 3 bits, which covers all eight values, but ColourTestWord's field is only
// 2 bits wide, so only Never, Always, Equal and NotEqual can be written or read there.
enum class TestFunction : uint32_t { Never, Always, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
// Each of StencilOperationWord's three 3-bit fields can hold codes 6 and 7, which are unnamed
// here.
enum class StencilOperation : uint32_t { Keep, Zero, Replace, Invert, Increment, Decrement };
// Codes 0 and 1 use the other colour: the destination's for the source
// factor, the source's for the destination factor. 11-15 act as Fixed.
enum class BlendFactor : uint32_t {
    OtherColour,
    OneMinusOtherColour,
    SourceAlpha,
    OneMinusSourceAlpha,
    DestinationAlpha,
    OneMinusDestinationAlpha,
    DoubleSourceAlpha,
    OneMinusDoubleSourceAlpha,
    DoubleDestinationAlpha,
    OneMinusDoubleDestinationAlpha,
    // The value 10 is the last named code; BlendWord's 4-bit factor fields can also carry 11-15,
    // and those decode to a BlendFactor without a name.
    Fixed,
};
// BlendWord keeps this in 3 bits at shift 8, so codes 6 and 7 fit but have no enumerator.
enum class BlendEquation : uint32_t { Add, Subtract, ReverseSubtract, Minimum, Maximum, AbsoluteDifference };
// 5-7 act as Add.
enum class TextureFunction : uint32_t { Modulate, Decal, Blend, Replace, Add };
// The codes are not contiguous. TextureFilterWord gives minify 3 bits, so any of these values fits
// there, but it gives magnify 1 bit, so only Nearest and Linear can be stored in magnify.
enum class TextureFilter : uint32_t {
    Nearest = 0,
    Linear = 1,
    NearestMipNearest = 4,
    LinearMipNearest = 5,
    NearestMipLinear = 6,
    LinearMipLinear = 7,
};
// TextureLevelWord's 2-bit mode field can also hold code 3, which is unnamed.
enum class TextureLevelMode : uint32_t { Auto, Constant, Slope };
// This sits in a 2-bit field at shift 0 of TextureMapWord, and TextureProjection sits at shift 8
// of the same word.
enum class TextureMapMode : uint32_t { Coordinates, Matrix, Environment };
// Four values exactly fill the 2-bit projection field at shift 8.
enum class TextureProjection : uint32_t { Position, Coordinates, NormalisedNormal, Normal };
// A single bit in ShadingWord: 0 is Flat, 1 is Gouraud.
enum class ShadeModel : uint32_t { Flat, Gouraud };
// What a curved surface's grid is drawn as.
enum class PatchPrimitiveType : uint32_t { Triangles, Lines, Points };
// LightTypeWord keeps this in bits 0-1 and LightType in bits 8-9, so one word carries both.
enum class LightKind : uint32_t { Diffuse, DiffuseSpecular, PoweredDiffuse };
// Code 3 fits the 2-bit field at shift 8 but has no name.
enum class LightType : uint32_t { Directional, Point, Spot };
// Sixteen values fill LogicOperationWord's 4-bit field, so every raw value has a name.
enum class LogicOperation : uint32_t {
    Clear, And, AndReverse, Copy, AndInverted, Noop, Xor, Or, Nor, Equivalent, Invert, OrReverse, CopyInverted,
    OrInverted, Nand, Set,
};

// ---- fields ----

// How a field's bits become its value (and how the decoder prints it).
enum class FieldStyle : uint8_t {
    // Decimal and Hex decode and encode the same way, as the raw bits; they differ only in how a
    // field is printed.
    Decimal,
    Hex,
    Signed,   // two's complement in its bits
    Float24,  // the argument's 24 bits are the top of an IEEE float
    Count,    // stored as value - 1
};

// One field's description as data: shift is the field's lowest bit and bits is its width within
// the 24-bit argument, style picks how the raw bits become a value, and name is the field's
// accessor name as text, produced by MIRL_FIELD_INFO from the same rows as the accessors.
struct FieldInfo {
    const char *name;
    uint8_t shift, bits;
    FieldStyle style;
};

// Works out the all-ones mask of a field's width, so 3 gives 7 and 24 gives 0xFFFFFF. Widths of 32
// or more return all ones directly, because shifting 1u by 32 is undefined in C++.
constexpr uint32_t fieldMask(unsigned bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

// Turns a field's raw bits, already shifted down and masked to `bits` by the caller, into the
// accessor's type; Style is a template parameter, so only one branch is compiled for each field.
template <class T, FieldStyle Style>
constexpr T decodeField(uint32_t raw, unsigned bits) {
    if constexpr (Style == FieldStyle::Float24) {
        // Shifting left by 8 puts the 24 stored bits back at the top of a 32-bit IEEE float, with
        // the low 8 mantissa bits zero; 1.0f is stored as 0x3F8000 and read back as 0x3F800000.
        return static_cast<T>(std::bit_cast<float>(raw << 8));
    } else if constexpr (Style == FieldStyle::Signed) {
        // Sign extension by flipping the field's top bit and then subtracting it. With bits 4, raw
        // 0xF gives (0xF ^ 8) - 8 = -1 and raw 7 gives 15 - 8 = 7; every Signed field declared is
        // 4 or 8 bits wide, so the shift never goes negative.
        const uint32_t sign = 1u << (bits - 1);
        return static_cast<T>(static_cast<int32_t>((raw ^ sign) - sign));
    } else if constexpr (Style == FieldStyle::Count) {
        // Raw 0 means a count of 1, so SizeWord's 10-bit width reads 1-1024 and VertexTypeWord's
        // 3-bit weightCount reads 1-8.
        return static_cast<T>(raw + 1);
    } else {
        // Enums and bools take the raw number as it is; bool fields are one bit wide, so they only
        // ever see 0 or 1.
        return static_cast<T>(raw);
    }
}

// Style comes first in the template list so that T can be deduced from the argument:
// encodeField<FieldStyle::Count>(width). The result is not masked here; the setter masks it to the
// field.
template <FieldStyle Style, class T>
constexpr uint32_t encodeField(T value) {
    if constexpr (Style == FieldStyle::Float24) {
        // Keeps the top 24 bits of the float and drops the low 8 mantissa bits by truncation, not
        // rounding. 1.0f becomes 0x3F8000, and a value needing those low bits reads back slightly
        // smaller in magnitude.
        return std::bit_cast<uint32_t>(static_cast<float>(value)) >> 8;
    } else if constexpr (Style == FieldStyle::Count) {
        // The inverse of the decode's +1: a width of 1024 is stored as 1023. A value of 0 becomes
        // 0xFFFFFFFF, which the setter's mask cuts to the field's all-ones, so it reads back as
        // the field's largest count.
        return static_cast<uint32_t>(value) - 1;
    } else {
        // Signed values also take this path: casting -1 to uint32_t gives all ones, and the
        // setter's mask keeps the field's low bits, so -1 in a 4-bit field is stored as 0xF.
        // Values too wide for a field lose their high bits to the same mask.
        return static_cast<uint32_t>(value);
    }
}

// Every register's fields: W(WordType, fields...), each field
// F(type, name, shift, bits, style).
#define MIRL_ENGINE_WORDS(W, F)                                                                                      \
    W(EmptyWord)                                                                                                     \
    W(ValueWord, F(uint32_t, value, 0, 24, Hex))                                                                     \
    W(AddressWord, F(uint32_t, address, 0, 24, Hex))                                                                 \
    W(EnableWord, F(bool, enable, 0, 1, Decimal))                                                                    \
    W(FloatWord, F(float, value, 0, 24, Float24))                                                                    \
    W(ColourWord, F(uint32_t, colour, 0, 24, Hex))                                                                   \
    W(AlphaWord, F(uint32_t, alpha, 0, 8, Hex))                                                                      \
    W(PrimitiveWord, F(uint32_t, count, 0, 16, Decimal) F(PrimitiveType, type, 16, 3, Decimal))                      \
    W(BezierWord, F(uint32_t, uCount, 0, 8, Decimal) F(uint32_t, vCount, 8, 8, Decimal))                             \
    W(SplineWord, F(uint32_t, uCount, 0, 8, Decimal) F(uint32_t, vCount, 8, 8, Decimal)                              \
                      F(uint32_t, uEdges, 16, 2, Decimal) F(uint32_t, vEdges, 18, 2, Decimal))                       \
    W(BoundingBoxWord, F(uint32_t, count, 0, 16, Decimal))                                                           \
    W(HandlerWord, F(uint32_t, value, 0, 16, Hex) F(uint32_t, behaviour, 16, 8, Decimal))                            \
    W(AddressBaseWord, F(uint32_t, highBits, 16, 4, Hex))                                                            \
    W(VertexTypeWord, F(NumberFormat, texcoord, 0, 2, Decimal) F(ColourFormat, colour, 2, 3, Decimal)                \
                          F(NumberFormat, normal, 5, 2, Decimal) F(NumberFormat, position, 7, 2, Decimal)            \
                              F(NumberFormat, weight, 9, 2, Decimal) F(IndexFormat, index, 11, 2, Decimal)           \
                                  F(uint32_t, weightCount, 14, 3, Count) F(uint32_t, morphCount, 18, 3, Count)       \
                                      F(bool, through, 23, 1, Decimal))                                              \
    W(OffsetAddressWord, F(uint32_t, offset, 0, 24, Hex))                                                            \
    W(CoordinatesWord, F(uint32_t, x, 0, 10, Decimal) F(uint32_t, y, 10, 10, Decimal))                               \
    W(SizeWord, F(uint32_t, width, 0, 10, Count) F(uint32_t, height, 10, 10, Count))                                 \
    W(BoneIndexWord, F(uint32_t, index, 0, 7, Decimal))                                                              \
    W(MatrixIndexWord, F(uint32_t, index, 0, 4, Decimal))                                                            \
    W(PatchDivisionWord, F(uint32_t, s, 0, 8, Decimal) F(uint32_t, t, 8, 8, Decimal))                                \
    W(PatchPrimitiveWord, F(PatchPrimitiveType, primitive, 0, 2, Decimal))                                           \
    W(FrontFaceWord, F(bool, keepsScreenClockwise, 0, 1, Decimal))                                                   \
    W(PatchFacingWord, F(bool, reversed, 0, 1, Decimal))                                                             \
    W(ScreenOffsetWord, F(uint32_t, offset, 0, 16, Decimal))                                                         \
    W(ShadingWord, F(ShadeModel, model, 0, 1, Decimal))                                                              \
    W(MaterialUpdateWord, F(bool, ambient, 0, 1, Decimal) F(bool, diffuse, 1, 1, Decimal)                            \
                              F(bool, specular, 2, 1, Decimal))                                                      \
    W(LightModeWord, F(bool, separateSpecular, 0, 1, Decimal))                                                       \
    W(LightTypeWord, F(LightKind, kind, 0, 2, Decimal) F(LightType, type, 8, 2, Decimal))                            \
    W(BufferWidthWord, F(uint32_t, width, 0, 16, Decimal) F(uint32_t, highBits, 16, 8, Hex))                         \
    W(TextureBufferWidthWord, F(uint32_t, width, 0, 11, Decimal) F(uint32_t, highBits, 16, 4, Hex))                  \
    W(TextureSizeWord, F(uint32_t, widthLog2, 0, 4, Decimal) F(uint32_t, heightLog2, 8, 4, Decimal))                 \
    W(TextureMapWord, F(TextureMapMode, mode, 0, 2, Decimal) F(TextureProjection, projection, 8, 2, Decimal))        \
    W(ShadeLightsWord, F(uint32_t, u, 0, 2, Decimal) F(uint32_t, v, 8, 2, Decimal))                                  \
    W(TextureModeWord, F(bool, swizzled, 0, 1, Decimal) F(bool, separateCluts, 8, 1, Decimal)                        \
                           F(uint32_t, maxLevel, 16, 3, Decimal))                                                    \
    W(TextureFormatWord, F(TexelFormat, format, 0, 4, Decimal))                                                      \
    W(ClutLoadWord, F(uint32_t, blocks, 0, 6, Decimal))                                                              \
    W(ClutFormatWord, F(PixelFormat, format, 0, 2, Decimal) F(uint32_t, shift, 2, 5, Decimal)                        \
                          F(uint32_t, mask, 8, 8, Hex) F(uint32_t, start, 16, 5, Decimal))                           \
    W(TextureFilterWord, F(TextureFilter, minify, 0, 3, Decimal) F(TextureFilter, magnify, 8, 1, Decimal))           \
    W(TextureWrapWord, F(bool, clampU, 0, 1, Decimal) F(bool, clampV, 8, 1, Decimal))                                \
    W(TextureLevelWord, F(TextureLevelMode, mode, 0, 2, Decimal) F(int32_t, bias, 16, 8, Signed))                    \
    W(TextureFunctionWord, F(TextureFunction, function, 0, 3, Decimal) F(bool, alpha, 8, 1, Decimal)                 \
                               F(bool, doubling, 16, 1, Decimal))                                                    \
    W(DrawFormatWord, F(PixelFormat, format, 0, 2, Decimal))                                                         \
    W(ClearModeWord, F(bool, enable, 0, 1, Decimal) F(bool, colour, 8, 1, Decimal) F(bool, stencil, 9, 1, Decimal)   \
                         F(bool, depth, 10, 1, Decimal))                                                             \
    W(DepthBoundWord, F(uint32_t, depth, 0, 16, Decimal))                                                            \
    W(ColourTestWord, F(TestFunction, function, 0, 2, Decimal))                                                      \
    W(AlphaTestWord, F(TestFunction, function, 0, 3, Decimal) F(uint32_t, reference, 8, 8, Hex)                      \
                         F(uint32_t, mask, 16, 8, Hex))                                                              \
    W(StencilTestWord, F(TestFunction, function, 0, 3, Decimal) F(uint32_t, reference, 8, 8, Hex)                    \
                           F(uint32_t, mask, 16, 8, Hex))                                                            \
    W(StencilOperationWord, F(StencilOperation, fail, 0, 3, Decimal) F(StencilOperation, depthFail, 8, 3, Decimal)   \
                                F(StencilOperation, depthPass, 16, 3, Decimal))                                      \
    W(DepthTestWord, F(TestFunction, function, 0, 3, Decimal))                                                       \
    W(BlendWord, F(BlendFactor, source, 0, 4, Decimal) F(BlendFactor, destination, 4, 4, Decimal)                    \
                     F(BlendEquation, equation, 8, 3, Decimal))                                                      \
    W(DitherRowWord, F(int32_t, column0, 0, 4, Signed) F(int32_t, column1, 4, 4, Signed)                            \
                         F(int32_t, column2, 8, 4, Signed) F(int32_t, column3, 12, 4, Signed))                       \
    W(LogicOperationWord, F(LogicOperation, operation, 0, 4, Decimal))                                               \
    W(DepthWriteMaskWord, F(bool, masked, 0, 1, Decimal))                                                            \
    W(TransferStartWord, F(bool, fourBytes, 0, 1, Decimal))

// Every opcode: X(opcode, NAME, count, WordType, accessor). A row with a
// count above 1 is that many consecutive registers (NAME0, NAME1, ...).
// ge.h names each row GE_CMD_<NAME> (src/ge/public_names.cpp checks it).
#define MIRL_ENGINE_COMMANDS(X)                                                                 \
    X(0x00, NOP, 1, EmptyWord, nop)                                                             \
    X(0x01, VERTEX_ADDRESS, 1, AddressWord, vertexAddress)                                      \
    X(0x02, INDEX_ADDRESS, 1, AddressWord, indexAddress)                                        \
    X(0x04, DRAW_PRIMITIVES, 1, PrimitiveWord, primitive)                                       \
    X(0x05, BEZIER, 1, BezierWord, bezier)                                                      \
    X(0x06, SPLINE, 1, SplineWord, spline)                                                      \
    X(0x07, BOUNDING_BOX, 1, BoundingBoxWord, boundingBox)                                      \
    X(0x08, JUMP, 1, AddressWord, jump)                                                         \
    X(0x09, CONDITIONAL_JUMP, 1, AddressWord, conditionalJump)                                  \
    X(0x0A, CALL, 1, AddressWord, call)                                                         \
    X(0x0B, RETURN, 1, EmptyWord, returnWord)                                                   \
    X(0x0C, END, 1, EmptyWord, end)                                                             \
    X(0x0E, SIGNAL, 1, HandlerWord, signal)                                                     \
    X(0x0F, FINISH, 1, HandlerWord, finish)                                                     \
    X(0x10, ADDRESS_BASE, 1, AddressBaseWord, addressBase)                                      \
    X(0x12, VERTEX_TYPE, 1, VertexTypeWord, vertexType)                                         \
    X(0x13, OFFSET_ADDRESS, 1, OffsetAddressWord, offsetAddress)                                \
    X(0x14, ORIGIN, 1, EmptyWord, origin)                                                       \
    X(0x15, REGION_START, 1, CoordinatesWord, regionStart)                                      \
    X(0x16, REGION_END, 1, CoordinatesWord, regionEnd)                                          \
    X(0x17, LIGHTING, 1, EnableWord, lighting)                                                  \
    X(0x18, LIGHT, 4, EnableWord, light)                                                        \
    X(0x1C, CLIPPING, 1, EnableWord, clipping)                                                  \
    X(0x1D, FACE_CULLING, 1, EnableWord, faceCulling)                                           \
    X(0x1E, TEXTURE_MAPPING, 1, EnableWord, textureMapping)                                     \
    X(0x1F, FOG, 1, EnableWord, fog)                                                            \
    X(0x20, DITHERING, 1, EnableWord, dithering)                                                \
    X(0x21, BLENDING, 1, EnableWord, blending)                                                  \
    X(0x22, ALPHA_TEST_ENABLE, 1, EnableWord, alphaTestEnable)                                  \
    X(0x23, DEPTH_TEST_ENABLE, 1, EnableWord, depthTestEnable)                                  \
    X(0x24, STENCIL_TEST_ENABLE, 1, EnableWord, stencilTestEnable)                              \
    X(0x25, LINE_ANTIALIAS, 1, EnableWord, lineAntialias)                                       \
    X(0x26, PATCH_CULLING, 1, EnableWord, patchCulling)                                         \
    X(0x27, COLOR_TEST, 1, EnableWord, colourTestEnable)                                        \
    X(0x28, LOGIC_OP, 1, EnableWord, logicOperationEnable)                                      \
    X(0x2A, BONE_MATRIX_NUMBER, 1, BoneIndexWord, boneMatrixNumber)                             \
    X(0x2B, BONE_MATRIX_DATA, 1, FloatWord, boneMatrixData)                                     \
    X(0x2C, MORPH_WEIGHT, 8, FloatWord, morphWeight)                                            \
    X(0x36, PATCH_DIVISION, 1, PatchDivisionWord, patchDivision)                                \
    X(0x37, PATCH_PRIMITIVE, 1, PatchPrimitiveWord, patchPrimitive)                             \
    X(0x38, PATCH_FACING, 1, PatchFacingWord, patchFacing)                                      \
    X(0x3A, WORLD_MATRIX_NUMBER, 1, MatrixIndexWord, worldMatrixNumber)                         \
    X(0x3B, WORLD_MATRIX_DATA, 1, FloatWord, worldMatrixData)                                   \
    X(0x3C, VIEW_MATRIX_NUMBER, 1, MatrixIndexWord, viewMatrixNumber)                           \
    X(0x3D, VIEW_MATRIX_DATA, 1, FloatWord, viewMatrixData)                                     \
    X(0x3E, PROJECTION_MATRIX_NUMBER, 1, MatrixIndexWord, projectionMatrixNumber)               \
    X(0x3F, PROJECTION_MATRIX_DATA, 1, FloatWord, projectionMatrixData)                         \
    X(0x40, TEXTURE_MATRIX_NUMBER, 1, MatrixIndexWord, textureMatrixNumber)                     \
    X(0x41, TEXTURE_MATRIX_DATA, 1, FloatWord, textureMatrixData)                               \
    X(0x42, VIEWPORT_X_SCALE, 1, FloatWord, viewportXScale)                                     \
    X(0x43, VIEWPORT_Y_SCALE, 1, FloatWord, viewportYScale)                                     \
    X(0x44, VIEWPORT_Z_SCALE, 1, FloatWord, viewportZScale)                                     \
    X(0x45, VIEWPORT_X_CENTRE, 1, FloatWord, viewportXCentre)                                   \
    X(0x46, VIEWPORT_Y_CENTRE, 1, FloatWord, viewportYCentre)                                   \
    X(0x47, VIEWPORT_Z_CENTRE, 1, FloatWord, viewportZCentre)                                   \
    X(0x48, TEXTURE_SCALE_U, 1, FloatWord, textureScaleU)                                       \
    X(0x49, TEXTURE_SCALE_V, 1, FloatWord, textureScaleV)                                       \
    X(0x4A, TEXTURE_OFFSET_U, 1, FloatWord, textureOffsetU)                                     \
    X(0x4B, TEXTURE_OFFSET_V, 1, FloatWord, textureOffsetV)                                     \
    X(0x4C, OFFSET_X, 1, ScreenOffsetWord, offsetX)                                             \
    X(0x4D, OFFSET_Y, 1, ScreenOffsetWord, offsetY)                                             \
    X(0x50, SHADING, 1, ShadingWord, shading)                                                   \
    X(0x51, NORMAL_REVERSE, 1, EnableWord, normalReverse)                                       \
    X(0x53, MATERIAL_UPDATE, 1, MaterialUpdateWord, materialUpdate)                             \
    X(0x54, MATERIAL_EMISSIVE, 1, ColourWord, materialEmissive)                                 \
    X(0x55, MATERIAL_AMBIENT, 1, ColourWord, materialAmbient)                                   \
    X(0x56, MATERIAL_DIFFUSE, 1, ColourWord, materialDiffuse)                                   \
    X(0x57, MATERIAL_SPECULAR, 1, ColourWord, materialSpecular)                                 \
    X(0x58, MATERIAL_ALPHA, 1, AlphaWord, materialAlpha)                                        \
    X(0x5B, SPECULAR_POWER, 1, FloatWord, specularPower)                                        \
    X(0x5C, AMBIENT_COLOR, 1, ColourWord, ambientColour)                                        \
    X(0x5D, AMBIENT_ALPHA, 1, AlphaWord, ambientAlpha)                                          \
    X(0x5E, LIGHT_MODE, 1, LightModeWord, lightMode)                                            \
    X(0x5F, LIGHT_TYPE, 4, LightTypeWord, lightType)                                            \
    X(0x63, LIGHT_POSITION, 12, FloatWord, lightPosition)                                       \
    X(0x6F, LIGHT_DIRECTION, 12, FloatWord, lightDirection)                                     \
    X(0x7B, LIGHT_ATTENUATION, 12, FloatWord, lightAttenuation)                                 \
    X(0x87, LIGHT_SPOT_EXPONENT, 4, FloatWord, lightSpotExponent)                               \
    X(0x8B, LIGHT_SPOT_CUTOFF, 4, FloatWord, lightSpotCutoff)                                   \
    X(0x8F, LIGHT_COLOR, 12, ColourWord, lightColour)                                           \
    X(0x9B, FRONT_FACE, 1, FrontFaceWord, frontFace)                                            \
    X(0x9C, DRAW_BUFFER, 1, AddressWord, drawBuffer)                                            \
    X(0x9D, DRAW_BUFFER_WIDTH, 1, BufferWidthWord, drawBufferWidth)                             \
    X(0x9E, DEPTH_BUFFER, 1, AddressWord, depthBuffer)                                          \
    X(0x9F, DEPTH_BUFFER_WIDTH, 1, BufferWidthWord, depthBufferWidth)                           \
    X(0xA0, TEXTURE_ADDRESS, 8, AddressWord, textureAddress)                                    \
    X(0xA8, TEXTURE_BUFFER_WIDTH, 8, TextureBufferWidthWord, textureBufferWidth)                \
    X(0xB0, CLUT_ADDRESS, 1, AddressWord, clutAddress)                                          \
    X(0xB1, CLUT_ADDRESS_HIGH, 1, AddressBaseWord, clutAddressHigh)                             \
    X(0xB2, TRANSFER_SOURCE, 1, AddressWord, transferSource)                                    \
    X(0xB3, TRANSFER_SOURCE_WIDTH, 1, BufferWidthWord, transferSourceWidth)                     \
    X(0xB4, TRANSFER_DESTINATION, 1, AddressWord, transferDestination)                          \
    X(0xB5, TRANSFER_DESTINATION_WIDTH, 1, BufferWidthWord, transferDestinationWidth)           \
    X(0xB8, TEXTURE_SIZE, 8, TextureSizeWord, textureSize)                                      \
    X(0xC0, TEXTURE_MAP_MODE, 1, TextureMapWord, textureMapMode)                                \
    X(0xC1, TEXTURE_SHADE_LIGHTS, 1, ShadeLightsWord, textureShadeLights)                       \
    X(0xC2, TEXTURE_MODE, 1, TextureModeWord, textureMode)                                      \
    X(0xC3, TEXTURE_FORMAT, 1, TextureFormatWord, textureFormat)                                \
    X(0xC4, CLUT_LOAD, 1, ClutLoadWord, clutLoad)                                               \
    X(0xC5, CLUT_FORMAT, 1, ClutFormatWord, clutFormat)                                         \
    X(0xC6, TEXTURE_FILTER, 1, TextureFilterWord, textureFilter)                                \
    X(0xC7, TEXTURE_WRAP, 1, TextureWrapWord, textureWrap)                                      \
    X(0xC8, TEXTURE_LEVEL, 1, TextureLevelWord, textureLevel)                                   \
    X(0xC9, TEXTURE_FUNCTION, 1, TextureFunctionWord, textureFunction)                          \
    X(0xCA, TEXTURE_ENV_COLOR, 1, ColourWord, textureEnvColour)                                 \
    X(0xCB, TEXTURE_FLUSH, 1, EmptyWord, textureFlush)                                          \
    X(0xCC, TEXTURE_SYNC, 1, EmptyWord, textureSync)                                            \
    X(0xCD, FOG_END, 1, FloatWord, fogEnd)                                                      \
    X(0xCE, FOG_SLOPE, 1, FloatWord, fogSlope)                                                  \
    X(0xCF, FOG_COLOR, 1, ColourWord, fogColour)                                                \
    X(0xD0, TEXTURE_LOD_SLOPE, 1, FloatWord, textureLodSlope)                                   \
    X(0xD2, DRAW_BUFFER_FORMAT, 1, DrawFormatWord, drawBufferFormat)                            \
    X(0xD3, CLEAR_MODE, 1, ClearModeWord, clearMode)                                            \
    X(0xD4, SCISSOR_START, 1, CoordinatesWord, scissorStart)                                    \
    X(0xD5, SCISSOR_END, 1, CoordinatesWord, scissorEnd)                                        \
    X(0xD6, DEPTH_MINIMUM, 1, DepthBoundWord, depthMinimum)                                     \
    X(0xD7, DEPTH_MAXIMUM, 1, DepthBoundWord, depthMaximum)                                     \
    X(0xD8, COLOR_TEST_FUNCTION, 1, ColourTestWord, colourTest)                                 \
    X(0xD9, COLOR_TEST_REFERENCE, 1, ColourWord, colourTestReference)                           \
    X(0xDA, COLOR_TEST_MASK, 1, ColourWord, colourTestMask)                                     \
    X(0xDB, ALPHA_TEST, 1, AlphaTestWord, alphaTest)                                            \
    X(0xDC, STENCIL_TEST, 1, StencilTestWord, stencilTest)                                      \
    X(0xDD, STENCIL_OPERATION, 1, StencilOperationWord, stencilOperation)                       \
    X(0xDE, DEPTH_TEST, 1, DepthTestWord, depthTest)                                            \
    X(0xDF, BLEND, 1, BlendWord, blend)                                                         \
    X(0xE0, BLEND_FIXED_A, 1, ColourWord, blendFixedA)                                          \
    X(0xE1, BLEND_FIXED_B, 1, ColourWord, blendFixedB)                                          \
    X(0xE2, DITHER_ROW, 4, DitherRowWord, ditherRow)                                            \
    X(0xE6, LOGIC_OPERATION, 1, LogicOperationWord, logicOperation)                             \
    X(0xE7, DEPTH_WRITE_MASK, 1, DepthWriteMaskWord, depthWriteMask)                            \
    X(0xE8, COLOR_WRITE_MASK, 1, ColourWord, colourWriteMask)                                   \
    X(0xE9, ALPHA_WRITE_MASK, 1, AlphaWord, alphaWriteMask)                                     \
    X(0xEA, TRANSFER_START, 1, TransferStartWord, transferStart)                                \
    X(0xEB, TRANSFER_SOURCE_POSITION, 1, CoordinatesWord, transferSourcePosition)               \
    X(0xEC, TRANSFER_DESTINATION_POSITION, 1, CoordinatesWord, transferDestinationPosition)     \
    X(0xEE, TRANSFER_SIZE, 1, SizeWord, transferSize)                                           \
    X(0xF0, RESERVED, 10, ValueWord, reserved)

// ---- the typed views ----

#define MIRL_FIELD_VIEW(Type, name, shift, bits, style)                                                    \
    constexpr Type name() const { return decodeField<Type, FieldStyle::style>((word >> (shift)) & fieldMask(bits), bits); } \
    constexpr auto name(Type value) const {                                                                \
        auto copy = *this;                                                                                 \
        constexpr uint32_t mask = fieldMask(bits) << (shift);                                              \
        copy.word = (copy.word & ~mask) | ((encodeField<FieldStyle::style>(value) << (shift)) & mask);     \
        return copy;                                                                                       \
    }
// Makes one braced FieldInfo for a field row, with #name turning the accessor name into a string.
// The trailing comma lets a word's adjacent F entries expand into consecutive array elements.
#define MIRL_FIELD_INFO(Type, name, shift, bits, style) FieldInfo{#name, shift, bits, FieldStyle::style},
// Each W row becomes a struct holding only the raw 24-bit argument, which starts at 0, so a fresh
// view reads every field as raw 0 and a Count field as 1. The rows' F entries are written one
// after another without commas, so they expand straight into member functions, and EmptyWord gets
// none.
#define MIRL_DECLARE_WORD(Word, ...)                                                                       \
    struct Word {                                                                                          \
        uint32_t word = 0;                                                                                 \
        __VA_ARGS__                                                                                        \
    };
// Expands every row with MIRL_FIELD_VIEW as F, so each field gets a getter, (word >> shift) &
// mask, and a setter that returns a changed copy and leaves *this alone. Because of that, setters
// chain: BlendWord{}.source(a).destination(b). The destination setter, for example, uses mask 0xF0
// and keeps the other bits of the word.
MIRL_ENGINE_WORDS(MIRL_DECLARE_WORD, MIRL_FIELD_VIEW)
#undef MIRL_DECLARE_WORD

// ---- opcodes ----

enum class Command : uint32_t {
// Each row names only its first register: LIGHT is 0x18, and the other three lights, 0x19-0x1B,
// are reached through opcode(Command::LIGHT, index).
#define MIRL_OPCODE(opcode, NAME, count, Word, accessor) NAME = opcode,
    MIRL_ENGINE_COMMANDS(MIRL_OPCODE)
#undef MIRL_OPCODE
};

// The index is added unchecked, so the caller keeps it below the row's COUNT; LIGHT with index 4
// gives 0x1C, which is CLIPPING's opcode.
constexpr uint32_t opcode(Command command, uint32_t index = 0) { return static_cast<uint32_t>(command) + index; }
// The argument is masked before the OR, so commandWord(0xDF, 0x1234567) gives 0xDF234567. The
// opcode is not masked, and in uint32_t arithmetic an opcodeNumber of 256 or more loses its high
// bits in the shift.
constexpr uint32_t commandWord(uint32_t opcodeNumber, uint32_t argument) {
    return opcodeNumber << 24 | (argument & ARGUMENT_MASK);
}
// Always register 0 of the row; rows with several registers use the opcode-number overload or the
// index of the templated one below.
constexpr uint32_t commandWord(Command command, uint32_t argument) { return commandWord(opcode(command), argument); }
// Met by every generated view through its public `word` member. A plain uint32_t has no such
// member, so integer arguments go only to the overload above and the calls stay unambiguous.
template <class Word>
concept RegisterWord = requires(Word view) { { view.word } -> std::convertible_to<uint32_t>; };

// Takes a view of any word type for any command, unlike the RegisterOf overload below, which ties
// the type to the row; only the view's raw bits are used, through the masking overload.
template <RegisterWord Word>
constexpr uint32_t commandWord(Command command, Word word) {
    return commandWord(opcode(command), word.word);
}

// ---- what each opcode's register holds ----

// The word type and the number of consecutive registers of a row.
template <Command>
struct RegisterOf;
// One specialisation per row, exposing the word type and COUNT. The primary template is left
// undefined, so a Command cast from a number that is not in the list fails to compile wherever
// RegisterOf is used.
#define MIRL_REGISTER_OF(opcode, NAME, count, Word, accessor) \
    template <>                                              \
    struct RegisterOf<Command::NAME> {                       \
        using Type = Word;                                   \
        static constexpr uint32_t COUNT = count;             \
    };
// Expands the table once, so adding a row to MIRL_ENGINE_COMMANDS gives it a RegisterOf
// specialisation with no further step.
MIRL_ENGINE_COMMANDS(MIRL_REGISTER_OF)
#undef MIRL_REGISTER_OF

// The word of register `index` of a row, from the row's own word type:
// `commandWord<Command::BLEND>(BlendWord{}.source(...))`. Another word type
// does not compile.
template <Command C>
constexpr uint32_t commandWord(typename RegisterOf<C>::Type word, uint32_t index = 0) {
    // The parameter type is the row's own struct, and the generated structs do not convert into
    // one another, so a mismatched view is a compile error. For example,
    // commandWord<Command::LIGHT>(EnableWord{}.enable(true), 2) gives opcode 0x1A with argument 1,
    // 0x1A000001.
    return commandWord(opcode(C, index), word.word);
}

// ---- console addresses in command words ----

// Writing: the address-base word that carries address bits 24-27, the 24
// low bits an address word carries, and the companion word of a buffer
// pointer (address bits 24-31 over the width).
constexpr AddressBaseWord addressBase(uint32_t address) { return AddressBaseWord{}.highBits(address >> 24); }
// The two writers split one address: for 0x08804000, addressBase stores highBits 0x8 (argument
// 0x080000, since that field sits at shift 16) and lowAddress stores 0x804000. addressBase's 4-bit
// field drops bits 28-31, and the setter's mask does the dropping.
constexpr AddressWord lowAddress(uint32_t address) { return AddressWord{}.address(address & ARGUMENT_MASK); }
// The 8-bit highBits field keeps all of address bits 24-31, and width has 16 bits. For example,
// address 0x04088000 with width 512 gives the argument 0x040200; the address's low 24 bits go in a
// separate pointer word through lowAddress.
constexpr BufferWidthWord bufferWidth(uint32_t address, uint32_t width) {
    return BufferWidthWord{}.width(width).highBits(address >> 24);
}
// Narrower than bufferWidth: width is cut to 11 bits (up to 2047) and highBits to 4, so address
// bits 28-31 are dropped. For example, 0x04000000 with width 256 gives the argument 0x040100.
constexpr TextureBufferWidthWord textureBufferWidth(uint32_t address, uint32_t width) {
    return TextureBufferWidthWord{}.width(width).highBits(address >> 24);
}

// Reading: address bits 24-27 from an address-base style word, as an address.
constexpr uint32_t highAddress(AddressBaseWord word) { return word.highBits() << 24; }
// Both overloads read a 4-bit field, so the result is always a multiple of 0x01000000 no greater
// than 0x0F000000, ready to OR with a 24-bit low part.
constexpr uint32_t highAddress(TextureBufferWidthWord word) { return word.highBits() << 24; }
// Buffer pointers: bits 0-23 in the pointer word, bits 24-31 in the width word.
constexpr uint32_t bufferAddress(AddressWord pointer, BufferWidthWord width) {
    // The inverse of bufferWidth plus lowAddress: a width word with highBits 0x04 and a pointer
    // holding 0x088000 give back 0x04088000, with all 32 bits restored.
    return width.highBits() << 24 | pointer.address();
}
constexpr uint32_t textureAddress(AddressWord pointer, TextureBufferWidthWord width) {
    // Only 28 bits come back, because the texture width word keeps 4 high bits; an address written
    // through textureBufferWidth returns with bits 28-31 cleared.
    return highAddress(width) | pointer.address();
}
// Where a jump or call goes: bits 24-27 from the address base, the rest
// from its argument, the low two bits ignored.
constexpr uint32_t jumpTarget(AddressBaseWord base, AddressWord target) {
    // Clearing the low two bits aligns the target down to a 4-byte word. Base highBits 0x8 with
    // target 0x123457 gives 0x08123457, which becomes 0x08123454.
    return (highAddress(base) | target.address()) & ~3u;
}

}  // namespace mirl::words
