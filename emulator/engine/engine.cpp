#include "engine/engine.h"

#include <algorithm>

#include "engine/clock_hold.h"
#include "engine/console_access.h"
#include "engine/work_cost.h"
#include "errors.h"
#include "kernel/handler_context.h"
#include "memory/memory.h"

namespace mirl::emu {
namespace {

constexpr uint64_t PS = engine::PICOSECONDS_PER_MICROSECOND;
// Ended lists whose end in console time is remembered for their syncs; an
// older one counts as done.
constexpr size_t MAX_ENDED = 4096;

// The handlers by name, for the refusal of a wait inside one.
constexpr const char *SIGNAL_HANDLER = "the graphics engine's signal handler";
constexpr const char *FINISH_HANDLER = "the graphics engine's finish handler";

// Handlers must be functions of the executable: in a read-only part of the
// image (null means no handler).
bool isModuleCode(const Memory &memory, SceGeCallback handler) {
    if (!handler) return true;
    auto address = reinterpret_cast<uintptr_t>(handler);
    for (const Segment &segment : memory.imageSegments())
        if (!segment.writable && address >= segment.start && address < segment.end) return true;
    return false;
}

uint64_t picoseconds(uint64_t microseconds) { return microseconds > UINT64_MAX / PS ? UINT64_MAX : microseconds * PS; }

}  // namespace

uint64_t Engine::nowPicoseconds() { return picoseconds(clock_.now()); }

bool Engine::canRun(const List &list) const { return list.stall == 0 || list.position.next < list.stall; }

bool Engine::headCanRun() const { return !queue_.empty() && canRun(*queue_.front()); }

const Engine::List *Engine::find(int id) const {
    for (const auto &list : queue_)
        if (list->id == id) return list.get();
    return nullptr;
}

ListState Engine::stateOf(const List *list) const {
    if (!list) return ListState::Done;
    if (list != queue_.front().get()) return ListState::Queued;
    if (!canRun(*list)) return ListState::Stalled;
    return list->started ? ListState::Running : ListState::Queued;
}

uint64_t Engine::doneAt(int id) const {
    // Lists end in the order of their ids, each no earlier than the one before.
    for (auto ended = ended_.rbegin(); ended != ended_.rend(); ++ended)
        if (ended->id <= id) return ended->doneAt;
    return 0;
}

void Engine::forgetPastEnds(uint64_t now) {
    while (!ended_.empty() && ended_.front().doneAt <= now) ended_.pop_front();
}

void Engine::endHead() {
    ended_.push_back({queue_.front()->id, busyUntil_});
    if (ended_.size() > MAX_ENDED) ended_.pop_front();
    queue_.pop_front();
}

void Engine::runLists(std::unique_lock<std::mutex> &lock) {
    if (running_ || !headCanRun()) return;
    running_ = true;
    // Console time stands still while the engine works; the work is bounded
    // by the end of the run, so the watchdog leaves it alone.
    engine::ClockHold hold = engine::ClockHold::take(clock_);
    while (headCanRun()) {
        const engine::Clock::Reading reading = clock_.read();
        const uint64_t now = picoseconds(reading.now), runEnd = picoseconds(reading.runEnd);
        forgetPastEnds(now);
        // The engine starts when it is done with what it was given before.
        const uint64_t start = std::max(now, busyUntil_);
        List &list = *queue_.front();
        if (start >= runEnd) {
            interpreter_.listCutShort();  // the run is over: left unrun
            endHead();
            publish();  // counted at once, as every other end of a list
            continue;
        }
        const uint64_t workBefore = interpreter_.counters().work;
        interpreter_.setWorkLimit(runEnd == UINT64_MAX ? UINT64_MAX : workBefore + (runEnd - start));
        list.started = true;
        const uint32_t stall = list.stall;
        const uint64_t budget = wordBudget_;
        batchTracer_ = tracer_;
        lock.unlock();
        BatchEnd end = runBatch(list, stall, budget);
        lock.lock();
        const uint64_t work = interpreter_.counters().work - workBefore;
        frameBudget_.add(start, start + work);
        busyUntil_ = start + work;
        if (interpreter_.workExhausted()) {
            interpreter_.listCutShort();
            endHead();
        } else if (end == BatchEnd::End) {
            interpreter_.listEnded();
            endHead();
        }
        publish();
    }
    interpreter_.setWorkLimit(UINT64_MAX);
    running_ = false;
    changed_.notify_all();
    lock.unlock();
    hold.release();  // console time may move (perhaps at once, on this thread)
    lock.lock();
}

void Engine::waitFor(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done,
                     const std::function<uint64_t()> &doneAt) {
    if (!done() || running_) {
        lock.unlock();
        clock_.waitOutside([&] {
            lock.lock();
            changed_.wait(lock, [&] { return done() && !running_; });
            lock.unlock();
        });
        lock.lock();
    }
    const uint64_t at = doneAt();
    if (at <= nowPicoseconds()) return;
    lock.unlock();
    clock_.sleepUntil((at + PS - 1) / PS);
    lock.lock();
}

void Engine::publish() {
    publishedRegisters_ = interpreter_.registers();
    publishedCounters_ = interpreter_.counters();
}

int Engine::enqueue(uint32_t list, uint32_t stall, int callbackId) {
    uint32_t start = list & PHYSICAL_MASK;
    if (!engine::consoleBytes(start, 4, Access::Read)) return ERROR_ILLEGAL_ADDRESS;
    std::unique_lock lock(mutex_);
    if (queue_.size() >= MAX_QUEUED_LISTS) return ERROR_NO_MEMORY;
    auto entry = std::make_unique<List>();
    entry->id = nextId_++;
    entry->stall = stall & PHYSICAL_MASK;
    // An unknown callback id queues the list without handlers.
    if (callbackId >= 0 && static_cast<size_t>(callbackId) < callbacks_.size())
        entry->callbacks = callbacks_[static_cast<size_t>(callbackId)];
    entry->position.next = start;
    int id = entry->id;
    queue_.push_back(std::move(entry));
    runLists(lock);
    return id;
}

int Engine::updateStall(int listId, uint32_t stall) {
    std::unique_lock lock(mutex_);
    for (auto &list : queue_) {
        if (list->id != listId) continue;
        list->stall = stall & PHYSICAL_MASK;
        runLists(lock);
        return 0;
    }
    // A list that has already ended has nothing left to release.
    return listId > 0 && listId < nextId_ ? 0 : ERROR_UNKNOWN_ID;
}

int Engine::listSync(int listId, int mode) {
    std::unique_lock lock(mutex_);
    if (listId <= 0 || listId >= nextId_) return ERROR_UNKNOWN_ID;
    if (mode == SYNC_PEEK) {
        if (const List *list = find(listId)) return static_cast<int>(stateOf(list));
        // Run, but the engine's clock has not yet reached its end.
        return static_cast<int>(doneAt(listId) > nowPicoseconds() ? ListState::Running : ListState::Done);
    }
    if (mode != SYNC_WAIT) return ERROR_ILLEGAL_ARGUMENT;
    if (inHandler()) return refuseWaitInHandler("sceGeListSync");  // it would wait for itself
    waitFor(lock, [&] { return find(listId) == nullptr; }, [&] { return doneAt(listId); });
    return 0;
}

int Engine::drawSync(int mode) {
    std::unique_lock lock(mutex_);
    if (mode == SYNC_PEEK) {
        if (!queue_.empty()) return static_cast<int>(stateOf(queue_.front().get()));
        return static_cast<int>(busyUntil_ > nowPicoseconds() ? ListState::Running : ListState::Done);
    }
    if (mode != SYNC_WAIT) return ERROR_ILLEGAL_ARGUMENT;
    if (inHandler()) return refuseWaitInHandler("sceGeDrawSync");  // it would wait for itself
    // Lists run in the order of their ids.
    const int last = nextId_ - 1;
    waitFor(lock, [&] { return queue_.empty() || queue_.front()->id > last; }, [&] { return doneAt(last); });
    return 0;
}

int Engine::waitIdle() {
    std::unique_lock lock(mutex_);
    if (inHandler()) return refuseWaitInHandler("Engine::waitIdle");  // it would wait for itself
    waitFor(lock, [&] { return !headCanRun(); }, [] { return uint64_t{0}; });
    return 0;
}

int Engine::setCallback(const SceGeCallbackData *callbacks) {
    if (!callbacks) return ERROR_ILLEGAL_ADDRESS;
    if (!isModuleCode(memory_, callbacks->signalFunc) || !isModuleCode(memory_, callbacks->finishFunc)) return ERROR_ILLEGAL_ADDRESS;
    std::lock_guard lock(mutex_);
    if (callbacks_.size() >= MAX_CALLBACKS) return ERROR_NO_MEMORY;
    callbacks_.push_back({callbacks->signalFunc, callbacks->signalArg, callbacks->finishFunc, callbacks->finishArg});
    return static_cast<int>(callbacks_.size() - 1);
}

engine::RegisterFile Engine::registers() {
    std::lock_guard lock(mutex_);
    return publishedRegisters_;
}

engine::EngineCounters Engine::counters() {
    std::lock_guard lock(mutex_);
    return publishedCounters_;
}

engine::FrameBudget Engine::frameBudget() {
    std::lock_guard lock(mutex_);
    return frameBudget_;
}

bool Engine::resetState() {
    std::lock_guard lock(mutex_);
    // With the queue empty no thread runs lists, and none starts but under this lock.
    if (!queue_.empty() || running_) return false;
    interpreter_.resetState();
    publish();
    return true;
}

void Engine::setWordBudget(uint64_t words) {
    std::lock_guard lock(mutex_);
    wordBudget_ = words;
}

uint64_t Engine::wordBudget() {
    std::lock_guard lock(mutex_);
    return wordBudget_;
}

void Engine::callHandler(SceGeCallback handler, const char *name, uint32_t value, void *argument) {
    if (!handler) return;
    HandlerScope scope(name);
    handler(static_cast<int>(value), argument);
}

Engine::BatchEnd Engine::runBatch(List &list, uint32_t stall, uint64_t budget) {
    engine::ListPosition &position = list.position;
    engine::ConsoleRange range;
    for (;;) {
        uint32_t address = position.next;
        if (stall != 0 && address >= stall) return BatchEnd::Stall;
        if (interpreter_.workExhausted()) return BatchEnd::End;  // the end of the run has come
        if (list.words >= budget) {
            interpreter_.listFault(engine::FaultReason::EndlessList);
            return BatchEnd::End;
        }
        if (!range.contains(address, 4)) {
            range = engine::readableRangeAt(address);
            if (!range.contains(address, 4)) {
                interpreter_.listFault(engine::FaultReason::OutsideMemory);  // ran off console memory
                return BatchEnd::End;
            }
        }
        uint32_t word = engine::loadWord(range.at(address));
        position.next = address + 4;
        ++list.words;
        if (batchTracer_)
            batchTracer_({address, word, interpreter_.registers(), interpreter_.vertexAddress(),
                          interpreter_.indexAddress(), interpreter_.palette(), interpreter_.counters().work});
        engine::Step step = interpreter_.execute(word, position);
        switch (step.kind) {
        case engine::StepKind::End: return BatchEnd::End;
        case engine::StepKind::Signal:
            callHandler(list.callbacks.signal, SIGNAL_HANDLER, step.value, list.callbacks.signalArgument);
            break;
        case engine::StepKind::Finish:
            callHandler(list.callbacks.finish, FINISH_HANDLER, step.value, list.callbacks.finishArgument);
            break;
        case engine::StepKind::Continue: break;
        }
    }
}

void Engine::setCommandTracer(std::function<void(const TracedCommand &)> tracer) {
    std::lock_guard lock(mutex_);
    tracer_ = std::move(tracer);
}

}  // namespace mirl::emu
