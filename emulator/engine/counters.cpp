// The end-of-run line and the counter listing.
#include "engine/counters.h"

#include <utility>
#include <vector>

namespace mirl::emu::engine {
namespace {

// A work kind's singular and plural nouns, and whether it is a draw. That flag decides between
// "draws" and "commands" in the skipped summary.
struct Noun {
    const char *one, *many;
    bool draw;
};

// Indexed by WorkKind, so the entries keep that enumeration's order.
constexpr Noun KIND_NOUNS[WORK_KINDS] = {
    {"point draw", "point draws", true},
    {"line draw", "line draws", true},
    {"line-strip draw", "line-strip draws", true},
    {"triangle draw", "triangle draws", true},
    {"triangle-strip draw", "triangle-strip draws", true},
    {"triangle-fan draw", "triangle-fan draws", true},
    {"sprite draw", "sprite draws", true},
    {"Bezier patch", "Bezier patches", true},
    {"spline patch", "spline patches", true},
    {"bounding-box test", "bounding-box tests", false},
    {"conditional jump", "conditional jumps", false},
};

// Indexed by SkipReason. An empty phrase adds nothing after the noun, leaving just "3 Bezier
// patches".
constexpr const char *REASON_PHRASES[SKIP_REASONS] = {
    "",
    " with a vertex format it cannot read",
    " with a texture it cannot sample",
    "",
};

// What a command reached for outside console memory: in the end-of-run
// line (one, many) and in the counter listing.
struct MemoryUseNames {
    const char *one, *many, *counter;
};
// Indexed by MemoryUse, in its order.
constexpr MemoryUseNames MEMORY_USE_NAMES[MEMORY_USES] = {
    {"for list words or a jump target", "for list words or jump targets", "list words and jump targets"},
    {"for vertices", "for vertices", "vertices"},
    {"for indices", "for indices", "indices"},
    {"for a texture", "for textures", "textures"},
    {"for a palette", "for palettes", "palettes"},
    {"in a block transfer", "in block transfers", "block transfers"},
};

}  // namespace

// Joins the non-zero uses with commas in enumeration order, choosing singular or plural by count:
// 1 vertex fault and 2 texture faults give "1 for vertices, 2 for textures".
std::string outsideMemorySummary(const EngineCounters &counters) {
    std::string parts;
    for (size_t what = 0; what < MEMORY_USES; ++what) {
        const uint64_t count = counters.outsideMemory[what];
        if (count == 0) continue;
        if (!parts.empty()) parts += ", ";
        parts += std::to_string(count) + " " + (count == 1 ? MEMORY_USE_NAMES[what].one : MEMORY_USE_NAMES[what].many);
    }
    return parts;
}

// One pass gathers the total, the parts, and whether every non-zero kind is a draw. Two triangle
// draws skipped for their texture and one bounding-box test give "skipped 3 commands it cannot do:
// 2 triangle draws with a texture it cannot sample, 1 bounding-box test", if that test's reason
// adds no phrase.
std::string skippedSummary(const EngineCounters &counters) {
    uint64_t total = 0;
    bool onlyDraws = true;
    std::string parts;
    for (size_t kind = 0; kind < WORK_KINDS; ++kind)
        for (size_t why = 0; why < SKIP_REASONS; ++why) {
            uint64_t count = counters.skipped[kind][why];
            if (count == 0) continue;
            total += count;
            onlyDraws = onlyDraws && KIND_NOUNS[kind].draw;
            if (!parts.empty()) parts += ", ";
            parts += std::to_string(count) + " " + (count == 1 ? KIND_NOUNS[kind].one : KIND_NOUNS[kind].many) +
                     REASON_PHRASES[why];
        }
    // Nothing skipped gives an empty string rather than a line with a zero count.
    if (total == 0) return {};
    const char *noun = onlyDraws ? (total == 1 ? "draw" : "draws") : (total == 1 ? "command" : "commands");
    return "the graphics engine skipped " + std::to_string(total) + " " + noun + " it cannot do: " + parts;
}

std::string describeCounters(const EngineCounters &c) {
    // Every counter gets a row even at zero, in a fixed order.
    std::vector<std::pair<std::string, uint64_t>> rows = {
        {"command words", c.words},     {"unknown commands", c.unknown}, {"skipped commands", c.unsupported},
        {"faults", c.faults},
        {"faults outside console memory", c.faultsOf(FaultReason::OutsideMemory)},
    };
    // One row per memory use follows the outside-memory total, and together these rows add up to
    // it.
    for (size_t what = 0; what < MEMORY_USES; ++what)
        rows.emplace_back(std::string("faults outside console memory for ") + MEMORY_USE_NAMES[what].counter,
                          c.outsideMemory[what]);
    rows.insert(rows.end(), {
        {"endless lists", c.faultsOf(FaultReason::EndlessList)},
        {"calls too deep", c.faultsOf(FaultReason::CallTooDeep)},
        {"returns without a call", c.faultsOf(FaultReason::ReturnWithoutCall)},
        {"primitives", c.primitives},   {"pixels", c.pixels},
        {"triangles dropped by the guard band", c.guardBandDrops},
        {"triangles dropped by the depth range", c.depthRangeDrops},
        {"block transfers", c.transfers},
        {"block transfers of swizzled images", c.swizzledTransfers},
        {"signals", c.signals},        {"finishes", c.finishes},
        {"lists", c.lists},
        {"busy microseconds", c.work / 1000000},
        {"lists cut short by the end of the run", c.listsCutShort},
    });
    std::string text;
    // Each row becomes "name value" and a newline.
    for (const auto &[name, value] : rows) text += name + " " + std::to_string(value) + "\n";
    return text;
}

}  // namespace mirl::emu::engine
