// Names and the field-by-field text of command words, made from the same
// declarations as the typed views (registers.h).
#include "engine/registers.h"

#include <cstdio>

namespace mirl::emu::engine {
namespace {

// One list of field descriptions per register word type, ended by a null name.
#define MIRL_FIELD_LIST(Word, ...) constexpr FieldInfo Word##Fields[] = {__VA_ARGS__ FieldInfo{nullptr, 0, 0, FieldStyle::Decimal}};
// Expands to one FieldInfo array per word type, named by pasting Fields onto the word's name, each
// ended by a null-named entry that describeCommand's loop stops at.
MIRL_ENGINE_WORDS(MIRL_FIELD_LIST, MIRL_FIELD_INFO)
#undef MIRL_FIELD_LIST

struct CommandInfo {
    const char *name = nullptr;  // nullptr: unknown opcode
    uint32_t count = 0;          // registers in the row
    uint32_t index = 0;          // this register's place in the row
    const FieldInfo *fields = nullptr;
};

// A row of count registers at opcode gives opcodes opcode to opcode + count - 1 the same name and
// fields, each with its own index. Slots that no row names keep a null name, which marks them
// unknown.
constexpr std::array<CommandInfo, REGISTER_COUNT> buildCommands() {
    std::array<CommandInfo, REGISTER_COUNT> table{};
#define MIRL_COMMAND_ROW(opcode, NAME, count, Word, accessor) \
    for (uint32_t i = 0; i < (count); ++i) table[(opcode) + i] = {#NAME, (count), i, Word##Fields};
    MIRL_ENGINE_COMMANDS(MIRL_COMMAND_ROW)
#undef MIRL_COMMAND_ROW
    return table;
}

// Built at compile time, so lookups need no setup.
constexpr std::array<CommandInfo, REGISTER_COUNT> COMMANDS = buildCommands();

// Row names with their index ("LIGHT2"), made once.
const std::array<std::string, REGISTER_COUNT> &names() {
    static const std::array<std::string, REGISTER_COUNT> table = [] {
        std::array<std::string, REGISTER_COUNT> result;
        for (uint32_t opcode = 0; opcode < REGISTER_COUNT; ++opcode) {
            const CommandInfo &info = COMMANDS[opcode];
            if (!info.name) continue;
            result[opcode] = info.name;
            // Only rows of more than one register get the index appended, so a one-register row
            // keeps its bare name.
            if (info.count > 1) result[opcode] += std::to_string(info.index);
        }
        return result;
    }();
    return table;
}

void appendField(std::string &text, const FieldInfo &field, uint32_t argument) {
    const uint32_t raw = (argument >> field.shift) & fieldMask(field.bits);
    char value[80];
    switch (field.style) {
    case FieldStyle::Decimal: std::snprintf(value, sizeof value, "%u", raw); break;
    // Pads to one hex digit per four bits, rounded up: a 24-bit field prints six digits, a 5-bit
    // one two.
    case FieldStyle::Hex: std::snprintf(value, sizeof value, "0x%0*X", (field.bits + 3) / 4, raw); break;
    case FieldStyle::Signed:
        std::snprintf(value, sizeof value, "%d", decodeField<int32_t, FieldStyle::Signed>(raw, field.bits));
        break;
    case FieldStyle::Float24:
        std::snprintf(value, sizeof value, "%g", double{decodeField<float, FieldStyle::Float24>(raw, field.bits)});
        break;
    // Count fields store one less than the count, so raw 0 prints 1.
    case FieldStyle::Count: std::snprintf(value, sizeof value, "%u", raw + 1); break;
    }
    text += ' ';
    text += field.name;
    text += '=';
    text += value;
}

}  // namespace

bool isKnownOpcode(uint32_t opcode) { return opcode < REGISTER_COUNT && COMMANDS[opcode].name != nullptr; }

// Returns a pointer into the static name table, which lives for the program's run; unknown opcodes
// give nullptr.
const char *commandName(uint32_t opcode) { return isKnownOpcode(opcode) ? names()[opcode].c_str() : nullptr; }

std::string describeCommand(uint32_t word) {
    const uint32_t opcode = opcodeOf(word), argument = argumentOf(word);
    char text[48];
    if (!isKnownOpcode(opcode)) {
        std::snprintf(text, sizeof text, "UNKNOWN_%02X  argument=0x%06X", opcode, argument);
        return text;
    }
    std::string result = names()[opcode];
    const FieldInfo *fields = COMMANDS[opcode].fields;
    // A word with no fields shows its argument only when the argument is nonzero.
    if (!fields[0].name) {
        if (argument != 0) {
            std::snprintf(text, sizeof text, "  argument=0x%06X", argument);
            result += text;
        }
        return result;
    }
    result += ' ';
    for (const FieldInfo *field = fields; field->name; ++field) appendField(result, *field, argument);
    return result;
}

}  // namespace mirl::emu::engine
