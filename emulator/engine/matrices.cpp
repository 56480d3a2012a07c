#include "engine/matrices.h"

#include <span>

namespace mirl::emu::engine {
namespace {

enum Kind : size_t { BONES, WORLD, VIEW, PROJECTION, TEXTURE_GENERATION };

}  // namespace

bool MatrixLoader::execute(Command command, uint32_t argument) {
    Kind kind;
    bool number = false;
    switch (command) {
    case Command::BONE_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::BONE_MATRIX_DATA: kind = BONES; break;
    case Command::WORLD_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::WORLD_MATRIX_DATA: kind = WORLD; break;
    case Command::VIEW_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::VIEW_MATRIX_DATA: kind = VIEW; break;
    case Command::PROJECTION_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::PROJECTION_MATRIX_DATA: kind = PROJECTION; break;
    case Command::TEXTURE_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::TEXTURE_MATRIX_DATA: kind = TEXTURE_GENERATION; break;
    default: return false;
    }
    if (number) {
        index_[kind] = kind == BONES ? BoneIndexWord{argument}.index() : MatrixIndexWord{argument}.index();
        return true;
    }
    uint32_t at = index_[kind]++;
    float value = FloatWord{argument}.value();
    auto store = [&](std::span<float> values) {
        if (at < values.size()) values[at] = value;
    };
    switch (kind) {
    case BONES:
        if (at < BONE_COUNT * 12) matrices_.bones[at / 12].m[at % 12] = value;
        break;
    case WORLD: store(matrices_.world.m); break;
    case VIEW: store(matrices_.view.m); break;
    case PROJECTION: store(matrices_.projection.m); break;
    case TEXTURE_GENERATION: store(matrices_.textureGeneration.m); break;
    }
    return true;
}

}  // namespace mirl::emu::engine
