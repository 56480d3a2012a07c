/*
 * Carries out one command word at a time for the engine. execute() counts the word, charges its
 * work and stores its argument in its register, then acts on the commands that do more. Draws and
 * surfaces go to the draw executor with a pixel budget drawn from the work limit, and their
 * outcome feeds the work total, the vertex and index addresses and the counters. Transfers copy
 * through the block-transfer code. Jump, call and return move the ListPosition the caller passes
 * in, so the caller decides where the next word comes from.
 */
#include "engine/command_interpreter.h"

#include <algorithm>

#include "engine/block_transfer.h"
#include "engine/console_access.h"
#include "engine/work_cost.h"

namespace mirl::emu::engine {
// The address-base register and the argument give the target, which is accepted only when four
// readable bytes sit there, so the next word can be fetched from it; `address` is set even when
// the check fails.
bool CommandInterpreter::target(uint32_t argument, uint32_t &address) {
    address = jumpTarget(registers_.addressBase(), AddressWord{argument});
    return consoleBytes(address, 4, Access::Read) != nullptr;
}

// Each skip is counted twice, in the `unsupported` total and by kind and reason, which keeps
// `unsupported` the sum of `skipped`.
void CommandInterpreter::skip(WorkKind kind, SkipReason why) {
    ++counters_.unsupported;
    ++counters_.skipped[static_cast<size_t>(kind)][static_cast<size_t>(why)];
}

// Pixels that fit in the work left, rounded up so a partial pixel's worth still allows one more:
// with 1000 left at 300 each, (1000 + 299) / 300 = 4. The exhausted check comes first, so the
// subtraction never goes below zero.
uint64_t CommandInterpreter::pixelBudget(uint64_t pixelCost) const {
    if (workLimit_ == UINT64_MAX) return UINT64_MAX;
    return workExhausted() ? 0 : (workLimit_ - counters_.work + pixelCost - 1) / pixelCost;
}

// Work is the pixels drawn at the per-pixel cost plus a fixed cost per vertex.
void CommandInterpreter::addDrawWork(const DrawOutcome &outcome, uint64_t pixelCost, uint64_t vertices) {
    counters_.work += outcome.pixels * pixelCost + vertices * WorkCost::VERTEX;
    // A draw cut short leaves the engine at its limit even when what it
    // drew cost a little less.
    if (outcome.cutShort) counters_.work = std::max(counters_.work, workLimit_);
}

void CommandInterpreter::draw(PrimitiveWord primitive) {
    // Priced once from the registers as they stand, and that one price sets both the budget and
    // the work charged afterwards.
    const uint64_t pixelCost = WorkCost::pixelFor(registers_);
    draws_.setPixelLimit(pixelBudget(pixelCost));
    // The draw reads from the current vertex and index addresses and may stop at the pixel limit;
    // the outcome says how far it got.
    DrawOutcome outcome = draws_.drawPrimitive(registers_, palette_, transform_, vertexAddress_, indexAddress_, primitive);
    addDrawWork(outcome, pixelCost, primitive.count());
    // The vertex address (or, for indexed vertices, the index address) moves
    // past what the draw used, as on the console.
    vertexAddress_ = (vertexAddress_ + outcome.vertexBytes) & PHYSICAL_MASK;
    // The mask wraps an advance past the physical space back into it: (0x1FFFFFF0 + 0x20) &
    // 0x1FFFFFFF is 0x10.
    indexAddress_ = (indexAddress_ + outcome.indexBytes) & PHYSICAL_MASK;
    // The work kind is the outcome's primitive type cast straight to WorkKind, so the two
    // enumerations' draw values must match.
    count(outcome, static_cast<WorkKind>(outcome.type));
}

void CommandInterpreter::surface(Command command, WorkKind kind) {
    // The vertex address stays: only draw-primitives commands move it on.
    const uint64_t pixelCost = WorkCost::pixelFor(registers_);
    draws_.setPixelLimit(pixelBudget(pixelCost));
    DrawOutcome outcome = draws_.drawSurface(registers_, palette_, transform_, vertexAddress_, indexAddress_, command);
    // Surfaces are charged the vertex cost once per primitive they produced.
    addDrawWork(outcome, pixelCost, outcome.primitives);
    count(outcome, kind);
}

// A skip reason and a memory fault are each counted once per draw, however many primitives it
// drew. The sampled texture is recorded so that later transfers over it count as swizzled.
void CommandInterpreter::count(const DrawOutcome &outcome, WorkKind kind) {
    if (outcome.skipped != SkipReason::None) skip(kind, outcome.skipped);
    if (outcome.fault) reachedOutside(outcome.outside);
    counters_.primitives += outcome.primitives;
    counters_.pixels += outcome.pixels;
    counters_.guardBandDrops += outcome.guardBandDrops;
    counters_.depthRangeDrops += outcome.depthRangeDrops;
    swizzledImages_.sampled(outcome.texture);
}

void CommandInterpreter::transfer() {
    // Counted before the copy, which may overwrite the image's memory.
    const TransferExtents extents = transferExtents(registers_);
    // A transfer overlapping swizzled images at both ends is still counted once.
    if (swizzledImages_.overlaps(extents.sourceStart, extents.sourceEnd) ||
        swizzledImages_.overlaps(extents.destinationStart, extents.destinationEnd))
        ++counters_.swizzledTransfers;
    TransferOutcome outcome = runBlockTransfer(registers_);
    ++counters_.transfers;
    counters_.work += outcome.bytes * WorkCost::TRANSFER_BYTE;
    // A faulting transfer is still counted and charged for the bytes it reports.
    if (outcome.fault) reachedOutside(MemoryUse::Transfer);
}

// Every word, known or not, is counted, charged and stored before anything acts on it, so each
// command reads its argument back through registers_. Only end, signal and finish return a step
// other than Continue.
Step CommandInterpreter::execute(uint32_t word, ListPosition &position) {
    const uint32_t code = opcodeOf(word), argument = argumentOf(word);
    ++counters_.words;
    counters_.work += WorkCost::WORD;
    registers_.set(code, argument);
    uint32_t address = 0;
    switch (static_cast<Command>(code)) {
    // The address base gives the high bits and the argument the low 24. The offset from an
    // offset-address or origin word is added before masking.
    case Command::VERTEX_ADDRESS: vertexAddress_ = ((base() | argument) + addressOffset_) & PHYSICAL_MASK; break;
    case Command::INDEX_ADDRESS: indexAddress_ = ((base() | argument) + addressOffset_) & PHYSICAL_MASK; break;
    // The offset field is shifted left by 8, so a field of 0x12 adds 0x1200.
    case Command::OFFSET_ADDRESS: addressOffset_ = registers_.offsetAddress().offset() << 8; break;
    // position.next already points past this word, so next - 4 is the origin word's own address.
    case Command::ORIGIN: addressOffset_ = position.next - 4; break;
    case Command::DRAW_PRIMITIVES: draw(registers_.primitive()); break;
    case Command::BEZIER: surface(Command::BEZIER, WorkKind::BezierPatches); break;
    case Command::SPLINE: surface(Command::SPLINE, WorkKind::SplinePatches); break;
    // Bounding boxes and conditional jumps are counted as skipped, and a conditional jump falls
    // through to the next word.
    case Command::BOUNDING_BOX: skip(WorkKind::BoundingBoxes, SkipReason::NotImplemented); break;
    case Command::CONDITIONAL_JUMP: skip(WorkKind::ConditionalJumps, SkipReason::NotImplemented); break;
    // A bad target leaves position.next past the jump, so the list goes on with the following
    // word.
    case Command::JUMP:
        if (target(argument, address))
            position.next = address;
        else
            reachedOutside(MemoryUse::List);
        break;
    case Command::CALL:
        // The depth check comes first, so a call that is too deep counts only as CallTooDeep even
        // when its target is bad too.
        if (position.calls.size() >= MAX_CALL_DEPTH) {
            fault(FaultReason::CallTooDeep);
            break;
        }
        if (!target(argument, address)) {
            reachedOutside(MemoryUse::List);
            break;
        }
        // Saves where to resume and the address-base register, which the return restores, so a
        // called list may change the base freely.
        position.calls.push_back({position.next, registers_.raw(opcode(Command::ADDRESS_BASE))});
        position.next = address;
        break;
    case Command::RETURN:
        // A return with no call open is a fault, and the list goes on past it.
        if (position.calls.empty()) {
            fault(FaultReason::ReturnWithoutCall);
            break;
        }
        position.next = position.calls.back().returnAddress;
        registers_.set(opcode(Command::ADDRESS_BASE), position.calls.back().base);
        position.calls.pop_back();
        break;
    case Command::END: return {StepKind::End, 0};
    case Command::SIGNAL: ++counters_.signals; return {StepKind::Signal, registers_.signal().value()};
    case Command::FINISH: ++counters_.finishes; return {StepKind::Finish, registers_.finish().value()};
    case Command::CLUT_LOAD:
        // The palette address joins its high bits from the high-address register with its low
        // bits; a refused load is an outside-memory fault.
        if (!palette_.load(highAddress(registers_.clutAddressHigh()) | registers_.clutAddress().address(),
                           registers_.clutLoad().blocks()))
            reachedOutside(MemoryUse::Palette);
        break;
    case Command::TEXTURE_FLUSH:
    case Command::TEXTURE_SYNC:
        // Draws read texels from memory as it is when they run: there is no
        // texture cache to flush, and no texture load to wait for.
        break;
    case Command::TRANSFER_START: transfer(); break;
    default:
        // Other opcodes are offered to the matrix state first. One it does not take and
        // isKnownOpcode does not list counts as unknown, and its argument already sits in its
        // register either way.
        if (transform_.matrices.execute(static_cast<Command>(code), argument)) break;
        if (!isKnownOpcode(code)) ++counters_.unknown;
        break;
    }
    return {};
}

}  // namespace mirl::emu::engine
