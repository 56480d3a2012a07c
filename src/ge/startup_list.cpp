// The start-up list: one word per engine register that the engine is reset
// with, in ascending opcode order, then finish and end.
#include <mirl/ge.h>

#include <array>
#include <cstddef>

#include "ge/words.h"

namespace {

using namespace mirl::ge;

// The registers from the first register of one row to the last register of
// another, inclusive.
struct OpcodeRange {
    uint32_t first, last;
};
template <Command First, Command Last>
constexpr OpcodeRange rows() {
    return {opcode(First), opcode(Last, RegisterOf<Last>::COUNT - 1)};
}

// The registers reset at start-up. Everything else (the list-flow opcodes,
// the transfer start and the few registers without a reset value) is left out.
constexpr OpcodeRange STARTUP_REGISTERS[] = {
    rows<Command::VERTEX_ADDRESS, Command::INDEX_ADDRESS>(),
    rows<Command::ADDRESS_BASE, Command::ADDRESS_BASE>(),
    rows<Command::VERTEX_TYPE, Command::OFFSET_ADDRESS>(),
    rows<Command::REGION_START, Command::LOGIC_OP>(),
    rows<Command::BONE_MATRIX_NUMBER, Command::MORPH_WEIGHT>(),
    rows<Command::PATCH_DIVISION, Command::PATCH_FACING>(),
    rows<Command::WORLD_MATRIX_NUMBER, Command::OFFSET_Y>(),
    rows<Command::SHADING, Command::NORMAL_REVERSE>(),
    rows<Command::MATERIAL_UPDATE, Command::MATERIAL_ALPHA>(),
    rows<Command::SPECULAR_POWER, Command::TRANSFER_DESTINATION_WIDTH>(),
    rows<Command::TEXTURE_SIZE, Command::TEXTURE_LOD_SLOPE>(),
    rows<Command::DRAW_BUFFER_FORMAT, Command::ALPHA_WRITE_MASK>(),
    rows<Command::TRANSFER_SOURCE_POSITION, Command::TRANSFER_DESTINATION_POSITION>(),
    rows<Command::TRANSFER_SIZE, Command::TRANSFER_SIZE>(),
    rows<Command::RESERVED, Command::RESERVED>(),
};

// The two registers reset to something other than 0: level 0 of the
// texture is 2x2 texels, 4 texels a row, at the start of video memory's
// address range.
constexpr uint32_t VIDEO_MEMORY = 0x04000000;
constexpr uint32_t RESET_TEXTURE_WIDTH = 4;
constexpr uint32_t RESET_TEXTURE_SIZE_LOG2 = 1;

constexpr uint32_t resetArgument(uint32_t opcodeNumber) {
    if (opcodeNumber == opcode(Command::TEXTURE_BUFFER_WIDTH))
        return textureBufferWidth(VIDEO_MEMORY, RESET_TEXTURE_WIDTH).word;
    if (opcodeNumber == opcode(Command::TEXTURE_SIZE))
        return TextureSizeWord{}.widthLog2(RESET_TEXTURE_SIZE_LOG2).heightLog2(RESET_TEXTURE_SIZE_LOG2).word;
    return 0;
}

constexpr size_t startupRegisterCount() {
    size_t count = 0;
    for (const OpcodeRange &range : STARTUP_REGISTERS) count += range.last - range.first + 1;
    return count;
}
static_assert(startupRegisterCount() + 2 == GE_STARTUP_LIST_WORDS, "one word per register, then finish and end");

constexpr std::array<uint32_t, GE_STARTUP_LIST_WORDS> buildStartupList() {
    std::array<uint32_t, GE_STARTUP_LIST_WORDS> words{};
    size_t n = 0;
    for (const OpcodeRange &range : STARTUP_REGISTERS)
        for (uint32_t opcode = range.first; opcode <= range.last; ++opcode)
            words[n++] = commandWord(opcode, resetArgument(opcode));
    words[n++] = commandWord<Command::FINISH>(HandlerWord{});
    words[n++] = commandWord<Command::END>(EmptyWord{});
    return words;
}

constexpr std::array<uint32_t, GE_STARTUP_LIST_WORDS> STARTUP_LIST = buildStartupList();

}  // namespace

// Plain initialised data (the engine reads it by address), word-aligned.
extern "C" alignas(4) const uint32_t geStartupList[GE_STARTUP_LIST_WORDS] = {
#define W(i) STARTUP_LIST[i]
#define W10(i) W(i), W(i + 1), W(i + 2), W(i + 3), W(i + 4), W(i + 5), W(i + 6), W(i + 7), W(i + 8), W(i + 9)
    W10(0),   W10(10),  W10(20),  W10(30),  W10(40),  W10(50),  W10(60),  W10(70),  W10(80),  W10(90),  W10(100),
    W10(110), W10(120), W10(130), W10(140), W10(150), W10(160), W10(170), W10(180), W10(190), W10(200), W10(210),
    W(220),
#undef W10
#undef W
};
