// The vertical blank: 59.94 times a console second, an event on the clock.
//
// At each blank the display scans out its picture. In virtual time, when the
// clock jumps over many blanks on its way to a thread that wakes, only the
// first and the last of them are shown, unless every blank is wanted (a
// window, or pictures taken every few frames); in real time every blank is.
#pragma once

#include <cstdint>
#include <functional>

namespace mirl::emu {

class Kernel;
class Scheduler;

class VerticalBlank {
public:
    // The blanks are events of `scheduler`; console threads wait for them
    // through `kernel`.
    VerticalBlank(Scheduler &scheduler, Kernel &kernel) : scheduler_(scheduler), kernel_(kernel) {}
    VerticalBlank(const VerticalBlank &) = delete;
    VerticalBlank &operator=(const VerticalBlank &) = delete;

    // Start of the n-th blank (n >= 1), in microseconds.
    static uint64_t time(uint64_t n);
    // The number of blanks that have started by `time`.
    static uint64_t countUpTo(uint64_t time);

    // Schedules the blanks; `handler` is called with the clock's lock held
    // and the number of the blank. Once.
    void start(std::function<void(uint64_t)> handler);
    // Blanks reached so far.
    uint64_t count();
    void setEveryBlank(bool every);
    // Blocks the calling console thread until the next blank starts.
    void wait();

private:
    void scheduleAfter(uint64_t number);

    Scheduler &scheduler_;
    Kernel &kernel_;

    std::function<void(uint64_t)> handler_;
    uint64_t count_ = 0;
    bool everyBlank_ = false;
    bool started_ = false;
};

}  // namespace mirl::emu
