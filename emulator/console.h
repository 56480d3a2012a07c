// The console on a PC, as one object that owns its parts: memory, the user
// partition, the clock, the kernel, the vertical blank, the display, the
// pad, the memory card, sound and the graphics engine. The parts are made
// in that order, each handed the parts it needs (made before it), and torn
// down in the reverse order. Service files and the host side reach a part
// through the console of the process: `console().kernel()`.
//
// `boot` links the module built into this executable; `run` starts it and
// lets it run for a given console time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/watchdog.h"

namespace mirl::emu {

class Audio;
class Display;
class Engine;
class Kernel;
class Memory;
class Pad;
class Partition;
class Scheduler;
class Storage;
class VerticalBlank;
struct LoadedModule;
namespace engine {
class Clock;
}

constexpr const char *DEFAULT_MODULE_PATH = "ms0:/PSP/GAME/mirl/EBOOT.PBP";

struct RunOptions {
    double seconds = 12.0;
    bool realtime = false;
    std::string modulePath = DEFAULT_MODULE_PATH;
    std::vector<std::string> arguments;  // after the module's own path
    // Console seconds at which the user asks the module to quit (as the
    // console's home menu does); negative: never.
    double exitAt = -1;
};

// How long a module has to end the run once its exit callback was notified
// (console microseconds) before the console ends it.
constexpr uint64_t EXIT_CALLBACK_GRACE = 2000000;

struct RunResult {
    bool moduleStopped = false;  // the module asked to stop and unload itself
    uint64_t consoleTime = 0;    // microseconds at the end
    // How the run ended, with the module's status (the value main returned,
    // 0 for sceKernelExitGame).
    int end = 0;  // a Console::RunEnd
    int exitStatus = 0;
    // Console microseconds at which the user asked the module to quit; UINT64_MAX: never.
    uint64_t exitAskedAt = UINT64_MAX;
};

class Console {
public:
    // ---- the parts ----
    Memory &memory() { return *memory_; }
    Partition &partition() { return *partition_; }
    Scheduler &scheduler() { return *scheduler_; }
    Kernel &kernel() { return *kernel_; }
    VerticalBlank &verticalBlank() { return *verticalBlank_; }
    Display &display() { return *display_; }
    Pad &pad() { return *pad_; }
    Storage &storage() { return *storage_; }
    Audio &audio() { return *audio_; }
    Engine &engine() { return *engine_; }

    // Checks that console memory is mapped and links the module's imports;
    // idempotent.
    bool boot(std::string &error);
    const LoadedModule &module() const { return *module_; }

    // Starts the module and waits until the console time has passed or the
    // module stopped. Once per process.
    bool run(const RunOptions &options, RunResult &result, std::string &error);

    // ---- the run: what `run` does, in steps ----
    // Starts the run clock: the run ends `limit` microseconds of console
    // time from now, or earlier when the module stops.
    void beginRun(uint64_t limit);
    enum class RunEnd {
        TimeUp,
        ModuleStopped,  // it stopped and unloaded itself (main returned, rtExit): its status
        ExitGame,       // sceKernelExitGame: status 0
        QuitWithoutCallback,  // the user asked to quit and the module has no exit callback
        ExitCallbackIgnored,  // its exit callback was notified, but it did not end in time
    };
    RunEnd waitForRunEnd();
    // Ends the run now (the window was closed, the module stopped itself)
    // with the module's status; console time stands still from then on.
    // Nothing happens outside a run, or once it has ended.
    void endRun(RunEnd end, int status = 0);
    // The user asks the module to quit (the window was closed, --exit-at):
    // its exit callback is notified, and the run ends if the module has not
    // ended it EXIT_CALLBACK_GRACE later; without an exit callback the run
    // ends at once.
    void requestExit();
    int exitStatus();
    uint64_t exitAskedAt();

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

    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

private:
    friend Console &console();
    Console();
    ~Console();
    void endRunLocked(RunEnd end, int status);
    void requestExitLocked();
    int exitStatus_ = 0;
    uint64_t exitAskedAt_ = UINT64_MAX;
    bool booted_ = false;
    bool ran_ = false;
    std::vector<std::function<void(uint64_t)>> frameObservers_;  // under the clock's lock
    // Kept under the clock's lock.
    bool runActive_ = false;
    bool runEnded_ = false;
    RunEnd runEnd_ = RunEnd::TimeUp;
    // The parts, in the order they are made (each may be handed those above it).
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<Partition> partition_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Kernel> kernel_;
    std::unique_ptr<VerticalBlank> verticalBlank_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<Pad> pad_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Audio> audio_;
    std::unique_ptr<engine::Clock> engineClock_;  // the clock and the kernel, as the engine sees them
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<LoadedModule> module_;
    Watchdog watchdog_;  // looked at under the clock's lock
};

// The console of this process. Made before any other constructor of the
// program runs (console memory must be mapped before anything keeps a
// pointer or starts a thread) and never destroyed: parked console threads
// run on its parts until the process ends.
Console &console();

// Data-cache write-backs the module asked for (nothing to do on a PC).
uint64_t dataCacheWritebacks();

}  // namespace mirl::emu
