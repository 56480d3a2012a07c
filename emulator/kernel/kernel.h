// Threads, delays, sleep and wake-up, semaphores, callbacks, event flags
// and message pipes.
//
// Console time belongs to the scheduler (kernel/scheduler.h); the kernel
// tells it when the console is idle: every console thread is waiting (in a
// delay, for the vertical blank, or on something else) and nothing holds the
// clock. While the graphics engine holds the clock (it runs lists),
// time stands still, so nothing the engine draws depends on host timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/scheduler.h"

namespace mirl::emu {

// What a call to a console service costs in console time: a choice (the
// console's own figure is not known), small beside a frame's 16.7 ms.
constexpr uint64_t SERVICE_CALL_MICROSECONDS = 1;
constexpr uint64_t SERVICE_TIME_SETTLED_EVERY = 100;

class Kernel {
public:
    using ThreadEntry = int (*)(unsigned int, void *);
    using CallbackEntry = int (*)(int, int, void *);

    // Keeps its objects under the clock's lock, and tells `scheduler` when
    // the console is idle.
    explicit Kernel(Scheduler &scheduler);
    ~Kernel();
    Kernel(const Kernel &) = delete;
    Kernel &operator=(const Kernel &) = delete;

    // ---- blocking, for the calling thread ----
    void delay(uint64_t microseconds);
    // Sleeps until the moment `wakeAt` gives for the present console time.
    void sleepUntil(const std::function<uint64_t(uint64_t now)> &wakeAt);
    // Marks the calling thread as waiting (not holding the clock back) for
    // as long as the scope lives; wrap every untimed wait in one.
    class WaitScope {
    public:
        explicit WaitScope(Kernel &kernel);
        ~WaitScope();
        WaitScope(const WaitScope &) = delete;
        WaitScope &operator=(const WaitScope &) = delete;

    private:
        Kernel &kernel_;
    };
    // While held (counted), time does not advance.
    void holdClock();
    void releaseClock();

    // ---- threads ----
    int createThread(const std::string &name, ThreadEntry entry, int priority, int stackSize, unsigned attributes);
    int startThread(int id, unsigned int argumentSize, const void *argument);
    struct ThreadInfo {
        std::string name;
        int priority;
        int stackSize;
        unsigned attributes;
        bool started;
        bool finished;
    };
    bool threadInfo(int id, ThreadInfo &info);
    // The id of the first thread with this name, or 0.
    int findThread(const std::string &name);
    // The calling thread's id; ERROR_ILLEGAL_CONTEXT for a thread the
    // kernel did not start.
    int currentThreadId();
    // Ends the calling thread with `status`; `forget`: its id goes too.
    // Threads waiting for its end are woken with the status.
    [[noreturn]] void exitThread(int status, bool forget);

    // ---- timed waits ----
    // `timeout` (may be null: no limit) is the module's word of
    // microseconds; a wait that ends writes back what is left of it (0
    // when it ran out: ERROR_WAIT_TIMEOUT).
    // Waits until thread `id` has ended and returns its exit status.
    int waitThreadEnd(int id, unsigned int *timeout);
    // Sleeps until another thread wakes the caller; a wake-up asked for
    // while it was awake is used at once. `callbacks`: the thread's
    // callbacks run while it sleeps.
    int sleepThread(bool callbacks);
    int wakeUpThread(int id);

    // ---- semaphores ----
    int createSemaphore(const std::string &name, unsigned attributes, int initial, int maximum);
    int deleteSemaphore(int id);
    int signalSemaphore(int id, int count);
    int waitSemaphore(int id, int count, unsigned int *timeout);
    int pollSemaphore(int id, int count);

    // ---- callbacks: run on the thread that made them, when it waits with
    // callbacks or checks for them ----
    int createCallback(const std::string &name, CallbackEntry entry, void *argument);
    int registerExitCallback(int id);
    // Runs the calling thread's notified callbacks; 1 when any ran, else 0.
    int checkCallbacks();
    // With the clock's lock held: notifies the exit callback (the console's
    // home menu asks the module to quit); false when none is registered.
    bool notifyExitCallbackLocked();

