// The graphics engine: a queue of display lists executed in order.
//
// Lists run at fixed points of the module's calls: a thread that queues a
// list or moves a stall address runs every list that can then run, at once,
// on its own thread, up to the stall addresses (a list never reads a word at
// or beyond its stall address, and the lists behind a stalled list wait).
// The engine sees the module's memory as it stands at those calls, so what
// it draws never depends on host timing.
//
// Its work costs console time (engine/work_cost.h): the engine keeps its own
// clock, when it will be done with the work it has been given, and a sync
// waits in console time until then, so a frame whose work exceeds a
// vertical-blank interval misses its blank. When the engine's clock reaches
// the end of the run it stops, inside a draw if need be, and leaves the
// rest undone.
//
// Signal and finish handlers (module functions) run, like interrupts, on
// the thread that runs the list; a sync, or any other wait, called from one
// fails (kernel/handler_context.h).
#pragma once

#include <mirl/services.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/command_interpreter.h"
#include "engine/engine_clock.h"
#include "engine/frame_budget.h"
#include "engine/registers.h"

namespace mirl::emu {

class Memory;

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
    uint64_t work;  // the engine's work so far, before the word (picoseconds of console time)
};

class Engine {
public:
    // Runs lists out of `memory` (handlers must be its code), its work and
    // waits on `clock`.
    Engine(const Memory &memory, engine::Clock &clock) : memory_(memory), clock_(clock) {}
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The services, with console addresses; results as the services return them.
    int enqueue(uint32_t list, uint32_t stall, int callbackId);
    int updateStall(int listId, uint32_t stall);
    int listSync(int listId, int mode);
    int drawSync(int mode);
    int setCallback(const SceGeCallbackData *callbacks);
    // Waits until the engine can go no further: every list done, or the
    // first list waiting at its stall address.
    int waitIdle();

    // The registers and counters as the engine left them when it last
    // stopped (list end, stall, idle): after a sync they are the list's.
    engine::RegisterFile registers();
    engine::EngineCounters counters();
    // When the engine is busy, frame by frame.
    engine::FrameBudget frameBudget();
    // Puts the engine's state back as it was at power-on (counters stay),
    // so that a harness running unrelated lists one after another gets the
    // same result for a list whatever ran before it. Only while no list is
    // queued; returns false (and changes nothing) otherwise.
    bool resetState();
    // Words a list may execute before it is abandoned as a fault.
    void setWordBudget(uint64_t words);
    uint64_t wordBudget();

    // Called before every command word the engine executes, from the next
    // batch of a list on; null stops it.
    void setCommandTracer(std::function<void(const TracedCommand &)> tracer);
    // For the command tracer only, on the thread that calls it: the
    // transform matrices as they stand before the traced word.
    const engine::Matrices &tracedMatrices() const { return interpreter_.matrices(); }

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
        // Only the thread running the lists (running_) touches these while it runs.
        engine::ListPosition position;
        uint64_t words = 0;  // executed so far
    };
    // A list that has ended, and when it ends in console time (picoseconds).
    struct Ended {
        int id;
        uint64_t doneAt;
    };
    enum class BatchEnd { Stall, End };

    bool canRun(const List &list) const;
    bool headCanRun() const;
    const List *find(int id) const;
    ListState stateOf(const List *list) const;
    // Runs every list that can run, on the calling thread, unless a thread
    // (this one, from a handler, or another) already does (lock held).
    void runLists(std::unique_lock<std::mutex> &lock);
    // Ends the head list: done, or cut short by the end of the run.
    void endHead();
    // Waits (not holding console time back) until `done` holds and no
    // thread runs lists, then until the engine's clock has passed `doneAt`.
    void waitFor(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done,
                 const std::function<uint64_t()> &doneAt);
    // When the list with this id, once it has run, ends in console time
    // (picoseconds); 0 when that has passed.
    uint64_t doneAt(int id) const;
    void forgetPastEnds(uint64_t now);
    void publish();
    BatchEnd runBatch(List &list, uint32_t stall, uint64_t budget);
    void callHandler(SceGeCallback handler, const char *name, uint32_t value, void *argument);
    // Console time now, in picoseconds.
    uint64_t nowPicoseconds();

    const Memory &memory_;
    engine::Clock &clock_;
    std::mutex mutex_;
    std::condition_variable changed_;  // sync callers and waitIdle wait here
    std::deque<std::unique_ptr<List>> queue_;
    std::deque<Ended> ended_;  // in order of id; those whose end has not yet come
    std::vector<Callbacks> callbacks_;
    int nextId_ = 1;
    bool running_ = false;       // a thread is running lists
    uint64_t busyUntil_ = 0;     // the engine's clock: when its work so far is done (picoseconds)
    uint64_t wordBudget_ = DEFAULT_WORD_BUDGET;
    engine::RegisterFile publishedRegisters_;
    engine::EngineCounters publishedCounters_;
    engine::FrameBudget frameBudget_;

    // Only the thread running lists (running_), or anyone while no list is queued.
    engine::CommandInterpreter interpreter_;
    std::function<void(const TracedCommand &)> tracer_;       // under mutex_
    std::function<void(const TracedCommand &)> batchTracer_;  // the batch's copy
};

}  // namespace mirl::emu
