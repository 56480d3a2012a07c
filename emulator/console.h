// The console on a PC, as one object: memory, loader, clock, display, pad,
// memory card and graphics engine. `boot` maps memory and links the module
// built into this executable; `run` starts it and lets it run for a given
// console time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel/watchdog.h"
#include "loader/loader.h"
#include "storage/storage.h"

namespace mirl::emu {

constexpr const char *DEFAULT_MODULE_PATH = "ms0:/PSP/GAME/mirl/EBOOT.PBP";

struct RunOptions {
    double seconds = 12.0;
    bool realtime = false;
    std::string modulePath = DEFAULT_MODULE_PATH;
    std::vector<std::string> arguments;  // after the module's own path
};

struct RunResult {
    bool moduleStopped = false;  // the module asked to stop and unload itself
    uint64_t consoleTime = 0;    // microseconds at the end
};

class Console {
public:
    static Console &instance();

    // Maps console memory and links the module's imports; idempotent.
    bool boot(std::string &error);
    const LoadedModule &module() const { return module_; }

    // Starts the module and waits until the console time has passed or the
    // module stopped. Once per process.
    bool run(const RunOptions &options, RunResult &result, std::string &error);

    // ---- the run: what `run` does, in steps ----
    // Starts the run clock: the run ends `limit` microseconds of console
    // time from now, or earlier when the module stops.
    void beginRun(uint64_t limit);
    enum class RunEnd { TimeUp, ModuleStopped };
    RunEnd waitForRunEnd();
    // Ends the run now (the window was closed, the module stopped itself);
    // console time stands still from then on. Nothing happens outside a run.
    void endRun(RunEnd end);

    // ---- what the host sees of a run ----
    // Calls `look` at console time `time` (microseconds), after the blank
    // that may fall on that moment, with the clock's lock held.
    void observeAt(uint64_t time, std::function<void()> look);
    // Calls `look` after every vertical blank, with its number (the LCD has
    // just been scanned out), with the clock's lock held. Every blank is
    // then shown, none skipped on a jump of virtual time.
    void addFrameObserver(std::function<void(uint64_t blank)> look);

    // Times console time stood still in this run (kept after it ends).
    Watchdog &watchdog() { return watchdog_; }

    // The argument block handed to module_start: NUL-terminated strings.
    static std::vector<uint8_t> argumentBlock(const std::string &modulePath, const std::vector<std::string> &arguments);

private:
    Console() = default;
    void endRunLocked(RunEnd end);
    bool booted_ = false;
    bool ran_ = false;
    std::vector<std::function<void(uint64_t)>> frameObservers_;  // under the clock's lock
    // Kept under the clock's lock.
    bool runActive_ = false;
    bool runEnded_ = false;
    RunEnd runEnd_ = RunEnd::TimeUp;
    LoadedModule module_;
    Watchdog watchdog_;  // looked at under the clock's lock
};

// Data-cache write-backs the module asked for (nothing to do on a PC).
uint64_t dataCacheWritebacks();

}  // namespace mirl::emu
