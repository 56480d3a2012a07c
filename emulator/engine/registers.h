// The engine's registers: the command-word layout (every opcode and field,
// declared once in the shared command_words.h, which the module writes its
// lists with), the register file the command interpreter keeps, names, and
// the field-by-field text of `describeCommand` ("BLENDING  enable=1") that
// tools print.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "command_words.h"

namespace mirl::emu::engine {

// The engine reads its registers through the shared layout's typed views.
using namespace mirl::words;

// Opcodes the engine knows (every row of MIRL_ENGINE_COMMANDS). Any other opcode is stored in
// its register, counted and otherwise skipped.
bool isKnownOpcode(uint32_t opcode);
// "BLEND", "LIGHT2"; nullptr for an unknown opcode.
const char *commandName(uint32_t opcode);
// One word, field by field: "BLEND  source=2 destination=3 equation=0";
// an unknown opcode as "UNKNOWN_03  argument=0x000001".
std::string describeCommand(uint32_t word);

// ---- the register file ----

class RegisterFile {
public:
    uint32_t raw(uint32_t opcode) const { return words_[opcode & 0xFF]; }
    uint32_t operator[](uint32_t opcode) const { return raw(opcode); }
    void set(uint32_t opcode, uint32_t argument) { words_[opcode & 0xFF] = argument & ARGUMENT_MASK; }

#define MIRL_ACCESSOR(opcode, NAME, count, Word, accessor)                                                 \
    Word accessor(uint32_t index = 0) const {                                                              \
        return Word{words_[(opcode + (index < count ? index : count - 1)) & 0xFF]};                        \
    }
    MIRL_ENGINE_COMMANDS(MIRL_ACCESSOR)
#undef MIRL_ACCESSOR

private:
    std::array<uint32_t, REGISTER_COUNT> words_{};
};

}  // namespace mirl::emu::engine
