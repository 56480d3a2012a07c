/*
 * Runs console threads as detached host threads and keeps runnable_, the count of console threads
 * not waiting; console time may move only while runnable_ and clockHolds_ are both zero. Every
 * wait goes through becomeWaiting, which lowers the count and lets the scheduler advance, then
 * sleeps on a condition variable under the scheduler's mutex. The count is raised again by whoever
 * wakes the thread (a scheduled WakeUp event or wake), or by the waiter itself for change waits
 * and WaitScope. Host threads the kernel did not start are counted on their first wait through
 * registerCaller.
 */
#include "kernel/kernel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "errors.h"
#include "kernel/handler_context.h"
#include "kernel/kernel_objects.h"

namespace mirl::emu {
namespace {

// A console stack request below this still gets this much host stack: 0x4000 bytes asked gives
// 262144, or eight times that under MIRL_SANITIZED.
constexpr size_t MIN_HOST_STACK = 256 * 1024;
#ifdef MIRL_SANITIZED
constexpr size_t SANITIZER_STACK_FACTOR = 8;
#else
constexpr size_t SANITIZER_STACK_FACTOR = 1;
#endif

// Whether this host thread is already counted in runnable_. threadMain sets it, or registerCaller
// on the thread's first wait; finishThread clears it.
thread_local bool registeredThread = false;

}  // namespace

namespace {
// The console thread the calling host thread runs, if the kernel made it.
thread_local void *currentThread = nullptr;
// Console time the thread's service calls cost and it has not yet waited.
thread_local uint64_t serviceTimeOwed = 0;
}  // namespace

// Sharing the scheduler's mutex and condition variable puts the clock and every kernel object
// under one lock.
Kernel::Kernel(Scheduler &scheduler)
    : scheduler_(scheduler), mutex_(scheduler_.mutex()), changed_(scheduler_.changed()) {}

Kernel::~Kernel() = default;

// The caller must hold the lock. A host thread is counted once, so the decrement in becomeWaiting
// that follows always has a matching increment.
void Kernel::registerCaller(std::unique_lock<std::mutex> &) {
    if (!registeredThread) {
        registeredThread = true;
        ++runnable_;
    }
}

void Kernel::delay(uint64_t microseconds) {
    std::unique_lock lock(mutex_);
    registerCaller(lock);
    sleepUntil(lock, scheduler_.nowLocked() + microseconds);
}

void Kernel::sleepUntil(const std::function<uint64_t(uint64_t)> &wakeAt) {
    std::unique_lock lock(mutex_);
    registerCaller(lock);
    sleepUntil(lock, wakeAt(scheduler_.nowLocked()));
}

// The event's lambda refers to this frame's locals; the frame outlives it because the wait below
// returns only once woken is set.
void Kernel::sleepUntil(std::unique_lock<std::mutex> &lock, uint64_t wake) {
    bool woken = false;
    std::condition_variable signal;
    // The event counts the thread as running as soon as its time comes, before the host thread
    // retakes the lock, so time cannot move past it meanwhile.
    scheduler_.schedule(wake, Scheduler::Kind::WakeUp, [&] {
        woken = true;
        ++runnable_;
        signal.notify_one();
    });
    // Comes after schedule, so the wake event already exists when this wait lets the clock
    // advance.
    becomeWaiting(lock);
    // A sleeper that is never woken (the run ended first) stays parked here.
    signal.wait(lock, [&] { return woken; });
    resumed();
}

void Kernel::resumed() {
    if (currentThread) static_cast<Thread *>(currentThread)->waiting = false;
}

// Each call adds 1 µs to what the thread owes; on the 100th call the total reaches 100, is reset
// to 0 and is spent as one 100 µs delay. Host threads the kernel did not make return at once.
void Kernel::serviceCalled(const char *service) {
    if (!currentThread) return;
    Thread &thread = *static_cast<Thread *>(currentThread);
    // Relaxed is enough: the value is only read to name the service in describeBusyLocked's text.
    thread.lastService.store(service, std::memory_order_relaxed);
    // A handler runs while the engine holds the clock: it could not wait.
    if (inHandler()) return;
    serviceTimeOwed += SERVICE_CALL_MICROSECONDS;
    if (serviceTimeOwed >= SERVICE_TIME_SETTLED_EVERY) thread.kernel->delay(std::exchange(serviceTimeOwed, 0));
}

// Names each started, unfinished, non-waiting kernel thread. The rest of runnable_ are registered
// host threads: with runnable_ 3 and two threads named, it adds "1 host thread acting as console
// threads".
std::string Kernel::describeBusyLocked() const {
    std::string busy;
    auto add = [&](const std::string &what) { busy += (busy.empty() ? "" : ", ") + what; };
    int named = 0;
    for (const auto &[id, thread] : threads_) {
        if (!thread->started || thread->finished || thread->waiting) continue;
        const char *last = thread->lastService.load(std::memory_order_relaxed);
        add("thread \"" + thread->name + "\" (" +
            (last ? std::string("its last call to the console: ") + last : std::string("no call to the console yet")) +
            ")");
        ++named;
    }
    if (runnable_ > named) add(std::to_string(runnable_ - named) + " host thread" + (runnable_ - named == 1 ? "" : "s") + " acting as console threads");
    if (clockHolds_ > 0) add("the graphics engine (drawing)");
    return busy.empty() ? "nothing the console knows of" : busy;
}

// The caller counts as waiting for the scope's life; the destructor retakes the lock to count it
// as running again.
Kernel::WaitScope::WaitScope(Kernel &kernel) : kernel_(kernel) {
    std::unique_lock lock(kernel_.mutex_);
    kernel_.registerCaller(lock);
    kernel_.becomeWaiting(lock);
}

Kernel::WaitScope::~WaitScope() { kernel_.becomeRunnable(); }

// Lowering the count first matters: if it reaches zero and nothing holds the clock, advance may
// move time on.
void Kernel::becomeWaiting(std::unique_lock<std::mutex> &lock) {
    --runnable_;
    if (currentThread) static_cast<Thread *>(currentThread)->waiting = true;
    advance(lock);
}

// Callers loop and recheck their condition, so any notify_all of changed_, or a spurious wake-up,
// costs only a recheck.
void Kernel::waitForChange(std::unique_lock<std::mutex> &lock) {
    registerCaller(lock);
    becomeWaiting(lock);
    changed_.wait(lock);
    // Nobody else raises the count for this kind of wait, so the waiter does it itself.
    ++runnable_;
    resumed();
}

void Kernel::becomeRunnable() {
    std::lock_guard lock(mutex_);
    ++runnable_;
    resumed();
}

// Holds nest: time stays put until every holdClock has a matching releaseClock.
void Kernel::holdClock() {
    std::lock_guard lock(mutex_);
    ++clockHolds_;
}

void Kernel::releaseClock() {
    std::unique_lock lock(mutex_);
    --clockHolds_;
    // Releasing the last hold may let time move at once if every thread waits.
    advance(lock);
}

void Kernel::advance(std::unique_lock<std::mutex> &lock) {
    scheduler_.advance(lock, [this] { return idle(); });
}

// Only records the thread; no host thread exists until startThread. Ids come from the one nextId_
// counter, so thread, event flag and pipe ids never coincide.
int Kernel::createThread(const std::string &name, ThreadEntry entry, int priority, int stackSize,
                         unsigned attributes) {
    if (!entry) return ERROR_ILLEGAL_ADDRESS;
    if (stackSize < 0 || priority < 0) return ERROR_ILLEGAL_ARGUMENT;
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    auto thread = std::make_unique<Thread>();
    thread->kernel = this;
    thread->id = id;
    thread->name = name;
    thread->entry = entry;
    thread->priority = priority;
    thread->stackSize = stackSize;
    thread->attributes = attributes;
    threads_[id] = std::move(thread);
    return id;
}

int Kernel::startThread(int id, unsigned int argumentSize, const void *argument) {
    if (argumentSize > 0x7FFFFFFF || (argumentSize > 0 && !argument)) return ERROR_ILLEGAL_ARGUMENT;
    std::unique_lock lock(mutex_);
    auto found = threads_.find(id);
    if (found == threads_.end()) return ERROR_UNKNOWN_ID;
    Thread *thread = found->second.get();
    if (thread->started) return ERROR_ALREADY_STARTED;
    // The argument block is copied for the new thread, as the console does.
    const auto *bytes = static_cast<const uint8_t *>(argument);
    thread->arguments.assign(bytes, bytes + argumentSize);
    thread->started = true;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    size_t stack = std::max<size_t>(static_cast<size_t>(thread->stackSize), MIN_HOST_STACK) * SANITIZER_STACK_FACTOR;
    pthread_attr_setstacksize(&attributes, stack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Counted before the host thread exists, so time cannot move between the start and the new
    // thread's first wait. On failure the count and started are undone, so a later start can try
    // again.
    ++runnable_;
    pthread_t handle;
    int failed = pthread_create(&handle, &attributes, threadMain, thread);
    pthread_attr_destroy(&attributes);
    if (failed) {
        --runnable_;
        thread->started = false;
        return ERROR_NO_MEMORY;
    }
    return 0;
}

void *Kernel::threadMain(void *data) {
    auto *thread = static_cast<Thread *>(data);
    // Linux limits thread names to 16 bytes with the terminator, so only the first 15 characters
    // are kept.
    pthread_setname_np(pthread_self(), thread->name.substr(0, 15).c_str());
    // startThread has already counted this thread, so registerCaller must not count it again.
    registeredThread = true;
    currentThread = thread;
    int status = thread->entry(static_cast<unsigned int>(thread->arguments.size()),
                               thread->arguments.empty() ? nullptr : thread->arguments.data());
    Kernel &kernel = *thread->kernel;
    std::unique_lock lock(kernel.mutex_);
    kernel.finishThread(*thread, status);
    kernel.advance(lock);
    return nullptr;
}

// Called with the lock held, on the ending thread itself. The list is emptied before each waiter
// is woken with the exit status; each wake raises runnable_ once.
void Kernel::finishThread(Thread &thread, int status) {
    thread.finished = true;
    thread.exitStatus = status;
    registeredThread = false;
    --runnable_;
    for (Waiter *waiter : std::exchange(thread.endWaiters, {})) wake(*waiter, status);
}

Kernel::Thread *Kernel::callingThread() { return static_cast<Thread *>(currentThread); }

int Kernel::currentThreadId() {
    Thread *thread = callingThread();
    return thread ? thread->id : ERROR_ILLEGAL_CONTEXT;
}

// forget moves the record into forgotten_ rather than destroying it, because this thread still
// uses the record until pthread_exit.
void Kernel::exitThread(int status, bool forget) {
    Thread *thread = callingThread();
    if (!thread) park();  // a host thread has nothing to end; it stops for good
    {
        std::unique_lock lock(mutex_);
        finishThread(*thread, status);
        if (forget) {
            auto found = threads_.find(thread->id);
            forgotten_.push_back(std::move(found->second));
            threads_.erase(found);
        }
        advance(lock);
    }
    currentThread = nullptr;
    // Unwinds the module's frames on the way out, as a return from the entry would.
    pthread_exit(nullptr);
}

// With a timeout of 1000 woken after 300 µs, *timeout becomes 700; a timed-out wait, or one woken
// exactly at the limit, writes 0.
int Kernel::block(std::unique_lock<std::mutex> &lock, Waiter &waiter, unsigned int *timeout,
                  const std::function<void()> &onTimeout) {
    registerCaller(lock);
    waiter.thread = callingThread();
    const uint64_t start = scheduler_.nowLocked();
    std::optional<Scheduler::Ticket> ticket;
    if (timeout)
        ticket = scheduler_.schedule(start + *timeout, Scheduler::Kind::WakeUp, [this, &waiter, onTimeout] {
            if (waiter.woken) return;
            onTimeout();
            wake(waiter, ERROR_WAIT_TIMEOUT);
        });
    becomeWaiting(lock);
    waiter.signal.wait(lock, [&] { return waiter.woken; });
    resumed();
    if (ticket) {
        // Cancelled after the wait so that a pending event cannot fire later and touch the Waiter,
        // which lives on this frame.
        scheduler_.cancel(*ticket);
        const uint64_t spent = scheduler_.nowLocked() - start;
        *timeout = waiter.result == ERROR_WAIT_TIMEOUT || spent >= *timeout ? 0 : *timeout - static_cast<unsigned>(spent);
    }
    return waiter.result;
}

// Only the first wake counts: a timeout after a wake, or a second wake, keeps the first result and
// does not raise runnable_ twice.
void Kernel::wake(Waiter &waiter, int result) {
    if (waiter.woken) return;
    waiter.woken = true;
    waiter.result = result;
    ++runnable_;
    waiter.signal.notify_one();
}

int Kernel::waitThreadEnd(int id, unsigned int *timeout) {
    std::unique_lock lock(mutex_);
    auto found = threads_.find(id);
    if (found == threads_.end()) return ERROR_UNKNOWN_ID;
    Thread &thread = *found->second;
    // A thread that waited for its own end would never be woken.
    if (&thread == callingThread()) return ERROR_ILLEGAL_THREAD;
    if (!thread.started) return ERROR_DORMANT;
    if (thread.finished) return thread.exitStatus;
    Waiter waiter;
    thread.endWaiters.push_back(&waiter);
    return block(lock, waiter, timeout, [&] { std::erase(thread.endWaiters, &waiter); });
}

// Each round runs notified callbacks first, then uses a banked wake-up if there is one, and
// otherwise blocks. A wake for a callback returns ERROR_NOTIFY_CALLBACK and starts the loop again.
int Kernel::sleepThread(bool callbacks) {
    Thread *thread = callingThread();
    if (!thread) return ERROR_ILLEGAL_CONTEXT;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (callbacks) runCallbacks(lock);
        if (thread->wakeups > 0) {
            --thread->wakeups;
            return 0;
        }
        Waiter waiter;
        waiter.callbacks = callbacks;
        // Lets wakeUpThread reach this frame's waiter; both pointers are cleared under the lock
        // once block returns.
        thread->asleep = &waiter;
        if (callbacks) thread->inCallbackWait = &waiter;
        int result = block(lock, waiter, nullptr, [] {});
        thread->asleep = nullptr;
        thread->inCallbackWait = nullptr;
        // Woken for a callback: it runs, and the thread sleeps on.
        if (result != ERROR_NOTIFY_CALLBACK) return result;
    }
}

int Kernel::wakeUpThread(int id) {
    std::lock_guard lock(mutex_);
    auto found = threads_.find(id);
    if (found == threads_.end()) return ERROR_UNKNOWN_ID;
    Thread &thread = *found->second;
    if (!thread.started || thread.finished) return ERROR_DORMANT;
    // A thread that is awake banks the wake-up: two wakes while it runs make its next two
    // sleepThread calls return 0 at once.
    if (thread.asleep) wake(*thread.asleep, 0);
    else ++thread.wakeups;
    return 0;
}

bool Kernel::threadInfo(int id, ThreadInfo &info) {
    std::lock_guard lock(mutex_);
    auto found = threads_.find(id);
    if (found == threads_.end()) return false;
    const Thread &thread = *found->second;
    info = {thread.name, thread.priority, thread.stackSize, thread.attributes, thread.started, thread.finished};
    return true;
}

// 0 means not found because ids start at 1. Iteration is in id order, so the lowest id wins among
// threads with the same name.
int Kernel::findThread(const std::string &name) {
    std::lock_guard lock(mutex_);
    for (const auto &[id, thread] : threads_)
        if (thread->name == name) return id;
    return 0;
}

int Kernel::createEventFlag(const std::string &, int, unsigned bits) {
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    eventFlags_[id] = bits;
    return id;
}

int Kernel::setEventFlag(int id, unsigned bits) {
    std::lock_guard lock(mutex_);
    auto found = eventFlags_.find(id);
    if (found == eventFlags_.end()) return ERROR_UNKNOWN_ID;
    // Bits are only OR-ed in. notify_all below lets change waiters recheck.
    found->second |= bits;
    changed_.notify_all();
    return 0;
}

bool Kernel::eventFlagBits(int id, unsigned &bits) {
    std::lock_guard lock(mutex_);
    auto found = eventFlags_.find(id);
    if (found == eventFlags_.end()) return false;
    bits = found->second;
    return true;
}

int Kernel::createMessagePipe(const std::string &name, int bufferSize) {
    if (bufferSize < 0) return ERROR_ILLEGAL_SIZE;
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    auto pipe = std::make_unique<MessagePipe>();
    pipe->name = name;
    pipe->capacity = static_cast<size_t>(bufferSize);
    pipes_[id] = std::move(pipe);
    return id;
}

int Kernel::deleteMessagePipe(int id) {
    std::lock_guard lock(mutex_);
    if (pipes_.erase(id) == 0) return ERROR_UNKNOWN_ID;
    changed_.notify_all();
    return 0;
}

// The whole message goes in or nothing does. One larger than capacity fails at once, because it
// could never fit. With capacity 64, 40 bytes used and size 30, only 24 bytes are free, so the
// call waits or returns ERROR_PIPE_FULL. The pipe is looked up again each round because it may be
// deleted during the wait.
int Kernel::sendMessage(int id, const void *data, unsigned size, bool wait) {
    if (size > 0 && !data) return ERROR_ILLEGAL_ADDRESS;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto found = pipes_.find(id);
        if (found == pipes_.end()) return ERROR_UNKNOWN_ID;
        MessagePipe &pipe = *found->second;
        if (size > pipe.capacity) return ERROR_ILLEGAL_SIZE;
        if (pipe.capacity - pipe.data.size() >= size) {
            const auto *bytes = static_cast<const uint8_t *>(data);
            pipe.data.insert(pipe.data.end(), bytes, bytes + size);
            changed_.notify_all();
            return static_cast<int>(size);
        }
        if (!wait) return ERROR_PIPE_FULL;
        waitForChange(lock);
    }
}

