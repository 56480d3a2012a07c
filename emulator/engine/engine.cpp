#include "engine/engine.h"

#include <chrono>

#include "engine/console_access.h"
#include "errors.h"
#include "kernel/handler_context.h"
#include "kernel/kernel.h"
#include "memory/memory.h"

namespace mirl::emu {
namespace {

// How often the engine thread looks for work on its own, and for how long
// after its last work it keeps looking before it sleeps until woken.
constexpr auto POLL = std::chrono::milliseconds(1);
constexpr auto BUSY_SPELL = std::chrono::milliseconds(200);

void kickEngine() { Engine::instance().kick(); }

// The handlers by name, for the refusal of a wait inside one.
constexpr const char *SIGNAL_HANDLER = "the graphics engine's signal handler";
constexpr const char *FINISH_HANDLER = "the graphics engine's finish handler";

// Handlers must be functions of the executable: in a read-only part of the
// image (null means no handler).
bool isModuleCode(SceGeCallback handler) {
    if (!handler) return true;
    auto address = reinterpret_cast<uintptr_t>(handler);
    for (const Segment &segment : Memory::instance().imageSegments())
        if (!segment.writable && address >= segment.start && address < segment.end) return true;
    return false;
}

}  // namespace

Engine &Engine::instance() {
    // Never destroyed: its thread lives as long as the process.
    static Engine *engine = new Engine();
    return *engine;
}

Engine::Engine() {
    Kernel::instance().setWaitHook(kickEngine);
    std::thread([this] { run(); }).detach();
}

void Engine::kick() {
    if (kickPending_.exchange(false)) work_.notify_one();
}

void Engine::tell() {
    if (polling_) kickPending_ = true;
    else work_.notify_one();
}

bool Engine::canRun(const List &list) const { return list.inBatch || list.stall == 0 || list.position.next < list.stall; }

bool Engine::headCanRun() const { return !queue_.empty() && canRun(*queue_.front()); }

void Engine::takeClockIfWork() {
    // Taken here, on the caller's thread, so that console time cannot move
    // between the caller handing work over and the engine starting on it.
    if (!clockHold_.held() && headCanRun()) clockHold_ = engine::ClockHold::take();
}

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

bool Engine::satisfied(const Waiter &waiter) const {
    switch (waiter.until) {
    case Until::ListDone: return find(waiter.listId) == nullptr;
    // Lists run in the order of their ids.
    case Until::ListsDone: return queue_.empty() || queue_.front()->id > waiter.listId;
    case Until::Idle: return !headCanRun();
    }
    return true;
}

void Engine::wakeSatisfiedWaiters() {
    bool any = false;
    for (Waiter *waiter : waiters_) {
        if (waiter->woken || !satisfied(*waiter)) continue;
        // The waiter is runnable from now on, but only counts as such once it
        // leaves its wait; hold the clock for it until then.
        waiter->hold = engine::ClockHold::take();
        waiter->woken = true;
        any = true;
    }
    if (any) changed_.notify_all();
}

void Engine::wait(Waiter &waiter, std::unique_lock<std::mutex> &lock, Lend lend) {
    if (lend == Lend::Yes) {
        // Rather than hand the list to the engine thread and sleep until it
        // is done (two thread switches, more than a small draw takes), the
        // caller runs what the engine thread has not started. The caller is
        // not waiting yet, so console time stands still as it would.
        while (!satisfied(waiter) && headIsFree()) runHeadBatch(lock);
        releaseClockIfNoWork(lock);
        if (satisfied(waiter)) {
            if (headIsFree()) work_.notify_one();  // lists behind the caller's
            return;
        }
    }
    if (headIsFree()) work_.notify_one();
    waiters_.push_back(&waiter);
    lock.unlock();
    engine::ClockHold hold;
    {
        Kernel::WaitScope waiting(Kernel::instance());
        lock.lock();
        changed_.wait(lock, [&] { return waiter.woken; });
        waiters_.remove(&waiter);
        hold = std::move(waiter.hold);
        lock.unlock();
    }
    hold.release();  // runnable again: console time may move
    lock.lock();
}

void Engine::publish() {
    publishedRegisters_ = interpreter_.registers();
    publishedCounters_ = interpreter_.counters();
}

int Engine::enqueue(uint32_t list, uint32_t stall, int callbackId) {
    uint32_t start = list & PHYSICAL_MASK;
    if (!engine::consoleBytes(start, 4, Access::Read)) return ERROR_ILLEGAL_ADDRESS;
    std::lock_guard lock(mutex_);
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
    takeClockIfWork();
    tell();
    return id;
}

int Engine::updateStall(int listId, uint32_t stall) {
    std::lock_guard lock(mutex_);
    for (auto &list : queue_) {
        if (list->id != listId) continue;
        list->stall = stall & PHYSICAL_MASK;
        takeClockIfWork();
        tell();
        return 0;
    }
    // A list that has already ended has nothing left to release.
    return listId > 0 && listId < nextId_ ? 0 : ERROR_UNKNOWN_ID;
}

int Engine::listSync(int listId, int mode) {
    std::unique_lock lock(mutex_);
    if (listId <= 0 || listId >= nextId_) return ERROR_UNKNOWN_ID;
    if (mode == SYNC_PEEK) {
        kick();  // a module that polls must see its list go on
        return static_cast<int>(stateOf(find(listId)));
    }
    if (mode != SYNC_WAIT) return ERROR_ILLEGAL_ARGUMENT;
    if (inHandler()) return refuseWaitInHandler("sceGeListSync");  // it would wait for itself
    Waiter waiter{Until::ListDone, listId};
    if (!satisfied(waiter)) wait(waiter, lock, Lend::Yes);
    return 0;
}

int Engine::drawSync(int mode) {
    std::unique_lock lock(mutex_);
    if (mode == SYNC_PEEK) {
        kick();
        return static_cast<int>(queue_.empty() ? ListState::Done : stateOf(queue_.front().get()));
    }
    if (mode != SYNC_WAIT) return ERROR_ILLEGAL_ARGUMENT;
    if (inHandler()) return refuseWaitInHandler("sceGeDrawSync");  // it would wait for itself
    Waiter waiter{Until::ListsDone, nextId_ - 1};
    if (!satisfied(waiter)) wait(waiter, lock, Lend::Yes);
    return 0;
}

int Engine::waitIdle() {
    std::unique_lock lock(mutex_);
    if (inHandler()) return refuseWaitInHandler("Engine::waitIdle");  // it would wait for itself
    Waiter waiter{Until::Idle, 0};
    if (!satisfied(waiter)) wait(waiter, lock, Lend::No);
    return 0;
}

int Engine::setCallback(const SceGeCallbackData *callbacks) {
    if (!callbacks) return ERROR_ILLEGAL_ADDRESS;
    if (!isModuleCode(callbacks->signalFunc) || !isModuleCode(callbacks->finishFunc)) return ERROR_ILLEGAL_ADDRESS;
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

bool Engine::resetState() {
    std::lock_guard lock(mutex_);
    // With the queue empty the engine thread is outside any batch, and it
    // touches the interpreter again only for a list queued under this lock.
    if (!queue_.empty()) return false;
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
                          interpreter_.indexAddress(), interpreter_.palette()});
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

bool Engine::releaseClockIfNoWork(std::unique_lock<std::mutex> &lock) {
    if (headCanRun() || !clockHold_.held()) return false;
    engine::ClockHold hold = std::move(clockHold_);
    lock.unlock();
    hold.release();
    lock.lock();
    return true;
}

bool Engine::headIsFree() const { return headCanRun() && !queue_.front()->inBatch; }

void Engine::runHeadBatch(std::unique_lock<std::mutex> &lock) {
    List &list = *queue_.front();
    list.started = true;
    list.inBatch = true;
    uint32_t stall = list.stall;
    uint64_t budget = wordBudget_;
    batchTracer_ = tracer_;
    lock.unlock();
    BatchEnd end = runBatch(list, stall, budget);
    lock.lock();
    list.inBatch = false;
    if (end == BatchEnd::End) {
        interpreter_.listEnded();
        queue_.pop_front();
    }
    publish();
    wakeSatisfiedWaiters();
}

void Engine::run() {
    std::unique_lock lock(mutex_);
    auto lastWork = std::chrono::steady_clock::now();
    for (;;) {
        if (headIsFree()) {
            kickPending_ = false;
            runHeadBatch(lock);
            lastWork = std::chrono::steady_clock::now();
            continue;
        }
        // A list a sync caller is running keeps the clock held: the caller
        // lets it go, or hands the rest back here.
        if (releaseClockIfNoWork(lock)) continue;
        if (std::chrono::steady_clock::now() - lastWork < BUSY_SPELL) {
            polling_ = true;
            work_.wait_for(lock, POLL);
            polling_ = false;
        } else {
            work_.wait(lock);
        }
    }
}

}  // namespace mirl::emu
