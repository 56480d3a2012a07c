// The end-of-run line and the counter listing.
#include "engine/counters.h"

namespace mirl::emu::engine {
namespace {

struct Noun {
    const char *one, *many;
    bool draw;
};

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

constexpr const char *REASON_PHRASES[SKIP_REASONS] = {
    "",
    " with a vertex format it cannot read",
    " with a texture it cannot sample",
    "",
};

}  // namespace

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
    if (total == 0) return {};
    const char *noun = onlyDraws ? (total == 1 ? "draw" : "draws") : (total == 1 ? "command" : "commands");
    return "the graphics engine skipped " + std::to_string(total) + " " + noun + " it cannot do: " + parts;
}

std::string describeCounters(const EngineCounters &c) {
    const std::pair<const char *, uint64_t> rows[] = {
        {"command words", c.words},     {"unknown commands", c.unknown}, {"skipped commands", c.unsupported},
        {"faults", c.faults},
        {"faults outside console memory", c.faultsOf(FaultReason::OutsideMemory)},
        {"endless lists", c.faultsOf(FaultReason::EndlessList)},
        {"calls too deep", c.faultsOf(FaultReason::CallTooDeep)},
        {"returns without a call", c.faultsOf(FaultReason::ReturnWithoutCall)},
        {"primitives", c.primitives},   {"pixels", c.pixels},
        {"block transfers", c.transfers}, {"signals", c.signals},        {"finishes", c.finishes},
        {"lists", c.lists},
        {"busy microseconds", c.work / 1000000},
        {"lists cut short by the end of the run", c.listsCutShort},
    };
    std::string text;
    for (const auto &[name, value] : rows) text += std::string(name) + " " + std::to_string(value) + "\n";
    return text;
}

}  // namespace mirl::emu::engine
