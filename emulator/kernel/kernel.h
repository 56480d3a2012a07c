// Threads, delays, event flags, message pipes and the console clock.
//
// Console time is virtual by default: it advances only when every console
// thread is waiting (in a delay, for the vertical blank, or on something
// else), jumping straight to the next moment at which one of them wakes. Ten
// console seconds of sleep therefore cost no host time, and a run is
// deterministic. In real-time mode the same steps are paced by the host
// clock. While the graphics engine holds the clock (it has work it can do),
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

namespace mirl::emu {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;

class Kernel {
public:
    using ThreadEntry = int (*)(unsigned int, void *);

    static Kernel &instance();

    // ---- clock ----
    uint64_t now();
    // Start of the n-th vertical blank (n >= 1) at 59.94 Hz, in microseconds.
    static uint64_t vblankTime(uint64_t n);
    uint64_t vblankCount();
    void setRealtime(bool realtime);
    // Called with the kernel lock held, at each vertical blank that is
    // reached (several blanks crossed in one jump are reported once, with
    // the number of the last).
    void setVblankHandler(std::function<void(uint64_t)> handler);

    // ---- blocking, for the calling thread ----
    void delay(uint64_t microseconds);
    void waitVblank();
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

    // ---- runs ----
    // Starts the run clock: console time restarts at 0 and the run ends at
    // `limit` microseconds (or when the module stops).
    void beginRun(uint64_t limit);
    enum class RunEnd { TimeUp, ModuleStopped };
    // Waits for the end of the run.
    RunEnd waitForRunEnd();
    // Ends the run now, as if its time were up (the window was closed).
    void endRunNow();
    // The module asked to be stopped: the run ends (if one is on) and the
    // calling thread parks for good.
    [[noreturn]] void stopModule();
    // Parks the calling thread for good (it never runs again).
    [[noreturn]] void park();

private:
    Kernel() = default;
    struct Sleeper {
        uint64_t wake;
        bool woken = false;
        std::condition_variable signal;
    };
    struct Thread;
    struct MessagePipe;

    void registerCaller(std::unique_lock<std::mutex> &lock);
    void sleepUntil(std::unique_lock<std::mutex> &lock, uint64_t wake);
    void becomeWaiting(std::unique_lock<std::mutex> &lock);
    void becomeRunnable();
    // Waits, not holding the clock back, until some kernel object changes.
    void waitForChange(std::unique_lock<std::mutex> &lock);
    void advance(std::unique_lock<std::mutex> &lock);
    void endRun(RunEnd end);
    static void *threadMain(void *thread);

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t now_ = 0;
    uint64_t vblanks_ = 0;  // vertical blanks reached
    bool realtime_ = false;
    uint64_t realtimeOrigin_ = 0;  // host microseconds at console time 0
    int runnable_ = 0;
    int clockHolds_ = 0;
    bool advancing_ = false;
    std::multimap<uint64_t, Sleeper *> sleepers_;
    std::function<void(uint64_t)> vblankHandler_;
    uint64_t limit_ = UINT64_MAX;
    bool runActive_ = false;
    bool runEnded_ = false;
    RunEnd runEnd_ = RunEnd::TimeUp;
    int nextId_ = 1;
    std::map<int, std::unique_ptr<Thread>> threads_;
    std::map<int, unsigned> eventFlags_;
    std::map<int, std::unique_ptr<MessagePipe>> pipes_;
};

}  // namespace mirl::emu
