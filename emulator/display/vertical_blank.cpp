/*
 * Works out blank times from a 59.94 Hz period in integer arithmetic and drives the blanks as a
 * scheduler event that reschedules itself: each firing updates the count, calls the handler and
 * schedules the next, possibly skipping blanks in virtual time.
 */
#include "display/vertical_blank.h"

#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace mirl::emu {
namespace {

// The period is 100000000 / 5994, about 16683.35 microseconds. time(n) divides n times it, so
// rounding never drifts over many blanks.
constexpr uint64_t PERIOD_NUMERATOR = 100000000;  // 10^6 microseconds x 100
constexpr uint64_t PERIOD_DENOMINATOR = 5994;     // 59.94 Hz x 100

}  // namespace

uint64_t VerticalBlank::time(uint64_t n) { return n * PERIOD_NUMERATOR / PERIOD_DENOMINATOR; }

// The division gives an estimate that truncation can leave off by one either way; the loops
// correct it. For moment 16683: 16683*5994/1e8 = 0, then time(1) = 16683 <= 16683 gives 1.
uint64_t VerticalBlank::countUpTo(uint64_t moment) {
    uint64_t n = moment * PERIOD_DENOMINATOR / PERIOD_NUMERATOR;
    while (time(n + 1) <= moment) ++n;
    while (n > 0 && time(n) > moment) --n;
    return n;
}

void VerticalBlank::start(std::function<void(uint64_t)> handler) {
    Scheduler &scheduler = scheduler_;
    std::lock_guard lock(scheduler.mutex());
    if (started_) return;
    started_ = true;
    handler_ = std::move(handler);
    // The first event is the blank after those already passed.
    scheduleAfter(countUpTo(scheduler.nowLocked()));
}

void VerticalBlank::scheduleAfter(uint64_t number) {
    scheduler_.schedule(time(number + 1), Scheduler::Kind::VerticalBlank, [this] {
        Scheduler &clock = scheduler_;
        // Recounted from the clock rather than incremented, so a late firing counts every blank it
        // passed.
        count_ = countUpTo(clock.nowLocked());
        if (handler_) handler_(count_);
        uint64_t after = count_;
        // On a long jump, skip to the last blank before the next wake-up.
        if (!everyBlank_ && !clock.realtimeLocked()) {
            uint64_t next = clock.nextForegroundTime();
            uint64_t last = next == UINT64_MAX ? 0 : countUpTo(next);
            // With after = 10 and the next wake-up inside blank 50, after becomes 49, so the next
            // event is blank 50, at or before that wake-up.
            if (last > after + 1) after = last - 1;
        }
        scheduleAfter(after);
    });
}

uint64_t VerticalBlank::count() {
    std::lock_guard lock(scheduler_.mutex());
    return count_;
}

void VerticalBlank::setEveryBlank(bool every) {
    std::lock_guard lock(scheduler_.mutex());
    everyBlank_ = every;
}

void VerticalBlank::wait() {
    // The target is computed from the time passed in: the start of the blank after the current
    // count.
    kernel_.sleepUntil([](uint64_t now) { return time(countUpTo(now) + 1); });
}

}  // namespace mirl::emu
