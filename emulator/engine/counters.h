// The engine's counters: owned by the command interpreter, which alone adds
// to them; everyone else reads a copy (Engine::counters()).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/draw_outcome.h"

namespace mirl::emu::engine {

constexpr size_t WORK_KINDS = static_cast<size_t>(WorkKind::Count);
constexpr size_t SKIP_REASONS = static_cast<size_t>(SkipReason::Count);

// Why a command or a list could not be carried out (a fault).
enum class FaultReason : uint8_t {
    OutsideMemory,      // it reached memory outside console memory (a list fetch included)
    EndlessList,        // the list ran past its word budget without an end
    CallTooDeep,        // a call nested deeper than MAX_CALL_DEPTH
    ReturnWithoutCall,  // a return with no call open
    Count
};
constexpr size_t FAULT_REASONS = static_cast<size_t>(FaultReason::Count);
constexpr size_t MEMORY_USES = static_cast<size_t>(MemoryUse::Count);

struct EngineCounters {
    uint64_t words = 0;        // command words executed
    uint64_t unknown = 0;      // words with an opcode the engine does not know
    uint64_t unsupported = 0;  // commands it knows but does not carry out (fully): the sum of `skipped`
    uint64_t faults = 0;       // commands (and list fetches) that could not be carried out: the sum of `faultsBy`
    uint64_t primitives = 0;   // points, lines, triangles and sprites drawn
    uint64_t pixels = 0;
    uint64_t transfers = 0;
    uint64_t signals = 0;
    uint64_t finishes = 0;
    uint64_t lists = 0;  // lists run to their end (or abandoned after a fault)
    // Console time the work took, in picoseconds (engine/work_cost.h).
    uint64_t work = 0;
    // Lists the end of the run cut short, and lists it left unrun.
    uint64_t listsCutShort = 0;
    // Commands skipped (or carried out in part), by what and why.
    std::array<std::array<uint64_t, SKIP_REASONS>, WORK_KINDS> skipped{};
    std::array<uint64_t, FAULT_REASONS> faultsBy{};
    // The faults outside console memory by what the command reached for:
    // they add up to faultsOf(FaultReason::OutsideMemory).
    std::array<uint64_t, MEMORY_USES> outsideMemory{};
    // Transform-mode triangles dropped whole because a vertex lay outside
    // the guard band, or (clip flag off) outside the depth range.
    uint64_t guardBandDrops = 0;
    uint64_t depthRangeDrops = 0;
    // Block transfers whose source or destination overlaps an image that
    // draws sampled as swizzled (swizzled_images.h): copied as rows.
    uint64_t swizzledTransfers = 0;

    uint64_t skippedOf(WorkKind kind, SkipReason why) const {
        return skipped[static_cast<size_t>(kind)][static_cast<size_t>(why)];
    }
    uint64_t faultsOf(FaultReason why) const { return faultsBy[static_cast<size_t>(why)]; }
    uint64_t outsideMemoryOf(MemoryUse what) const { return outsideMemory[static_cast<size_t>(what)]; }
};

// One line for the end of a run, empty when nothing was skipped:
// "the graphics engine skipped 12 draws it cannot do: 12 triangle draws with
// a texture it cannot sample", kinds and reasons in the order of their
// enumerations.
std::string skippedSummary(const EngineCounters &counters);
// The faults outside console memory by what they reached for, for the end
// of a run: "2 for a texture, 1 for vertices"; empty when there were none.
std::string outsideMemorySummary(const EngineCounters &counters);
// Every counter, one "name value" per line (for --stats).
std::string describeCounters(const EngineCounters &counters);

}  // namespace mirl::emu::engine
