#include "kernel/watchdog.h"

#include <cstdio>

#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace mirl::emu {
namespace {

std::string consoleSeconds(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", microseconds / 1e6);
    return text;
}

std::string hostSeconds() {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  std::chrono::duration<double>(Watchdog::STUCK_AFTER).count());
    return text;
}

}  // namespace

void Watchdog::reset() {
    expected_ = UINT64_MAX;
    lastLook_ = HostClock::now();
    following_ = false;
    stalls_.clear();
}

void Watchdog::look() {
    Scheduler &scheduler = scheduler_;
    const Kernel &kernel = kernel_;
    const auto host = HostClock::now();
    const uint64_t now = scheduler.nowLocked();
    // A gap between two looks far longer than their period means the whole
    // process was stopped (a debugger at a breakpoint, a suspended host):
    // that host time does not count against the console's threads.
    const auto sinceLook = host - lastLook_;
    lastLook_ = host;
    if (sinceLook > PROCESS_STOPPED_AFTER) {
        lastMove_ += sinceLook;
        followFrom_ += sinceLook;
    }
    // Moving on its own, paused on purpose (a paused window), over, with no
    // thread keeping it, or kept by the graphics engine (whose work stops
    // at the end of the run): all is well.
    if (now != expected_ || scheduler.heldLocked() || scheduler.stoppedLocked() || !kernel.threadsRunningLocked() ||
        kernel.clockHeldLocked()) {
        expected_ = now;
        lastMove_ = host;
        following_ = false;
        return;
    }
    if (!following_) {
        if (host - lastMove_ < STUCK_AFTER) return;
        following_ = true;
        followFrom_ = host;
        followBase_ = now;
        stalls_.push_back({now, kernel.describeBusyLocked()});
        std::string notice = "console time has stood still for " + hostSeconds() +
                             " s of host time at console second " + consoleSeconds(now) + ": " + stalls_.back().busy +
                             " keeps running without waiting. Console time follows the host clock until it moves "
                             "again; this run may not give the same pictures twice.";
        if (notice_) notice_(notice);
        else std::fprintf(stderr, "mirl: %s\n", notice.c_str());
    }
    const auto followed = std::chrono::duration_cast<std::chrono::microseconds>(host - followFrom_).count();
    if (scheduler.followHost(followBase_ + static_cast<uint64_t>(followed))) expected_ = scheduler.nowLocked();
}

std::string Watchdog::summary() const {
    if (stalls_.empty()) return "";
    const Stall &first = stalls_.front();
    size_t n = stalls_.size();
    return "console time stood still " + std::to_string(n) + (n == 1 ? " time" : " times") + " for " + hostSeconds() +
           " s of host time (first at console second " + consoleSeconds(first.consoleTime) + ": " + first.busy +
           "); it followed the host clock meanwhile, so this run may not repeat exactly";
}

}  // namespace mirl::emu
