// The start-up list: one word per engine register that the engine is reset
// with, in ascending opcode order, then finish and end.
#include <mirl/ge.h>

#include <array>
#include <cstddef>

namespace {

struct OpcodeRange {
    uint32_t first, last;  // inclusive
};

// The registers reset at start-up. Everything else (the list-flow opcodes,
// the transfer start and the few registers without a reset value) is left out.
constexpr OpcodeRange STARTUP_REGISTERS[] = {
    {0x01, 0x02}, {0x10, 0x10}, {0x12, 0x13}, {0x15, 0x28}, {0x2A, 0x33}, {0x36, 0x38},
    {0x3A, 0x4D}, {0x50, 0x51}, {0x53, 0x58}, {0x5B, 0xB5}, {0xB8, 0xD0}, {0xD2, 0xE9},
    {0xEB, 0xEC}, {0xEE, 0xEE}, {0xF0, 0xF9},
};

// The two registers reset to something other than 0: a 4-pixel texture
// buffer width and a 2x2 texture at level 0.
constexpr uint32_t TEXTURE_BUFFER_WIDTH0_RESET = 0x040004;
constexpr uint32_t TEXTURE_SIZE0_RESET = 0x000101;

constexpr uint32_t resetArgument(uint32_t opcode) {
    if (opcode == GE_CMD_TEXTURE_BUFFER_WIDTH0) return TEXTURE_BUFFER_WIDTH0_RESET;
    if (opcode == GE_CMD_TEXTURE_SIZE0) return TEXTURE_SIZE0_RESET;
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
            words[n++] = opcode << 24 | resetArgument(opcode);
    words[n++] = uint32_t{GE_CMD_FINISH} << 24;
    words[n++] = uint32_t{GE_CMD_END} << 24;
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
