// Transform-mode state: the matrices, morph weights, the four lights, the
// global ambient, the material's colours and fog. Each operation appends its
// words to the current list.
#include <mirl/ge.h>

#include <cfloat>

#include "ge/words.h"

namespace {

using namespace mirl::ge;

// The engine keeps world, view, texture and bone matrices as 4 x 3; a
// matrix of the layer is 4 x 4, row by row.
constexpr int MATRIX_ROWS = 4;
constexpr int AFFINE_COLUMNS = 3;
constexpr int MATRIX_COLUMNS = 4;
constexpr uint32_t AFFINE_VALUES = MATRIX_ROWS * AFFINE_COLUMNS;
constexpr uint32_t BONE_COUNT = 8;  // 8 x 12 values in the bone registers
constexpr uint32_t LIGHT_COUNT = RegisterOf<Command::LIGHT>::COUNT;
constexpr uint32_t AXES = 3;  // x, y, z registers per light vector (and three colours)

// The number word, then the values: the first three columns of each row.
template <Command Number, Command Data>
void loadAffine(const float *matrix, typename RegisterOf<Number>::Type number = {}) {
    if (!matrix) return;
    emit<Number>(number);
    for (int row = 0; row < MATRIX_ROWS; ++row)
        for (int column = 0; column < AFFINE_COLUMNS; ++column) emitFloat<Data>(matrix[row * MATRIX_COLUMNS + column]);
}

bool validLight(int light) { return light >= 0 && static_cast<uint32_t>(light) < LIGHT_COUNT; }

// Three consecutive float registers of a light (position, direction, attenuation).
template <Command Row>
void emitLightVector(int light, float x, float y, float z) {
    const uint32_t first = AXES * static_cast<uint32_t>(light);
    emitFloat<Row>(x, first);
    emitFloat<Row>(y, first + 1);
    emitFloat<Row>(z, first + 2);
}

}  // namespace

// ---- matrices ----

extern "C" void geLoadWorldMatrix(const float *matrix) {
    loadAffine<Command::WORLD_MATRIX_NUMBER, Command::WORLD_MATRIX_DATA>(matrix);
}

extern "C" void geLoadViewMatrix(const float *matrix) {
    loadAffine<Command::VIEW_MATRIX_NUMBER, Command::VIEW_MATRIX_DATA>(matrix);
}

extern "C" void geLoadTextureMatrix(const float *matrix) {
    loadAffine<Command::TEXTURE_MATRIX_NUMBER, Command::TEXTURE_MATRIX_DATA>(matrix);
}

extern "C" void geLoadProjectionMatrix(const float *matrix) {
    if (!matrix) return;
    emit<Command::PROJECTION_MATRIX_NUMBER>(MatrixIndexWord{}.index(0));
    for (int i = 0; i < MATRIX_ROWS * MATRIX_COLUMNS; ++i) emitFloat<Command::PROJECTION_MATRIX_DATA>(matrix[i]);
}

extern "C" void geLoadBoneMatrix(int bone, const float *matrix) {
    if (bone < 0 || static_cast<uint32_t>(bone) >= BONE_COUNT) return;
    loadAffine<Command::BONE_MATRIX_NUMBER, Command::BONE_MATRIX_DATA>(
        matrix, BoneIndexWord{}.index(AFFINE_VALUES * static_cast<uint32_t>(bone)));
}

extern "C" void geSetMorphWeight(int index, float weight) {
    if (index < 0 || static_cast<uint32_t>(index) >= RegisterOf<Command::MORPH_WEIGHT>::COUNT) return;
    emitFloat<Command::MORPH_WEIGHT>(weight, static_cast<uint32_t>(index));
}

// ---- lights ----

extern "C" void geSetLightType(int light, int type, int components) {
    if (!validLight(light)) return;
    emit<Command::LIGHT_TYPE>(
        LightTypeWord{}.kind(static_cast<LightKind>(components)).type(static_cast<LightType>(type)),
        static_cast<uint32_t>(light));
}

extern "C" void geSetLightPosition(int light, float x, float y, float z) {
    if (validLight(light)) emitLightVector<Command::LIGHT_POSITION>(light, x, y, z);
}

extern "C" void geSetLightDirection(int light, float x, float y, float z) {
    if (validLight(light)) emitLightVector<Command::LIGHT_DIRECTION>(light, x, y, z);
}

extern "C" void geSetLightAttenuation(int light, float constant, float linear, float quadratic) {
    if (validLight(light)) emitLightVector<Command::LIGHT_ATTENUATION>(light, constant, linear, quadratic);
}

extern "C" void geSetLightSpot(int light, float exponent, float cutoff) {
    if (!validLight(light)) return;
    emitFloat<Command::LIGHT_SPOT_EXPONENT>(exponent, static_cast<uint32_t>(light));
    emitFloat<Command::LIGHT_SPOT_CUTOFF>(cutoff, static_cast<uint32_t>(light));
}

extern "C" void geSetLightColors(int light, uint32_t ambient, uint32_t diffuse, uint32_t specular) {
    if (!validLight(light)) return;
    const uint32_t first = AXES * static_cast<uint32_t>(light);
    emit<Command::LIGHT_COLOR>(ColourWord{}.colour(ambient), first);
    emit<Command::LIGHT_COLOR>(ColourWord{}.colour(diffuse), first + 1);
    emit<Command::LIGHT_COLOR>(ColourWord{}.colour(specular), first + 2);
}

extern "C" void geSetLightMode(int mode) {
    emit<Command::LIGHT_MODE>(LightModeWord{}.separateSpecular(mode == GE_LIGHT_MODE_SEPARATE_SPECULAR));
}

extern "C" void geSetAmbientColor(uint32_t color) {
    emit<Command::AMBIENT_COLOR>(ColourWord{}.colour(color));
    emit<Command::AMBIENT_ALPHA>(AlphaWord{}.alpha(color >> 24));
}

// ---- the material ----

extern "C" void geSetMaterialEmissive(uint32_t color) { emit<Command::MATERIAL_EMISSIVE>(ColourWord{}.colour(color)); }

extern "C" void geSetMaterialDiffuse(uint32_t color) { emit<Command::MATERIAL_DIFFUSE>(ColourWord{}.colour(color)); }

extern "C" void geSetMaterialSpecular(uint32_t color) { emit<Command::MATERIAL_SPECULAR>(ColourWord{}.colour(color)); }

// ---- fog ----

extern "C" void geSetFog(float near, float far, uint32_t color) {
    // The engine's fog factor is (view z + end) x slope, 1 clear and 0 all fog;
    // view z is negative in front of the camera.
    float distance = far - near;
    emitFloat<Command::FOG_END>(far);
    emitFloat<Command::FOG_SLOPE>(distance != 0 ? 1 / distance : FLT_MAX);
    emit<Command::FOG_COLOR>(ColourWord{}.colour(color));
}
