// Executes command words one at a time: every word sets its register; the
// list-control commands move the list's position; draws, transfers and the
// handler commands are carried out or reported back to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/counters.h"
#include "engine/draw_executor.h"
#include "engine/registers.h"
#include "engine/swizzled_images.h"
#include "engine/texture_formats.h"

namespace mirl::emu::engine {

// Deepest nesting of list calls; a call beyond it is a fault.
constexpr size_t MAX_CALL_DEPTH = 32;

struct CallFrame {
    uint32_t returnAddress;
    uint32_t base;  // address-base register at the call, restored on return
};

// Where a list stands: next word (physical address) and open calls.
struct ListPosition {
    uint32_t next = 0;
    std::vector<CallFrame> calls;
};

enum class StepKind { Continue, End, Signal, Finish };

struct Step {
    StepKind kind = StepKind::Continue;
    uint32_t value = 0;  // signal or finish value (low 16 bits of the argument)
};

class CommandInterpreter {
public:
    // Executes `word`; `position.next` already points past it.
    Step execute(uint32_t word, ListPosition &position);

    // A list that could not go on: ran off console memory or past its word budget.
    void listFault(FaultReason why) {
        if (why == FaultReason::OutsideMemory)
            reachedOutside(MemoryUse::List);
        else
            fault(why);
    }
    void listEnded() { ++counters_.lists; }
    // A list the end of the run cut short or left unrun.
    void listCutShort() { ++counters_.listsCutShort; }
    // Back to the state at power-on: registers, matrices, palette, vertex
    // and index addresses, the last vertex attributes. Counters stay.
    void resetState() {
        registers_ = {};
        vertexAddress_ = indexAddress_ = addressOffset_ = 0;
        palette_ = {};
        draws_ = {};
        transform_ = {};
        swizzledImages_.clear();
    }

    const RegisterFile &registers() const { return registers_; }
    const Matrices &matrices() const { return transform_.matrices.matrices(); }
    // Where the next draw reads its vertices (physical address).
    uint32_t vertexAddress() const { return vertexAddress_; }
    uint32_t indexAddress() const { return indexAddress_; }
    // The palette as the last palette load left it.
    const PaletteMemory &palette() const { return palette_; }
    const EngineCounters &counters() const { return counters_; }

    // The engine's work stops once its console time (counters().work, the
    // cost of what it has done: engine/work_cost.h) reaches `limit`: a draw
    // stops between primitives and workExhausted() says so until the limit
    // moves. UINT64_MAX: no limit.
    void setWorkLimit(uint64_t limit) { workLimit_ = limit; }
    bool workExhausted() const { return counters_.work >= workLimit_; }

private:
    uint32_t base() const { return highAddress(registers_.addressBase()); }
    // Target of a jump or call; false (a fault) when it is not console memory.
    bool target(uint32_t argument, uint32_t &address);
    void draw(PrimitiveWord primitive);
    // Before a draw: the pixels it may draw within the work limit.
    uint64_t pixelBudget(uint64_t pixelCost) const;
    // After a draw: its pixels and vertices as work.
    void addDrawWork(const DrawOutcome &outcome, uint64_t pixelCost, uint64_t vertices);
    void surface(Command command, WorkKind kind);
    // Adds what a draw or surface did to the counters.
    void count(const DrawOutcome &outcome, WorkKind kind);
    void transfer();
    void skip(WorkKind kind, SkipReason why);
    void fault(FaultReason why) {
        ++counters_.faults;
        ++counters_.faultsBy[static_cast<size_t>(why)];
    }
    void reachedOutside(MemoryUse what) {
        fault(FaultReason::OutsideMemory);
        ++counters_.outsideMemory[static_cast<size_t>(what)];
    }

    RegisterFile registers_;
    uint32_t vertexAddress_ = 0, indexAddress_ = 0;
    uint32_t addressOffset_ = 0;  // added to vertex and index addresses (offset-address and origin words)
    PaletteMemory palette_;  // copied from console memory when a palette load executes
    DrawExecutor draws_;
    TransformState transform_;  // matrices and what transform-mode draws carry over
    SwizzledImages swizzledImages_;  // what draws sampled as swizzled, for the transfers' count
    EngineCounters counters_;  // added to here and nowhere else
    uint64_t workLimit_ = UINT64_MAX;
};

}  // namespace mirl::emu::engine
