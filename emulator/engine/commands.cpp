/*
 * Answers isKnownOpcode from a table of REGISTER_COUNT flags built at compile time from inclusive
 * ranges of known opcodes.
 */
#include "engine/commands.h"

namespace mirl::emu::engine {
namespace {

struct OpcodeRange {
    uint32_t first, last;
};

// The state registers the start-up list resets, and the commands that act.
constexpr OpcodeRange KNOWN[] = {
    {0x00, 0x02}, {0x04, 0x0C}, {0x0E, 0x10}, {0x12, 0x13}, {0x15, 0x28}, {0x2A, 0x33}, {0x36, 0x38},
    {0x3A, 0x4D}, {0x50, 0x51}, {0x53, 0x58}, {0x5B, 0xB5}, {0xB8, 0xD0}, {0xD2, 0xEC}, {0xEE, 0xEE},
    {0xF0, 0xF9},
};

constexpr auto buildTable() {
    std::array<bool, REGISTER_COUNT> table{};
    // A range reaching past REGISTER_COUNT would index out of bounds, which constant evaluation of
    // KNOWN_TABLE rejects.
    for (const auto &range : KNOWN)
        for (uint32_t opcode = range.first; opcode <= range.last; ++opcode) table[opcode] = true;
    return table;
}

constexpr auto KNOWN_TABLE = buildTable();

}  // namespace

// Opcodes at or past REGISTER_COUNT are refused before the table is indexed.
bool isKnownOpcode(uint32_t opcode) { return opcode < REGISTER_COUNT && KNOWN_TABLE[opcode]; }

}  // namespace mirl::emu::engine