int Kernel::receiveMessage(int id, void *data, unsigned size, bool wait) {
    if (size > 0 && !data) return ERROR_ILLEGAL_ADDRESS;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto found = pipes_.find(id);
        if (found == pipes_.end()) return ERROR_UNKNOWN_ID;
        MessagePipe &pipe = *found->second;
        // A zero-size receive returns 0 at once unless it waits on an empty pipe; then it returns
        // 0 once any byte arrives, and takes none.
        if (pipe.data.size() >= size && (size > 0 || !pipe.data.empty() || !wait)) {
            std::copy_n(pipe.data.begin(), size, static_cast<uint8_t *>(data));
            pipe.data.erase(pipe.data.begin(), pipe.data.begin() + size);
            changed_.notify_all();
            return static_cast<int>(size);
        }
        if (!wait) return ERROR_PIPE_EMPTY;
        waitForChange(lock);
    }
}

int Kernel::messagePipeStatus(int id, int &bufferSize, int &freeSize) {
    std::lock_guard lock(mutex_);
    auto found = pipes_.find(id);
    if (found == pipes_.end()) return ERROR_UNKNOWN_ID;
    bufferSize = static_cast<int>(found->second->capacity);
    freeSize = static_cast<int>(found->second->capacity - found->second->data.size());
    return 0;
}

// The thread counts as waiting forever. Nothing can notify this local condition variable, and the
// loop absorbs spurious wake-ups.
void Kernel::park() {
    std::unique_lock lock(mutex_);
    registerCaller(lock);
    becomeWaiting(lock);
    std::condition_variable never;
    for (;;) never.wait(lock);
}

}  // namespace mirl::emu
