// The console clock: one queue of timed events.
//
// Everything that happens at a moment of console time is an event here: a
// vertical blank, a thread waking from a delay, the end of a run. Console
// time is virtual by default: it moves only while the console is idle (every
// thread waits and the graphics engine has no work; the kernel knows that)
// and then jumps straight to the next event, so ten console seconds of sleep
// cost no host time and a run is deterministic. In real-time mode the same
// steps are paced by the host clock.
//
// Events at the same moment run in the order of their kind (vertical blank,
// observation, end of run, wake-up), then in the order they were scheduled. Vertical
// blanks are background events: in virtual time they never move the clock
// on their own, only on the way to some other event.
//
// The scheduler's lock is the console's lock: the kernel keeps its objects
// under it too, so that an event and the wait it ends cannot cross.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

namespace mirl::emu {

class Scheduler {
public:
    // Observation: the host looks at the console (a picture of the LCD).
    enum class Kind { VerticalBlank, Observation, EndOfRun, WakeUp };
    // Runs with the lock held.
    using Action = std::function<void()>;

    Scheduler() = default;
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    std::mutex &mutex() { return mutex_; }
    // Notified whenever something a waiter may look at changed.
    std::condition_variable &changed() { return changed_; }

    // Console time in microseconds.
    uint64_t now();
    // The same, with the lock already held.
    uint64_t nowLocked() const { return now_; }
    bool realtime();
    bool realtimeLocked() const { return realtime_; }
    // Switches between virtual and real time; real time starts from now.
    void setRealtime(bool realtime);
    // In real time, when the host falls more than REALTIME_SLACK behind,
    // console time drops to the rate the host keeps instead of catching up
    // in a burst. The share of real time console time kept: 1 when it kept
    // up (or in virtual time).
    static constexpr uint64_t REALTIME_SLACK = 50000;  // microseconds
    double realtimeRate();

    // Console time does not pass `time` until it is held elsewhere or let
    // go (a paused window: time stops; one frame on: held at the next blank).
    // Real time picks up from there, with no catching up.
    void holdAt(uint64_t time);
    void letGo();
    bool held();

    // What `schedule` gives back: enough to take the event back.
    struct Ticket {
        uint64_t time;
        Kind kind;
        uint64_t order;
    };

    // ---- with the lock held ----
    Ticket schedule(uint64_t time, Kind kind, Action action);
    // Takes a scheduled event back (a timed wait that ended early); nothing
    // happens when it has run already.
    void cancel(const Ticket &ticket);
    // The earliest event that is not a background one, or UINT64_MAX.
    uint64_t nextForegroundTime() const;
    // While `idle` holds, runs the events in time order, moving the clock to
    // each; returns when the console is busy again, time has stopped, or
    // nothing is left that time could move towards.
    void advance(std::unique_lock<std::mutex> &lock, const std::function<bool()> &idle);
    // Time stands still from now on (the run is over).
    void stop();
    // Moves the clock to `time` (not past a hold) whether or not the
    // console is idle, running every event due on the way: for the
    // watchdog, when a thread that never waits keeps time from moving.
    // False (nothing done) while another thread is advancing the clock.
    bool followHost(uint64_t time);
    bool heldLocked() const { return holdAt_ != UINT64_MAX; }
    // When the run ends: now once it has, else the earliest end of run
    // scheduled, else UINT64_MAX.
    uint64_t runEndLocked() const;
    bool stoppedLocked() const { return stopped_; }

private:
    using Key = std::tuple<uint64_t, Kind, uint64_t>;  // time, kind, order of scheduling

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t now_ = 0;
    bool realtime_ = false;
    uint64_t realtimeOrigin_ = 0;  // host microseconds at console time 0
    uint64_t realtimeStart_ = 0;   // console time when real time began
    uint64_t realtimeLost_ = 0;    // host microseconds console time fell behind
    bool stopped_ = false;
    uint64_t holdAt_ = UINT64_MAX;
    bool advancing_ = false;
    uint64_t scheduled_ = 0;
    std::map<Key, Action> events_;
};

}  // namespace mirl::emu
