// The `mirl` command: the console on a PC, running the module built into it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "display/display.h"
#include "kernel/scheduler.h"
#include "lcd_png.h"
#include "options.h"
#include "pad/pad.h"
#include "services.h"
#include "storage/storage.h"
#ifdef MIRL_HAVE_WINDOW
#include "window.h"
#endif

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILURE_TO_RUN = 1;
// A window run without --seconds lasts until the window is closed.
constexpr double WINDOW_RUN_SECONDS = 1e6;

std::string windowKeys() {
#ifdef MIRL_HAVE_WINDOW
    return mirl::emu::Window::keyHelp();
#else
    return "";
#endif
}

// Runs the module, in a window when asked; false with a message on failure.
bool runModule(const mirl::app::Options &options, mirl::emu::RunResult &result, std::string &error, int &status) {
    using namespace mirl;
    emu::RunOptions run;
    run.seconds = options.seconds;
    run.realtime = options.realtime;
    run.arguments = options.arguments;
    emu::Console &console = emu::Console::instance();
    if (!options.window) return console.run(run, result, error);
#ifdef MIRL_HAVE_WINDOW
    emu::Window window;
    if (!window.open(options.scale, error)) {
        status = EXIT_USAGE;
        return false;
    }
    run.realtime = true;
    if (!options.secondsGiven) run.seconds = WINDOW_RUN_SECONDS;
    std::atomic<bool> done{false};
    bool ran = false;
    std::thread runner([&] {
        ran = console.run(run, result, error);
        done = true;
    });
    if (window.run([&] { return done.load(); })) console.endRun(emu::Console::RunEnd::TimeUp);
    runner.join();
    return ran;
#else
    error = "this mirl was built without window support (SDL2)";
    status = EXIT_USAGE;
    return false;
#endif
}

// Error messages may quote what the user or the module gave: control bytes
// are shown escaped, never sent to the terminal.
void complain(const std::string &message) {
    std::string shown;
    for (unsigned char c : message) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::fprintf(stderr, "mirl: %s\n", shown.c_str());
}

// What reached the card, and then, per file, what failed: a file that did
// not reach the card whole is never listed as written.
void printCard(const std::string &root) {
    auto records = mirl::emu::Storage::instance().fileRecords();
    bool wrote = false;
    for (const auto &record : records) {
        if (record.failed() || record.writeOpens == 0) continue;
        if (!wrote) std::printf("The module wrote on the memory card (%s):\n", root.c_str());
        wrote = true;
        std::string host = root + record.path.substr(4);
        std::printf("  %s  written %llu time%s, %llu bytes in all -> %s\n", record.path.c_str(),
                    static_cast<unsigned long long>(record.writeOpens), record.writeOpens == 1 ? "" : "s",
                    static_cast<unsigned long long>(record.bytesWritten), host.c_str());
    }
    if (!wrote) std::printf("The module wrote nothing on the memory card (%s).\n", root.c_str());
    auto failed = mirl::emu::Storage::instance().failedFiles();
    if (failed.empty()) return;
    std::printf("The memory card failed the module:\n");
    for (const auto &record : failed)
        std::printf("  %s: %s\n", record.path.c_str(), mirl::emu::describeFailures(record).c_str());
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
        complain(error);
        return EXIT_USAGE;
    }
    if (options.command == "help") {
        std::fputs(app::usage(windowKeys()).c_str(), stdout);
        return 0;
    }
    if (!options.lcdPath.empty() && !app::checkPictureTarget(options.lcdPath, error)) {
        complain("--lcd: " + error);
        return EXIT_USAGE;
    }
    emu::Console &console = emu::Console::instance();
    if (!console.boot(error)) {
        complain(error);
        return EXIT_FAILURE_TO_RUN;
    }
    if (!emu::Storage::instance().setRoot(options.ms0, error)) {
        complain(error);
        return EXIT_USAGE;
    }
    emu::Pad::instance().setScript(options.holds, emu::Scheduler::instance().now());
    emu::RunResult result;
    int status = EXIT_FAILURE_TO_RUN;
    if (!runModule(options, result, error, status)) {
        complain(error);
        return status;
    }
    std::printf("Ran the module %s for %.3f console seconds%s.\n",
                console.module().name.c_str(), result.consoleTime / 1e6,
                result.moduleStopped ? "; it stopped and unloaded itself" : "");
    printCard(emu::Storage::instance().root());
    if (!options.lcdPath.empty()) {
        app::Picture lcd{emu::LCD_WIDTH, emu::LCD_HEIGHT, emu::Display::instance().lcd()};
        if (!app::writePng(options.lcdPath, lcd, error)) {
            complain(error);
            return EXIT_FAILURE_TO_RUN;
        }
        std::printf("The LCD picture at the end of the run: %s\n", options.lcdPath.c_str());
    }
    if (options.stats) printStats();
    std::fflush(stdout);
    // Module threads are parked, not ended: leave without running destructors under them.
    std::_Exit(result.moduleStopped ? EXIT_FAILURE_TO_RUN : 0);
}
