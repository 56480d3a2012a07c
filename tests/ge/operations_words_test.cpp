// The engine state operations of ge.h, word by word, as the engine's own
// decoder reads them: each call's words are printed field by field from the
// shared command-word table, so a field in the wrong place or register
// shows as the wrong text.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/registers.h"
#include "ge_fixture.h"

namespace {

using mirl::emu::engine::describeCommand;
using Lines = std::vector<std::string>;

// Every linesOf call begins its deferred list in this one buffer.
alignas(16) uint32_t listBuffer[1024];

// The decoded words an operation appends to a deferred list.
template <class Operation>
Lines linesOf(Operation operation) {
    // Each operation starts from the state freshGeLayer leaves, so words that hang on earlier
    // calls, such as the texture function re-sent by the doubling state, come only from the case's
    // own calls.
    mirl::test::freshGeLayer();
    geCallbacks.firstOpenDone = 1;
    geListBegin(GE_LIST_DEFERRED, listBuffer);
    // The cursor is read after geListBegin, so whatever opening the list writes is left out of the
    // lines.
    const uint32_t *from = geCurrentList->listCursor;
    operation();
    Lines lines;
    // Only the words between the saved cursor and the current one are decoded, each through
    // describeCommand into its register name and fields.
    for (const uint32_t *word = from; word < geCurrentList->listCursor; ++word) lines.push_back(describeCommand(*word));
    // The list is ended only after its words are read.
    geListEnd();
    return lines;
}

// A matrix whose values are their own places, 1 to 16, row by row.
const float COUNTING[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The 4 x 3 registers take columns 0-2 of each row.
Lines affine(const std::string &number, const std::string &data, const std::string &index = "0") {
    // The number word carries the start index; bone matrices use it to pick the bone, so bone 7
    // starts at 7 × 12 = 84.
    Lines lines = {number + "  index=" + index};
    // Of COUNTING's row-major values, 4, 8, 12 and 16 are each row's fourth column, which these
    // registers don't take.
    for (int value : {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}) lines.push_back(data + "  value=" + std::to_string(value));
    return lines;
}

// Splits into the high bits 0x9 and the low 24 bits 0x123450, so each address-bearing case shows
// both halves in words of their own.
const void *const AT_09123450 = reinterpret_cast<const void *>(0x09123450);

struct Case {
    const char *what;
    // Captureless lambdas convert to this plain function pointer; checks that need local data,
    // like those in the float test below, call linesOf directly.
    void (*operation)();
    Lines lines;
};

TEST(GeOperations, WordsOfEachOperationAsTheEngineReadsThem) {
    // Unlike the 4 x 3 loads, the projection sends every one of COUNTING's sixteen values.
    Lines projection = {"PROJECTION_MATRIX_NUMBER  index=0"};
    for (int value = 1; value <= 16; ++value) projection.push_back("PROJECTION_MATRIX_DATA  value=" + std::to_string(value));
    // Light n's three position and direction words are numbered 3n to 3n + 2, so light 1 gives
    // POSITION3-5 and light 3 DIRECTION9-11; the fog slope is 1 / (far - near), 1 / (13 - 5) =
    // 0.125; level biases are in sixteenths, 1.5 × 16 = 24, held to -128..127 with NaN as 0;
    // colour words keep only the low 24 bits, the ambient and write-mask alphas going to words of
    // their own; a zero vertex type sends no VERTEX_TYPE word.
    const Case cases[] = {
        // Render states.
        {"disable a state", [] { geDisableState(GE_STATE_LIGHT2), geDisableState(GE_STATE_STENCIL_TEST); },
         {"LIGHT2  enable=0", "STENCIL_TEST_ENABLE  enable=0"}},
        {"disable the scissor: the whole drawing space", [] { geDisableState(GE_STATE_SCISSOR_TEST); },
         {"SCISSOR_START  x=0 y=0", "SCISSOR_END  x=1023 y=1023"}},
        {"disable doubling: the texture function without it",
         [] { geSetTextureFunction(GE_TEXTURE_DECAL, GE_TEXTURE_RGBA), geEnableState(GE_STATE_FRAGMENT_2X),
              geDisableState(GE_STATE_FRAGMENT_2X); },
         {"TEXTURE_FUNCTION  function=1 alpha=1 doubling=0", "TEXTURE_FUNCTION  function=1 alpha=1 doubling=1",
          "TEXTURE_FUNCTION  function=1 alpha=1 doubling=0"}},
        {"disable a state out of range", [] { geDisableState(GE_STATE_COUNT), geDisableState(-1); }, {}},
        {"front face, by what it keeps on the screen",
         [] { geSetFrontFace(GE_FRONT_FACE_SCREEN_CLOCKWISE), geSetFrontFace(GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE); },
         {"FRONT_FACE  keepsScreenClockwise=1", "FRONT_FACE  keepsScreenClockwise=0"}},
        // Matrices.
        {"world matrix", [] { geLoadWorldMatrix(COUNTING); }, affine("WORLD_MATRIX_NUMBER", "WORLD_MATRIX_DATA")},
        {"view matrix", [] { geLoadViewMatrix(COUNTING); }, affine("VIEW_MATRIX_NUMBER", "VIEW_MATRIX_DATA")},
        {"projection matrix: all sixteen", [] { geLoadProjectionMatrix(COUNTING); }, projection},
        {"texture matrix", [] { geLoadTextureMatrix(COUNTING); }, affine("TEXTURE_MATRIX_NUMBER", "TEXTURE_MATRIX_DATA")},
        {"bone 7", [] { geLoadBoneMatrix(7, COUNTING); }, affine("BONE_MATRIX_NUMBER", "BONE_MATRIX_DATA", "84")},
        {"bones out of range", [] { geLoadBoneMatrix(8, COUNTING), geLoadBoneMatrix(-1, COUNTING); }, {}},
        {"no matrix",
         [] { geLoadWorldMatrix(nullptr), geLoadViewMatrix(nullptr), geLoadProjectionMatrix(nullptr),
              geLoadTextureMatrix(nullptr), geLoadBoneMatrix(0, nullptr); },
         {}},
        {"morph weight", [] { geSetMorphWeight(7, 0.25f), geSetMorphWeight(8, 1); }, {"MORPH_WEIGHT7  value=0.25"}},
        // Lights.
        {"light type", [] { geSetLightType(3, GE_LIGHT_SPOT, GE_LIGHT_DIFFUSE_AND_SPECULAR); },
         {"LIGHT_TYPE3  kind=1 type=2"}},
        {"light position", [] { geSetLightPosition(1, 1.5f, -2, 0.5f); },
         {"LIGHT_POSITION3  value=1.5", "LIGHT_POSITION4  value=-2", "LIGHT_POSITION5  value=0.5"}},
        {"light direction", [] { geSetLightDirection(3, 0, -1, 0); },
         {"LIGHT_DIRECTION9  value=0", "LIGHT_DIRECTION10  value=-1", "LIGHT_DIRECTION11  value=0"}},
        {"light attenuation", [] { geSetLightAttenuation(0, 1, 0.5f, 0.25f); },
         {"LIGHT_ATTENUATION0  value=1", "LIGHT_ATTENUATION1  value=0.5", "LIGHT_ATTENUATION2  value=0.25"}},
        {"spot exponent and cut-off", [] { geSetLightSpot(2, 8, 0.5f); },
         {"LIGHT_SPOT_EXPONENT2  value=8", "LIGHT_SPOT_CUTOFF2  value=0.5"}},
        {"light colours, alpha dropped", [] { geSetLightColors(1, 0xFF102030, 0x80405060, 0x708090); },
         {"LIGHT_COLOR3  colour=0x102030", "LIGHT_COLOR4  colour=0x405060", "LIGHT_COLOR5  colour=0x708090"}},
        {"lights out of range",
         [] { geSetLightType(4, 0, 0), geSetLightPosition(-1, 0, 0, 0), geSetLightDirection(4, 0, 0, 0),
              geSetLightAttenuation(4, 0, 0, 0), geSetLightSpot(4, 0, 0), geSetLightColors(4, 0, 0, 0); },
         {}},
        {"light mode", [] { geSetLightMode(GE_LIGHT_MODE_SEPARATE_SPECULAR), geSetLightMode(GE_LIGHT_MODE_SINGLE_COLOR); },
         {"LIGHT_MODE  separateSpecular=1", "LIGHT_MODE  separateSpecular=0"}},
        {"global ambient", [] { geSetAmbientColor(0x80383838); },
         {"AMBIENT_COLOR  colour=0x383838", "AMBIENT_ALPHA  alpha=0x80"}},
        {"material colours",
         [] { geSetMaterialEmissive(0xFF010203), geSetMaterialDiffuse(0xFFFFFFFF), geSetMaterialSpecular(0x00A0B0C0); },
         {"MATERIAL_EMISSIVE  colour=0x010203", "MATERIAL_DIFFUSE  colour=0xFFFFFF", "MATERIAL_SPECULAR  colour=0xA0B0C0"}},
        // Fog.
        {"fog from 5 to 13", [] { geSetFog(5, 13, 0xFF806040); },
         {"FOG_END  value=13", "FOG_SLOPE  value=0.125", "FOG_COLOR  colour=0x806040"}},
        {"fog with near at far: a hard edge (the largest float, cut to 24 bits)", [] { geSetFog(10, 10, 0); },
         {"FOG_END  value=10", "FOG_SLOPE  value=3.40277e+38", "FOG_COLOR  colour=0x000000"}},
        // Textures.
        {"wrap", [] { geSetTextureWrap(GE_TEXTURE_CLAMP, GE_TEXTURE_REPEAT), geSetTextureWrap(GE_TEXTURE_REPEAT, GE_TEXTURE_CLAMP); },
         {"TEXTURE_WRAP  clampU=1 clampV=0", "TEXTURE_WRAP  clampU=0 clampV=1"}},
        {"offset", [] { geSetTextureOffset(0.5f, -0.25f); }, {"TEXTURE_OFFSET_U  value=0.5", "TEXTURE_OFFSET_V  value=-0.25"}},
        {"level mode and bias in sixteenths",
         [] { geSetTextureLevelMode(GE_TEXTURE_LEVEL_CONSTANT, 1.5f), geSetTextureLevelMode(GE_TEXTURE_LEVEL_SLOPE, -0.25f); },
         {"TEXTURE_LEVEL  mode=1 bias=24", "TEXTURE_LEVEL  mode=2 bias=-4"}},
        {"level bias held to what the field keeps",
         [] { geSetTextureLevelMode(GE_TEXTURE_LEVEL_AUTO, 100), geSetTextureLevelMode(GE_TEXTURE_LEVEL_AUTO, -100),
              geSetTextureLevelMode(GE_TEXTURE_LEVEL_AUTO, NAN); },
         {"TEXTURE_LEVEL  mode=0 bias=127", "TEXTURE_LEVEL  mode=0 bias=-128", "TEXTURE_LEVEL  mode=0 bias=0"}},
        {"level slope", [] { geSetTextureSlope(0.5f); }, {"TEXTURE_LOD_SLOPE  value=0.5"}},
        {"palette load", [] { geLoadClut(32, AT_09123450); },
         {"CLUT_ADDRESS_HIGH  highBits=0x9", "CLUT_ADDRESS  address=0x123450", "CLUT_LOAD  blocks=32"}},
        {"palette mode", [] { geSetClutMode(GE_PIXEL_8888, 4, 0xFF, 17); },
         {"CLUT_FORMAT  format=3 shift=4 mask=0xFF start=17"}},
        {"texture mapping", [] { geSetTextureMapping(GE_TEXTURE_MAP_MATRIX, GE_TEXTURE_FROM_UNIT_NORMAL); },
         {"TEXTURE_MAP_MODE  mode=1 projection=2"}},
        {"environment lights", [] { geSetTextureShadeLights(2, 3); }, {"TEXTURE_SHADE_LIGHTS  u=2 v=3"}},
        {"environment colour", [] { geSetTextureEnvColor(0xFF00FF80); }, {"TEXTURE_ENV_COLOR  colour=0x00FF80"}},
        {"texture sync", [] { geSyncTexture(); }, {"TEXTURE_SYNC"}},
        // Fragments.
        {"stencil test", [] { geSetStencilTest(GE_TEST_NOT_EQUAL, 0x80, 0xF0); },
         {"STENCIL_TEST  function=3 reference=0x80 mask=0xF0"}},
        {"stencil operations", [] { geSetStencilOperations(GE_STENCIL_KEEP, GE_STENCIL_ZERO, GE_STENCIL_INCREMENT); },
         {"STENCIL_OPERATION  fail=0 depthFail=1 depthPass=4"}},
        {"logic operation", [] { geSetLogicOperation(GE_LOGIC_XOR); }, {"LOGIC_OPERATION  operation=6"}},
        {"colour test", [] { geSetColorTest(GE_TEST_NOT_EQUAL, 0xFF00FF00, 0x12FFFFFF); },
         {"COLOR_TEST_FUNCTION  function=3", "COLOR_TEST_REFERENCE  colour=0x00FF00", "COLOR_TEST_MASK  colour=0xFFFFFF"}},
        {"write masks", [] { geSetWriteMask(0xF0000FFF); },
         {"COLOR_WRITE_MASK  colour=0x000FFF", "ALPHA_WRITE_MASK  alpha=0xF0"}},
        {"fixed blend colours", [] { geSetBlendColors(0xFF102030, 0x405060); },
         {"BLEND_FIXED_A  colour=0x102030", "BLEND_FIXED_B  colour=0x405060"}},
        {"depth write mask", [] { geSetDepthMask(1), geSetDepthMask(0); },
         {"DEPTH_WRITE_MASK  masked=1", "DEPTH_WRITE_MASK  masked=0"}},
        {"depth bounds", [] { geSetDepthBounds(100, 60000); }, {"DEPTH_MINIMUM  depth=100", "DEPTH_MAXIMUM  depth=60000"}},
        // Surfaces and conditional drawing.
        {"patch primitive", [] { geSetPatchPrimitive(GE_PATCH_LINES); }, {"PATCH_PRIMITIVE  primitive=1"}},
        {"Bezier surface",
         [] { geDrawBezier(GE_VERTEX_POSITION_32BITF, 7, 4, nullptr, AT_09123450); },
         {"VERTEX_TYPE  texcoord=0 colour=0 normal=0 position=3 weight=0 index=0 weightCount=1 morphCount=1 through=0",
          "ADDRESS_BASE  highBits=0x9", "VERTEX_ADDRESS  address=0x123450", "BEZIER  uCount=7 vCount=4"}},
        {"spline surface, keeping the vertex type, with indices",
         [] { geDrawSpline(0, 5, 4, GE_SPLINE_OPEN_START, GE_SPLINE_OPEN, reinterpret_cast<const void *>(0x08A00000),
                           AT_09123450); },
         {"ADDRESS_BASE  highBits=0x8", "INDEX_ADDRESS  address=0xA00000", "ADDRESS_BASE  highBits=0x9",
          "VERTEX_ADDRESS  address=0x123450", "SPLINE  uCount=5 vCount=4 uEdges=1 vEdges=3"}},
        {"bounding box and conditional jump",
         [] { geBoundingBox(0, 8, AT_09123450), geConditionalJump(reinterpret_cast<const void *>(0x08A01000)); },
         {"ADDRESS_BASE  highBits=0x9", "VERTEX_ADDRESS  address=0x123450", "BOUNDING_BOX  count=8",
          "ADDRESS_BASE  highBits=0x8", "CONDITIONAL_JUMP  address=0xA01000"}},
    };
    // Comparing whole line lists makes an extra, missing or reordered word fail, so out-of-range
    // calls must append nothing; `what` names the case that failed.
    for (const Case &c : cases) EXPECT_EQ(linesOf(c.operation), c.lines) << c.what;
}

// Floats keep their top 24 bits: the low 8 mantissa bits are dropped, not
// rounded, in every float register an operation writes.
TEST(GeOperations, FloatsLoseTheirLowMantissaBits) {
    const float justBelowTwo = std::nextafter(2.0f, 0.0f);  // all mantissa bits set: kept, 2 - 2^-15; rounded, it would be 2
    float matrix[16] = {};
    matrix[0] = justBelowTwo;
    // Only matrix[0] is nonzero, and it lands in world[1], the first data word after the number
    // word; the thirteen lines are that number word and twelve data words.
    Lines world = linesOf([&] { geLoadWorldMatrix(matrix); });
    ASSERT_EQ(world.size(), 13u);
    EXPECT_EQ(world[1], "WORLD_MATRIX_DATA  value=1.99997");
    // The same cut shows in a float register outside the matrices.
    EXPECT_EQ(linesOf([] { geSetLightSpot(0, std::nextafter(2.0f, 0.0f), 0); })[0],
              "LIGHT_SPOT_EXPONENT0  value=1.99997");
}

}  // namespace
