// The `mirl` command: the console on a PC, running the module built into it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "display/display.h"
#include "kernel/kernel.h"
#include "options.h"
#include "pad/pad.h"
#include "services.h"
#include "storage/storage.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILURE_TO_RUN = 1;

void printCard(const std::string &root) {
    auto records = mirl::emu::Storage::instance().fileRecords();
    if (records.empty()) {
        std::printf("The module wrote nothing on the memory card (%s).\n", root.c_str());
        return;
    }
    std::printf("The module wrote on the memory card (%s):\n", root.c_str());
    for (const auto &record : records) {
        std::string host = root + record.path.substr(4);
        std::printf("  %s  written %llu time%s, %llu bytes in all -> %s\n", record.path.c_str(),
                    static_cast<unsigned long long>(record.writeOpens), record.writeOpens == 1 ? "" : "s",
                    static_cast<unsigned long long>(record.bytesWritten), host.c_str());
    }
}

void printStats() {
    std::printf("Console services called:\n");
    for (const auto &service : mirl::emu::serviceTable()) {
        uint64_t calls = mirl::emu::serviceCalls(service.name);
        if (calls) std::printf("  %-32s %llu\n", service.name, static_cast<unsigned long long>(calls));
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    using namespace mirl;
    app::Options options;
    std::string error;
    if (!app::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "mirl: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (options.command == "help") {
        std::fputs(app::usage().c_str(), stdout);
        return 0;
    }
    emu::Console &console = emu::Console::instance();
    if (!console.boot(error)) {
        std::fprintf(stderr, "mirl: %s\n", error.c_str());
        return EXIT_FAILURE_TO_RUN;
    }
    if (!emu::Storage::instance().setRoot(options.ms0, error)) {
        std::fprintf(stderr, "mirl: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    emu::Pad::instance().setScript(options.holds, emu::Kernel::instance().now());
    emu::RunOptions run;
    run.seconds = options.seconds;
    run.realtime = options.realtime;
    run.arguments = options.arguments;
    emu::RunResult result;
    if (!console.run(run, result, error)) {
        std::fprintf(stderr, "mirl: %s\n", error.c_str());
        return EXIT_FAILURE_TO_RUN;
    }
    std::printf("Ran the module %s for %.3f console seconds%s.\n",
                console.module().name.c_str(), result.consoleTime / 1e6,
                result.moduleStopped ? "; it stopped and unloaded itself" : "");
    printCard(emu::Storage::instance().root());
    if (!options.lcdPath.empty()) {
        if (!emu::Display::instance().saveLcdPng(options.lcdPath, error)) {
            std::fprintf(stderr, "mirl: %s\n", error.c_str());
            return EXIT_FAILURE_TO_RUN;
        }
        std::printf("The LCD picture at the end of the run: %s\n", options.lcdPath.c_str());
    }
    if (options.stats) printStats();
    std::fflush(stdout);
    // Module threads are parked, not ended: leave without running destructors under them.
    std::_Exit(result.moduleStopped ? EXIT_FAILURE_TO_RUN : 0);
}
