#include "engine/command_interpreter.h"

#include "engine/block_transfer.h"
#include "engine/console_access.h"

namespace mirl::emu::engine {
namespace {
constexpr uint32_t VALUE_MASK = 0xFFFF;
constexpr uint32_t WORD_ALIGNMENT_MASK = ~3u;
}  // namespace

bool CommandInterpreter::target(uint32_t argument, uint32_t &address) {
    address = (base() | argument) & WORD_ALIGNMENT_MASK;
    return consoleBytes(address, 4, Access::Read) != nullptr;
}

void CommandInterpreter::draw(uint32_t argument) {
    DrawOutcome outcome = rasteriser_.drawPrimitive(registers_, vertexAddress_, argument);
    // The vertex address moves past the vertices drawn, as on the console.
    vertexAddress_ = (vertexAddress_ + outcome.vertexBytes) & PHYSICAL_MASK;
    counters_.unsupported += outcome.unsupported;
    counters_.faults += outcome.fault;
    counters_.sprites += outcome.sprites;
    counters_.pixels += outcome.pixels;
}

Step CommandInterpreter::execute(uint32_t word, ListPosition &position) {
    const uint32_t opcode = opcodeOf(word), argument = argumentOf(word);
    ++counters_.words;
    registers_[opcode] = argument;
    uint32_t address = 0;
    switch (opcode) {
    case op::VERTEX_ADDRESS: vertexAddress_ = base() | argument; break;
    case op::PRIMITIVE: draw(argument); break;
    case op::BEZIER:
    case op::SPLINE:
    case op::BOUNDING_BOX:
    case op::CONDITIONAL_JUMP: ++counters_.unsupported; break;
    case op::JUMP:
        if (target(argument, address))
            position.next = address;
        else
            ++counters_.faults;
        break;
    case op::CALL:
        if (position.calls.size() >= MAX_CALL_DEPTH || !target(argument, address)) {
            ++counters_.faults;
            break;
        }
        position.calls.push_back({position.next, registers_[op::BASE]});
        position.next = address;
        break;
    case op::RETURN:
        if (position.calls.empty()) {
            ++counters_.faults;
            break;
        }
        position.next = position.calls.back().returnAddress;
        registers_[op::BASE] = position.calls.back().base;
        position.calls.pop_back();
        break;
    case op::END: return {StepKind::End, 0};
    case op::SIGNAL: ++counters_.signals; return {StepKind::Signal, argument & VALUE_MASK};
    case op::FINISH: ++counters_.finishes; return {StepKind::Finish, argument & VALUE_MASK};
    case op::TRANSFER_START: {
        TransferOutcome outcome = runBlockTransfer(registers_, argument, transfersToVideoMemoryOnly_);
        ++counters_.transfers;
        counters_.faults += outcome.fault;
        break;
    }
    default:
        if (matrices_.execute(opcode, argument)) break;
        if (!isKnownOpcode(opcode)) ++counters_.unknown;
        break;
    }
    return {};
}

}  // namespace mirl::emu::engine
