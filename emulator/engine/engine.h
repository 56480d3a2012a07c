// The graphics engine: a queue of display lists executed in order, one
// batch at a time, on the engine's own thread, or on a module thread that
// waits for a list in a sync call while the engine thread has not started
// on it (the caller runs it itself, which spares two thread switches).
//
// A list runs up to its stall address (none when it is null) and never
// reads a word at or beyond it; it waits there until the stall address
// moves. The lists behind a stalled list wait too. While the engine has
// work it can do it holds the console clock, taken synchronously when a
// list is queued or its stall address moves, so that console time stands
// still while it draws and nothing it draws depends on host timing. Signal
// and finish handlers (module functions) run, like interrupts, on whichever
// thread runs the batch; a sync, or any other wait, called from one fails
// (kernel/handler_context.h).
#pragma once

#include <mirl/services.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/clock_hold.h"
#include "engine/command_interpreter.h"
#include "engine/registers.h"

namespace mirl::emu {

constexpr uint32_t ENGINE_VIDEO_MEMORY = 0x04000000;
constexpr size_t MAX_QUEUED_LISTS = 64;
constexpr size_t MAX_CALLBACKS = 16;
// Words one list may execute before the engine gives up on it (a list that
// loops for ever); a list of the module holds at most 262144.
constexpr uint64_t DEFAULT_WORD_BUDGET = uint64_t{1} << 26;

// What sceGeListSync and sceGeDrawSync report in mode 1 (peek).
enum class ListState : int { Done = 0, Queued = 1, Running = 2, Stalled = 3 };
constexpr int SYNC_WAIT = 0;
constexpr int SYNC_PEEK = 1;

// One command word as the engine is about to execute it, for tools that
// record what a frame did (frame capture). Registers as they stand before
// the word.
struct TracedCommand {
    uint32_t address;  // physical address of the word
    uint32_t word;
    const engine::RegisterFile &registers;
    uint32_t vertexAddress;  // where a draw would read its vertices
    uint32_t indexAddress;   // and its indices
    const engine::PaletteMemory &palette;
};

class Engine {
public:
    static Engine &instance();

    // The services, with console addresses; results as the services return them.
    int enqueue(uint32_t list, uint32_t stall, int callbackId);
    int updateStall(int listId, uint32_t stall);
    int listSync(int listId, int mode);
    int drawSync(int mode);
    int setCallback(const SceGeCallbackData *callbacks);
    // Waits (as sceGeDrawSync does) until the engine can go no further: every
    // list done, or the first list waiting at its stall address.
    int waitIdle();

    // The registers and counters as the engine left them when it last
    // stopped (list end, stall, idle): after a sync they are the list's.
    engine::RegisterFile registers();
    engine::EngineCounters counters();
    // Wakes the engine thread for lists queued since it last looked, if it
    // has not been told of them; never blocks (the kernel calls it when a
    // console thread starts to wait, so that console time can move on).
    void kick();
    // Puts the engine's state back as it was at power-on (counters stay),
    // so that a harness running unrelated lists one after another gets the
    // same result for a list whatever ran before it. Only while no list is
    // queued; returns false (and changes nothing) otherwise.
    bool resetState();
    // Words a list may execute before it is abandoned as a fault.
    void setWordBudget(uint64_t words);
    uint64_t wordBudget();

    // Called on the engine's thread before every command word it executes,
    // from the next batch of a list on; null stops it.
    void setCommandTracer(std::function<void(const TracedCommand &)> tracer);

private:
    struct Callbacks {
        SceGeCallback signal = nullptr;
        void *signalArgument = nullptr;
        SceGeCallback finish = nullptr;
        void *finishArgument = nullptr;
    };
    struct List {
        int id = 0;
        uint32_t stall = 0;  // physical; 0 = none
        Callbacks callbacks;
        bool started = false;
        // While a thread executes a batch of it (inBatch), only that thread
        // touches its position and word count; other threads look at them
        // only when it is not in a batch.
        bool inBatch = false;
        engine::ListPosition position;
        uint64_t words = 0;  // executed so far
    };
    // A sync caller: waits for one list, for every list up to it, or for
    // the engine to stop.
    enum class Until { ListDone, ListsDone, Idle };
    struct Waiter {
        Until until;
        int listId;
        bool woken = false;
        engine::ClockHold hold{};  // taken when woken, for as long as the waiter is not yet runnable
    };
    enum class BatchEnd { Stall, End };

    Engine();
    void run();
    bool canRun(const List &list) const;
    bool headCanRun() const;
    void takeClockIfWork();
    bool satisfied(const Waiter &waiter) const;
    const List *find(int id) const;
    ListState stateOf(const List *list) const;
    void wakeSatisfiedWaiters();
    // Tells the engine thread of new work: at once when it sleeps, through
    // kickPending_ when it polls.
    void tell();
    // Whether a sync caller may run the lists it waits for itself.
    enum class Lend { No, Yes };
    void wait(Waiter &waiter, std::unique_lock<std::mutex> &lock, Lend lend);
    // The head list can run and no thread is running it.
    bool headIsFree() const;
    // Lets console time move again when no list can run: gives up the
    // engine's clock hold (the lock released meanwhile); false when there
    // is work or no hold.
    bool releaseClockIfNoWork(std::unique_lock<std::mutex> &lock);
    // Runs the head list's next batch on this thread (lock held on entry and
    // exit, released while the batch runs).
    void runHeadBatch(std::unique_lock<std::mutex> &lock);
    void publish();
    BatchEnd runBatch(List &list, uint32_t stall, uint64_t budget);
    void callHandler(SceGeCallback handler, const char *name, uint32_t value, void *argument);

    std::mutex mutex_;
    std::condition_variable work_;     // the engine thread waits here
    std::condition_variable changed_;  // sync callers wait here
    std::deque<std::unique_ptr<List>> queue_;
    std::vector<Callbacks> callbacks_;
    std::list<Waiter *> waiters_;
    int nextId_ = 1;
    engine::ClockHold clockHold_;  // while the engine has work it can do
    // The engine thread looks for work on its own every POLL while it has
    // been busy lately (polling_), so queuing a list need not wake it: the
    // list's sync caller runs it, or the next wait of a console thread, a
    // peek, or the next look starts it (kickPending_ until then).
    bool polling_ = false;
    std::atomic<bool> kickPending_{false};
    uint64_t wordBudget_ = DEFAULT_WORD_BUDGET;
    engine::RegisterFile publishedRegisters_;
    engine::EngineCounters publishedCounters_;

    // Only the thread running a batch (one at a time, handed over under
    // mutex_), or anyone while no list is queued.
    engine::CommandInterpreter interpreter_;
    std::function<void(const TracedCommand &)> tracer_;       // under mutex_
    std::function<void(const TracedCommand &)> batchTracer_;  // the batch's copy
};

}  // namespace mirl::emu
