/*
 * Builds the notes printed at the end of a run: work the graphics engine skipped or dropped,
 * imported services left unlinked, heap refusals, clipped sound, the watchdog's summary and a
 * real-time shortfall. Each helper returns an empty string when it has nothing to say, and
 * runReport erases those, so only lines with content remain. heapSummary and engineStatistics give
 * longer figures. Each function reads its state through emu::console().
 */
#include "run_report.h"

#include <cstdio>

#include "audio/audio.h"
#include "console.h"
#include "engine/command_interpreter.h"
#include "engine/counters.h"
#include "engine/engine.h"
#include "kernel/scheduler.h"

namespace mirl::app {
namespace {

// identifiers and linked are parallel per library, indexed alike, and each unlinked entry adds its
// library name and identifier in hex. For two unlinked entries the text ends ": NAME 0x00000001,
// NAME 0x00000002".
std::string unimplementedServices(const emu::LoadedModule &module) {
    std::string names;
    size_t count = 0;
    for (const auto &library : module.imports)
        for (size_t i = 0; i < library.identifiers.size(); ++i) {
            if (library.linked[i]) continue;
            // " 0x" plus eight hex digits plus the NUL needs 12 bytes, so 16 always fits.
            char name[16];
            std::snprintf(name, sizeof name, " 0x%08X", library.identifiers[i]);
            // The post-increment makes the first entry start with " " and every later one with ",
            // ".
            names += (count++ ? ", " : " ") + library.name + name;
        }
    if (count == 0) return "";
    return "the module imports " + std::to_string(count) + " console service" + (count == 1 ? "" : "s") +
           " this console does not implement (a call returns 0 and does nothing):" + names;
}

// The engine's own summary of skipped draws and commands, then what it
// skipped because it could not even read it.
std::vector<std::string> skippedWork() {
    // The counters are copied once, so all lines below describe the same moment.
    emu::engine::EngineCounters counters = emu::console().engine().counters();
    // The engine's summary may be empty; runReport erases it then.
    std::vector<std::string> lines{emu::engine::skippedSummary(counters)};
    // Pairs a count with the singular or plural noun: 1 gives "1 list", 3 gives "3 lists".
    auto count = [](uint64_t n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    if (counters.unknown)
        lines.push_back("the graphics engine skipped " + count(counters.unknown, "command word", "command words") +
                        " with an opcode it does not know");
    using emu::engine::FaultReason;
    // Each fault kind adds a line only when its count is non-zero; n lives only inside its if.
    if (uint64_t n = counters.faultsOf(FaultReason::OutsideMemory))
        lines.push_back("the graphics engine skipped " + count(n, "command", "commands") +
                        " that reached outside console memory: " + emu::engine::outsideMemorySummary(counters));
    if (uint64_t n = counters.faultsOf(FaultReason::EndlessList))
        lines.push_back("the graphics engine abandoned " + count(n, "list", "lists") + " that ran for " +
                        std::to_string(emu::console().engine().wordBudget()) +
                        " words without an end (a list that never ends)");
    if (uint64_t n = counters.faultsOf(FaultReason::CallTooDeep))
        lines.push_back("the graphics engine skipped " + count(n, "call", "calls") + " nested deeper than " +
                        std::to_string(emu::engine::MAX_CALL_DEPTH) + " lists");
    if (uint64_t n = counters.faultsOf(FaultReason::ReturnWithoutCall))
        lines.push_back("the graphics engine skipped " + count(n, "return", "returns") + " without a call to return from");
    if (uint64_t n = counters.guardBandDrops)
        lines.push_back("the graphics engine dropped " + count(n, "triangle", "triangles") +
                        " with a vertex outside the guard band (screen x or y outside 0 to 4095)");
    if (uint64_t n = counters.depthRangeDrops)
        lines.push_back("the graphics engine dropped " + count(n, "triangle", "triangles") +
                        " with a vertex outside the depth range 0 to 65535 (the clip flag, 0x1C, off)");
    if (uint64_t n = counters.swizzledTransfers)
        lines.push_back("the graphics engine copied " + count(n, "block transfer", "block transfers") +
                        " from or to a swizzled image row by row, which scrambles it (a swizzled image is stored "
                        "in blocks of 16 bytes by 8 rows)");
    if (counters.listsCutShort)
        lines.push_back("the run ended while the graphics engine was at work: " +
                        count(counters.listsCutShort, "list", "lists") + " cut short or left unrun");
    for (const std::string &line : emu::console().engine().frameBudget().missedBlanks()) lines.push_back(line);
    return lines;
}

// The module's heap record as the run left it; the fields are read one by
// one, each whole, since a module thread may still be running.
struct HeapAccount {
    uint32_t size, taken, peak, failed, largestFailed;
};
// False when the loader finds no built-in heap record, and callers then say nothing about the
// heap.
bool readHeapRecord(HeapAccount &account) {
    const records::HeapRecord *record = emu::Loader::builtInHeapRecord(emu::console().memory());
    if (!record) return false;
    // Relaxed atomic loads keep each field from being torn, but the five together are not one
    // snapshot.
    auto read = [](const uint32_t &field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); };
    account = {read(record->size), read(record->taken), read(record->peakBytesInUse), read(record->failedAllocations),
               read(record->largestFailedRequest)};
    return true;
}

std::string bytesAskedFor(uint32_t bytes) {
    // The sentinel marks a request that did not fit in 32 bits, so it is not printed as a plain
    // number.
    return bytes == records::HEAP_REQUEST_BEYOND_32_BITS ? "4294967295 bytes or more" : std::to_string(bytes) + " bytes";
}

// The heap's refusals: trouble the module may have met without a word.
std::string heapRefusals() {
    HeapAccount heap;
    // Silent when there is no record or nothing was refused.
    if (!readHeapRecord(heap) || heap.failed == 0) return "";
    return "the module's heap of " + std::to_string(heap.size) + " bytes refused " + std::to_string(heap.failed) +
           (heap.failed == 1 ? " allocation" : " allocations") + ", the largest of " + bytesAskedFor(heap.largestFailed) +
           " (at most " + std::to_string(heap.peak) + " bytes were in use at once)";
}

// The mix's samples that went past full scale.
std::string soundClipped() {
    uint64_t n = emu::console().audio().samplesClipped();
    if (n == 0) return "";
    return "the sound mix went past full scale: " + std::to_string(n) + (n == 1 ? " sample was" : " samples were") +
           " clipped to 16 bits (the channels' sum at their volumes; lower them)";
}

// In real time: how far console time fell behind when the host could not keep up.
std::string realtimeShortfall() {
    const double rate = emu::console().scheduler().realtimeRate();
    // A rate within half a percent of real time stays silent; 0.994 would print as "0.99".
    if (rate >= 0.995) return "";
    char text[128];
    std::snprintf(text, sizeof text, "console time ran at %.2f of real time: the host could not keep up", rate);
    return text;
}

}  // namespace

// The lines are ordered: engine work, unlinked services, heap, sound, watchdog, then real time.
std::vector<std::string> runReport(const emu::LoadedModule &module) {
    std::vector<std::string> lines = skippedWork();
    lines.push_back(unimplementedServices(module));
    lines.push_back(heapRefusals());
    lines.push_back(soundClipped());
    lines.push_back(emu::console().watchdog().summary());
    lines.push_back(realtimeShortfall());
    // std::erase removes every empty string the helpers returned.
    std::erase(lines, std::string());
    return lines;
}

std::string heapSummary() {
    HeapAccount heap;
    if (!readHeapRecord(heap)) return "";
    // A heap that refused requests is reported even if it was never taken, since failures are
    // checked too.
    if (!heap.taken && heap.failed == 0)
        return "The module's heap of " + std::to_string(heap.size) + " bytes was never taken.";
    std::string text = "The module's heap: " + std::to_string(heap.size) + " bytes, at most " +
                       std::to_string(heap.peak) + " in use at once; ";
    if (heap.failed == 0) return text + "no allocation failed.";
    return text + std::to_string(heap.failed) + (heap.failed == 1 ? " allocation" : " allocations") +
           " failed, the largest asking for " + bytesAskedFor(heap.largestFailed) + ".";
}

std::string engineStatistics() {
    std::string text;
    std::string counters = emu::engine::describeCounters(emu::console().engine().counters());
    // Each newline-terminated line of the counter text is indented by two spaces and keeps its own
    // newline.
    for (size_t start = 0, end; (end = counters.find('\n', start)) != std::string::npos; start = end + 1)
        text += "  " + counters.substr(start, end - start + 1);
    // Frame budget lines come without newlines, so one is added to each.
    for (const std::string &line : emu::console().engine().frameBudget().statistics()) text += "  " + line + "\n";
    return text;
}

}  // namespace mirl::app
