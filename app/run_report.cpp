#include "run_report.h"

#include <cstdio>

#include "engine/engine.h"

namespace mirl::app {
namespace {

std::string unimplementedServices(const emu::LoadedModule &module) {
    std::string names;
    size_t count = 0;
    for (const auto &library : module.imports)
        for (size_t i = 0; i < library.identifiers.size(); ++i) {
            if (library.linked[i]) continue;
            char name[16];
            std::snprintf(name, sizeof name, " 0x%08X", library.identifiers[i]);
            names += (count++ ? ", " : " ") + library.name + name;
        }
    if (count == 0) return "";
    return "the module imports " + std::to_string(count) + " console service" + (count == 1 ? "" : "s") +
           " this console does not implement (a call returns 0 and does nothing):" + names;
}

std::string skippedWork() {
    emu::engine::EngineCounters counters = emu::Engine::instance().counters();
    uint64_t skipped = counters.unknown + counters.unsupported + counters.faults;
    if (skipped == 0) return "";
    std::string parts;
    auto part = [&](uint64_t count, const char *what) {
        if (count) parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    part(counters.unsupported, "it cannot carry out");
    part(counters.unknown, "with an opcode it does not know");
    part(counters.faults, "that reached outside console memory");
    return "the graphics engine skipped " + std::to_string(skipped) + " command" + (skipped == 1 ? "" : "s") + ": " +
           parts;
}

}  // namespace

std::vector<std::string> runReport(const emu::LoadedModule &module) {
    std::vector<std::string> lines;
    for (std::string line : {skippedWork(), unimplementedServices(module)})
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string engineStatistics() {
    emu::engine::EngineCounters counters = emu::Engine::instance().counters();
    std::string text;
    auto line = [&](const char *name, uint64_t value) { text += "  " + std::string(name) + " " + std::to_string(value) + "\n"; };
    line("words", counters.words);
    line("unknown", counters.unknown);
    line("unsupported", counters.unsupported);
    line("faults", counters.faults);
    line("sprites", counters.sprites);
    line("pixels", counters.pixels);
    line("transfers", counters.transfers);
    line("signals", counters.signals);
    line("finishes", counters.finishes);
    line("lists", counters.lists);
    return text;
}

}  // namespace mirl::app
