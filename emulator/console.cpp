/*
 * Builds the one Console and runs a loaded module for a bounded stretch of console time. The
 * constructor wires the parts so that each one is given only parts built before it, and
 * EngineClock adapts the scheduler and kernel for the graphics engine. boot loads the built-in
 * module and starts vertical blanks. run follows boot at most once: it schedules the time limit
 * and an optional exit request, starts the module with its argument block, then waits until
 * endRunLocked records how the run ended. The run's state is read and written under the
 * scheduler's mutex.
 */
#include "console.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/audio.h"
#include "display/display.h"
#include "display/vertical_blank.h"
#include "engine/engine.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "loader/loader.h"
#include "memory/memory.h"
#include "memory/partition.h"
#include "pad/pad.h"
#include "storage/storage.h"

namespace mirl::emu {
namespace {

// How often the run's waiter looks at the watchdog.
constexpr auto WATCHDOG_TICK = std::chrono::milliseconds(50);

// The clock and the kernel, as the graphics engine sees them.
class EngineClock final : public engine::Clock {
public:
    EngineClock(Scheduler &scheduler, Kernel &kernel) : scheduler_(scheduler), kernel_(kernel) {}
    // One lock covers both reads, so the present time and the run's end are taken at the same
    // instant.
    Reading read() override {
        std::lock_guard lock(scheduler_.mutex());
        return {scheduler_.nowLocked(), scheduler_.runEndLocked()};
    }
    uint64_t now() override { return scheduler_.now(); }
    void hold() override { kernel_.holdClock(); }
    void release() override { kernel_.releaseClock(); }
    // The wait runs inside a Kernel::WaitScope that lasts exactly as long as wait() does.
    void waitOutside(const std::function<void()> &wait) override {
        Kernel::WaitScope waiting(kernel_);
        wait();
    }
    void sleepUntil(uint64_t time) override {
        // A time already past wakes the caller at the present instead of asking for a time before
        // it.
        kernel_.sleepUntil([time](uint64_t now) { return std::max(now, time); });
    }

private:
    Scheduler &scheduler_;
    Kernel &kernel_;
};

}  // namespace

Console &console() {
    // Created with new through a static pointer and never deleted, so the console's destructor
    // does not run when the process exits.
    static Console *const owner = new Console();
    return *owner;
}

namespace {
// Before any other constructor of the program: the image must be mirrored
// before anything keeps pointers or starts threads.
__attribute__((constructor(101))) void makeConsoleEarly() { console(); }
}  // namespace

// Each part is handed only parts named before it in this list.
Console::Console()
    : memory_(std::make_unique<Memory>()),
      partition_(std::make_unique<Partition>(*memory_)),
      scheduler_(std::make_unique<Scheduler>()),
      kernel_(std::make_unique<Kernel>(*scheduler_)),
      verticalBlank_(std::make_unique<VerticalBlank>(*scheduler_, *kernel_)),
      display_(std::make_unique<Display>(*memory_)),
      pad_(std::make_unique<Pad>()),
      storage_(std::make_unique<Storage>(*scheduler_)),
      audio_(std::make_unique<Audio>()),
      engineClock_(std::make_unique<EngineClock>(*scheduler_, *kernel_)),
      engine_(std::make_unique<Engine>(*memory_, *engineClock_)),
      module_(std::make_unique<LoadedModule>()),
      watchdog_(*scheduler_, *kernel_) {}

// The members go in the reverse order of their declaration: each part
// before the parts it was handed.
Console::~Console() = default;

// A second call returns true without loading again. A memory error stops boot before anything is
// loaded. On each vertical blank the display goes first, then every frame observer in the order
// added.
bool Console::boot(std::string &error) {
    if (booted_) return true;
    if (!memory_->error().empty()) {
        error = "console memory: " + memory_->error();
        return false;
    }
    if (!Loader::load(*memory_, Loader::builtInModule(), serviceTable(), *module_, error)) return false;
    verticalBlank_->start([this](uint64_t number) {
        display_->onVblank(number);
        for (const auto &look : frameObservers_) look(number);
    });
    booted_ = true;
    return true;
}

// The module path and then each argument, each ending in a zero byte. For example, path "a" with
// argument "bc" gives 'a', 0, 'b', 'c', 0.
std::vector<uint8_t> Console::argumentBlock(const std::string &modulePath, const std::vector<std::string> &arguments) {
    std::vector<uint8_t> block(modulePath.begin(), modulePath.end());
    block.push_back(0);
    for (const auto &argument : arguments) {
        block.insert(block.end(), argument.begin(), argument.end());
        block.push_back(0);
    }
    return block;
}

bool Console::run(const RunOptions &options, RunResult &result, std::string &error) {
    if (!boot(error)) return false;
    if (ran_) {
        error = "the module has already run in this process";
        return false;
    }
    // The test !(seconds >= 0) also rejects NaN, because every comparison with NaN is false.
    if (!(options.seconds >= 0) || !std::isfinite(options.seconds)) {
        error = "the run time must be a number of seconds, 0 or more";
        return false;
    }
    // ran_ is set before the module starts, so even a failed start rules out another run.
    ran_ = true;
    scheduler_->setRealtime(options.realtime);
    // Seconds become microseconds by rounding; for example, 2.5 gives 2500000.
    beginRun(static_cast<uint64_t>(std::llround(options.seconds * 1e6)));
    // A negative or non-finite exitAt means no exit request is scheduled.
    if (options.exitAt >= 0 && std::isfinite(options.exitAt)) {
        Scheduler &scheduler = *scheduler_;
        std::lock_guard lock(scheduler.mutex());
        scheduler.schedule(scheduler.nowLocked() + static_cast<uint64_t>(std::llround(options.exitAt * 1e6)),
                           Scheduler::Kind::Observation, [this] { requestExitLocked(); });
    }
    if (!Loader::start(*kernel_, *module_, argumentBlock(options.modulePath, options.arguments), error)) return false;
    RunEnd end = waitForRunEnd();
    result.moduleStopped = end == RunEnd::ModuleStopped;
    result.end = static_cast<int>(end);
    result.exitStatus = exitStatus();
    result.exitAskedAt = exitAskedAt();
    result.consoleTime = scheduler_->now();
    return true;
}

void Console::observeAt(uint64_t time, std::function<void()> look) {
    Scheduler &scheduler = *scheduler_;
    std::lock_guard lock(scheduler.mutex());
    scheduler.schedule(time, Scheduler::Kind::Observation, std::move(look));
}

void Console::addFrameObserver(std::function<void(uint64_t)> look) {
    {
        std::lock_guard lock(scheduler_->mutex());
        frameObservers_.push_back(std::move(look));
    }
    verticalBlank_->setEveryBlank(true);
}

void Console::beginRun(uint64_t limit) {
    Scheduler &scheduler = *scheduler_;
    std::lock_guard lock(scheduler.mutex());
    uint64_t now = scheduler.nowLocked();
    runActive_ = true;
    runEnded_ = false;
    exitStatus_ = 0;
    exitAskedAt_ = UINT64_MAX;
    // If now + limit would overflow, the end is saturated to UINT64_MAX instead. exitAskedAt_
    // holding UINT64_MAX marks that no exit has been asked for yet.
    scheduler.schedule(limit > UINT64_MAX - now ? UINT64_MAX : now + limit, Scheduler::Kind::EndOfRun,
                       [this] { endRunLocked(RunEnd::TimeUp, 0); });
}

Console::RunEnd Console::waitForRunEnd() {
    Kernel::WaitScope waiting(*kernel_);
    Scheduler &scheduler = *scheduler_;
    std::unique_lock lock(scheduler.mutex());
    watchdog_.reset();
    while (!runEnded_) {
        // Wakes when the scheduler signals a change, or after WATCHDOG_TICK at the latest. Each
        // wake-up before the end lets the watchdog look.
        scheduler.changed().wait_for(lock, WATCHDOG_TICK);
        if (!runEnded_) watchdog_.look();
    }
    return runEnd_;
}

void Console::endRun(RunEnd end, int status) {
    std::lock_guard lock(scheduler_->mutex());
    endRunLocked(end, status);
}

void Console::endRunLocked(RunEnd end, int status) {
    // Only the first end is recorded. A later end, such as the time limit after an exit, returns
    // at once.
    if (!runActive_ || runEnded_) return;
    runEnded_ = true;
    runEnd_ = end;
    exitStatus_ = status;
    scheduler_->stop();
}

void Console::requestExit() {
    std::lock_guard lock(scheduler_->mutex());
    requestExitLocked();
}

void Console::requestExitLocked() {
    // Only the first request counts, because exitAskedAt_ then stops holding UINT64_MAX.
    if (!runActive_ || runEnded_ || exitAskedAt_ != UINT64_MAX) return;
    Scheduler &scheduler = *scheduler_;
    exitAskedAt_ = scheduler.nowLocked();
    // When the kernel's notification returns false, the run ends at once. Otherwise the module has
    // EXIT_CALLBACK_GRACE of console time before the run ends as ExitCallbackIgnored with status
    // 1.
    if (!kernel_->notifyExitCallbackLocked()) {
        endRunLocked(RunEnd::QuitWithoutCallback, 0);
        return;
    }
    scheduler.schedule(exitAskedAt_ + EXIT_CALLBACK_GRACE, Scheduler::Kind::EndOfRun,
                       [this] { endRunLocked(RunEnd::ExitCallbackIgnored, 1); });
}

int Console::exitStatus() {
    std::lock_guard lock(scheduler_->mutex());
    return exitStatus_;
}

uint64_t Console::exitAskedAt() {
    std::lock_guard lock(scheduler_->mutex());
    return exitAskedAt_;
}

}  // namespace mirl::emu