    // ---- event flags and message pipes ----
    int createEventFlag(const std::string &name, int attributes, unsigned bits);
    int setEventFlag(int id, unsigned bits);
    bool eventFlagBits(int id, unsigned &bits);
    int createMessagePipe(const std::string &name, int bufferSize);
    int deleteMessagePipe(int id);
    // Returns bytes moved or an error; `wait` blocks until the whole message fits / arrives.
    int sendMessage(int id, const void *data, unsigned size, bool wait);
    int receiveMessage(int id, void *data, unsigned size, bool wait);
    int messagePipeStatus(int id, int &bufferSize, int &freeSize);

    // Parks the calling thread for good (it never runs again).
    [[noreturn]] void park();

    // ---- what keeps console time from moving ----
    // Every call of a console thread to a service (named by the service
    // table) comes here first: it is remembered for the watchdog's account,
    // and it costs SERVICE_CALL_MICROSECONDS of console time, so that a
    // thread that polls in a loop lets time move. The cost is settled as a
    // delay each time SERVICE_TIME_SETTLED_EVERY of it is due (one call in
    // a hundred), never from a handler, and only by threads the kernel made.
    static void serviceCalled(const char *service);
    // With the clock's lock held: whether time may move (every console
    // thread waits and nothing holds the clock), and if not, who is busy:
    // '"main" (its last call to the console: sceCtrlPeekBufferPositive)',
    // 'the graphics engine (drawing)'.
    bool idleLocked() const { return idle(); }
    // With the clock's lock held: whether some console thread is running
    // (not waiting).
    bool threadsRunningLocked() const { return runnable_ > 0; }
    // With the clock's lock held: whether the graphics engine is at work.
    bool clockHeldLocked() const { return clockHolds_ > 0; }
    std::string describeBusyLocked() const;

private:
    struct Thread;
    struct Waiter;
    struct Semaphore;
    struct Callback;
    struct MessagePipe;

    // Blocks the caller on `waiter` until `wake` or the timeout (then
    // `onTimeout` runs under the lock, and the result is ERROR_WAIT_TIMEOUT).
    int block(std::unique_lock<std::mutex> &lock, Waiter &waiter, unsigned int *timeout,
              const std::function<void()> &onTimeout);
    void wake(Waiter &waiter, int result);
    // Runs the caller's notified callbacks, unlocking meanwhile; how many ran.
    int runCallbacks(std::unique_lock<std::mutex> &lock);
    void finishThread(Thread &thread, int status);
    Thread *callingThread();

    void registerCaller(std::unique_lock<std::mutex> &lock);
    void sleepUntil(std::unique_lock<std::mutex> &lock, uint64_t wake);
    bool idle() const { return runnable_ == 0 && clockHolds_ == 0; }
    void becomeWaiting(std::unique_lock<std::mutex> &lock);
    void becomeRunnable();
    // The calling console thread is running again after a wait.
    static void resumed();
    // Waits, not holding the clock back, until some kernel object changes.
    void waitForChange(std::unique_lock<std::mutex> &lock);
    void advance(std::unique_lock<std::mutex> &lock);
    static void *threadMain(void *thread);

    Scheduler &scheduler_;
    std::mutex &mutex_;  // the clock's lock
    std::condition_variable &changed_;
    int runnable_ = 0;
    int clockHolds_ = 0;
    int nextId_ = 1;
    std::map<int, std::unique_ptr<Thread>> threads_;
    std::map<int, unsigned> eventFlags_;
    std::map<int, std::unique_ptr<Semaphore>> semaphores_;
    std::map<int, std::unique_ptr<Callback>> callbacks_;
    int exitCallback_ = 0;
    // Records of threads that ended and took their id with them; kept, as
    // their host threads may still be unwinding.
    std::vector<std::unique_ptr<Thread>> forgotten_;
    std::map<int, std::unique_ptr<MessagePipe>> pipes_;
};

}  // namespace mirl::emu
