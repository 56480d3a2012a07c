#include "engine/matrices.h"

#include <span>

namespace mirl::emu::engine {
namespace {

// Number and data opcodes of each matrix kind, and the width of its index.
struct MatrixCommands {
    uint32_t number, data, indexMask;
};
constexpr MatrixCommands BONES{0x2A, 0x2B, 0x7F};
constexpr MatrixCommands WORLD{0x3A, 0x3B, 0xF};
constexpr MatrixCommands VIEW{0x3C, 0x3D, 0xF};
constexpr MatrixCommands PROJECTION{0x3E, 0x3F, 0xF};
constexpr MatrixCommands TEXTURE_GENERATION{0x40, 0x41, 0xF};
constexpr MatrixCommands KINDS[] = {BONES, WORLD, VIEW, PROJECTION, TEXTURE_GENERATION};

}  // namespace

bool MatrixLoader::execute(uint32_t opcode, uint32_t argument) {
    for (size_t kind = 0; kind < std::size(KINDS); ++kind) {
        const MatrixCommands &commands = KINDS[kind];
        if (opcode == commands.number) {
            index_[kind] = argument & commands.indexMask;
            return true;
        }
        if (opcode != commands.data) continue;
        uint32_t at = index_[kind]++;
        float value = float24(argument);
        auto store = [&](std::span<float> values) {
            if (at < values.size()) values[at] = value;
        };
        switch (kind) {
        case 0:
            if (at < BONE_COUNT * 12) matrices_.bones[at / 12].m[at % 12] = value;
            break;
        case 1: store(matrices_.world.m); break;
        case 2: store(matrices_.view.m); break;
        case 3: store(matrices_.projection.m); break;
        default: store(matrices_.textureGeneration.m); break;
        }
        return true;
    }
    return false;
}

}  // namespace mirl::emu::engine
