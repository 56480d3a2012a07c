/*
 * Keeps console time as one clock driven by an ordered map of events keyed by time, kind and
 * scheduling order, so the map's first entry is always the next event due. The public accessors
 * and the hold calls take the lock themselves. The other methods expect the caller to hold it
 * already. advance and followHost are the only methods that move the clock; both pop the first
 * event, set now_ and run its action. The advancing_ flag lets only one of them move the clock at
 * a time. In real time, realtimeOrigin_ maps console time onto the host steady clock, and rebasing
 * it is how holds and lag avoid any catching up.
 */
#include "kernel/scheduler.h"

#include <algorithm>
#include <chrono>

namespace mirl::emu {
namespace {

// Uses the same steady clock and epoch as the deadlines built in advance, so realtimeOrigin_ plus
// a console time compares directly with this value.
uint64_t hostMicroseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

uint64_t Scheduler::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool Scheduler::realtime() {
    std::lock_guard lock(mutex_);
    return realtime_;
}

void Scheduler::setRealtime(bool realtime) {
    std::lock_guard lock(mutex_);
    realtime_ = realtime;
    // Rebases the origin so that the current console time maps to the host's present. For example,
    // host 5,000,000 and now_ 1,200,000 give origin 3,800,000, so an event at 1,300,000 falls due
    // at host 5,100,000. Clearing realtimeStart_ and realtimeLost_ restarts what realtimeRate
    // measures.
    realtimeOrigin_ = hostMicroseconds() - now_;
    realtimeStart_ = now_;
    realtimeLost_ = 0;
}

double Scheduler::realtimeRate() {
    std::lock_guard lock(mutex_);
    // kept is the console time since real time began, clamped to zero. For example, kept 900,000
    // and lost 100,000 give a rate of 0.9.
    const uint64_t kept = now_ - std::min(now_, realtimeStart_);
    if (!realtime_ || realtimeLost_ == 0 || kept == 0) return 1;
    return static_cast<double>(kept) / static_cast<double>(kept + realtimeLost_);
}

void Scheduler::holdAt(uint64_t time) {
    std::lock_guard lock(mutex_);
    // A hold never lies in the past, so holding at an earlier time stops the clock where it is.
    // Rebasing the origin means the paused host time is never caught up later.
    holdAt_ = std::max(time, now_);
    realtimeOrigin_ = hostMicroseconds() - now_;
    // Wakes an advance that is waiting on changed_, so it re-reads holdAt_.
    changed_.notify_all();
}

void Scheduler::letGo() {
    std::lock_guard lock(mutex_);
    // UINT64_MAX is the "not held" value that held and heldLocked test.
    holdAt_ = UINT64_MAX;
    realtimeOrigin_ = hostMicroseconds() - now_;
    changed_.notify_all();
}

bool Scheduler::held() {
    std::lock_guard lock(mutex_);
    return holdAt_ != UINT64_MAX;
}

Scheduler::Ticket Scheduler::schedule(uint64_t time, Kind kind, Action action) {
    // A time already past is moved up to now_, so the clock never runs backwards. scheduled_ only
    // grows, so two events with the same time and kind never share a key and run in the order they
    // were scheduled.
    Ticket ticket{std::max(time, now_), kind, scheduled_++};
    events_.emplace(Key{ticket.time, ticket.kind, ticket.order}, std::move(action));
    return ticket;
}

// If the event has already run, it was erased from the map, so this erase finds nothing.
void Scheduler::cancel(const Ticket &ticket) { events_.erase(Key{ticket.time, ticket.kind, ticket.order}); }

uint64_t Scheduler::nextForegroundTime() const {
    // The map is sorted by time first, so the first entry that is not a vertical blank has the
    // earliest foreground time.
    for (const auto &[key, action] : events_)
        if (std::get<Kind>(key) != Kind::VerticalBlank) return std::get<0>(key);
    return UINT64_MAX;
}

uint64_t Scheduler::runEndLocked() const {
    if (stopped_) return now_;
    uint64_t end = UINT64_MAX;
    for (const auto &[key, action] : events_)
        if (std::get<Kind>(key) == Kind::EndOfRun) end = std::min(end, std::get<0>(key));
    return end;
}

void Scheduler::stop() {
    stopped_ = true;
    changed_.notify_all();
}

bool Scheduler::followHost(uint64_t time) {
    // Refuses while advance or an earlier followHost is moving the clock, including a call made
    // from inside a running action.
    if (advancing_ || stopped_) return false;
    time = std::min(time, holdAt_);
    advancing_ = true;
    while (!stopped_ && !events_.empty() && std::get<0>(events_.begin()->first) <= time) {
        auto first = events_.begin();
        now_ = std::max(now_, std::get<0>(first->first));
        // The action is moved out and its entry erased before it runs. An action may then schedule
        // or cancel events, even its own ticket, without disturbing this loop.
        Action action = std::move(first->second);
        events_.erase(first);
        action();
    }
    // After the due events, the clock lands exactly on the target time even when no event lies
    // there. It does not move if an action stopped the run.
    if (!stopped_) now_ = std::max(now_, time);
    advancing_ = false;
    return true;
}

void Scheduler::advance(std::unique_lock<std::mutex> &lock, const std::function<bool()> &idle) {
    if (advancing_) return;
    advancing_ = true;
    while (idle() && !stopped_ && !events_.empty()) {
        // Real time passes whether or not anyone waits for it; virtual time
        // moves only towards something that wakes the console.
        if (!realtime_ && nextForegroundTime() == UINT64_MAX) break;
        auto first = events_.begin();
        uint64_t time = std::get<0>(first->first);
        if (time > holdAt_) {
            // Held: wait until let go (or the run ends).
            changed_.wait(lock);
            continue;
        }
        if (realtime_) {
            // Behind by more than the slack: go on from here at the real rate.
            const uint64_t host = hostMicroseconds();
            // For example, with origin 1,000,000, an event at 200,000 and host 1,300,000, the
            // event was due at 1,200,000. It is 100,000 behind, more than the slack, so origin and
            // lost both grow by 100,000 and the event falls due now instead of starting a burst.
            if (host > realtimeOrigin_ + time + REALTIME_SLACK) {
                const uint64_t behind = host - (realtimeOrigin_ + time);
                realtimeOrigin_ += behind;
                realtimeLost_ += behind;
            }
            auto deadline = std::chrono::steady_clock::time_point(std::chrono::microseconds(realtimeOrigin_ + time));
            // Any notice before the deadline, such as a new event, a hold or a stop, restarts the
            // loop to look at the first event again. Only a timeout goes on to run it.
            if (changed_.wait_until(lock, deadline) != std::cv_status::timeout) continue;
            // While the lock was released, a thread may have become busy or the run may have
            // stopped.
            if (!idle() || stopped_) break;
            // A hold that came as the deadline passed (its notice lost in the
            // timeout) still holds: the pause stops at the time it shows.
            first = events_.begin();  // something earlier may have come meanwhile
            time = std::get<0>(first->first);
            if (time > holdAt_) continue;
        }
        now_ = std::max(now_, time);
        Action action = std::move(first->second);
        // Erased before it runs, as in followHost, so the action may change the queue freely.
        events_.erase(first);
        action();
    }
    advancing_ = false;
}

}  // namespace mirl::emu
