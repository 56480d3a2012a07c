// The watchdog: a run always ends.
//
// Console time moves only while every console thread waits. A thread that
// runs on without ever waiting (a loop that polls memory, a long
// computation) or a draw that never ends would keep it still for good, and
// the run would never reach its end. The watchdog looks at the clock while
// a run lasts; when console time has not moved for STUCK_AFTER of host
// time although a console thread is running, it says who (the thread and
// the last service it called) and lets console time follow
// the host clock from there until it moves on its own again: events come
// due as they would in real time, the run's end among them. Such a run is
// no longer the same on every host, and the account says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mirl::emu {

class Kernel;
class Scheduler;

class Watchdog {
public:
    // Watches the clock of `scheduler`, whose threads `kernel` keeps.
    Watchdog(Scheduler &scheduler, const Kernel &kernel) : scheduler_(scheduler), kernel_(kernel) {}

#ifdef MIRL_SANITIZED
    static constexpr std::chrono::milliseconds STUCK_AFTER{10000};  // sanitized code runs several times slower
#else
    static constexpr std::chrono::milliseconds STUCK_AFTER{2000};
#endif
    // Looks come every few tens of milliseconds; a longer gap is a stopped process.
    static constexpr std::chrono::milliseconds PROCESS_STOPPED_AFTER{STUCK_AFTER / 4};
    struct Stall {
        uint64_t consoleTime;  // microseconds, where time stood still
        std::string busy;      // who kept it still
    };

    // Called with every stall as it begins (with the clock's lock held).
    void setNotice(std::function<void(const std::string &)> notice) { notice_ = std::move(notice); }
    // With the clock's lock held, often while a run lasts.
    void look();
    // A new run: forget what was seen.
    void reset();
    const std::vector<Stall> &stalls() const { return stalls_; }
    // One line for the end of a run, empty when time never stood still.
    std::string summary() const;

private:
    using HostClock = std::chrono::steady_clock;
    Scheduler &scheduler_;
    const Kernel &kernel_;
    std::function<void(const std::string &)> notice_;
    uint64_t expected_ = UINT64_MAX;  // console time when last looked (or set by following)
    HostClock::time_point lastMove_{};
    HostClock::time_point lastLook_{};
    bool following_ = false;
    HostClock::time_point followFrom_{};
    uint64_t followBase_ = 0;
    std::vector<Stall> stalls_;
};

}  // namespace mirl::emu
