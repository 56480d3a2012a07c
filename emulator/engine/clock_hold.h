// A hold on the console clock as a token: console time stands still while
// any token holds it, and a token lets go when it is released, moved over or
// destroyed, so holds and releases balance by construction.
#pragma once

#include <utility>

#include "engine/engine_clock.h"

namespace mirl::emu::engine {

class ClockHold {
public:
    ClockHold() = default;  // holds nothing
    static ClockHold take(Clock &clock) {
        clock.hold();
        ClockHold hold;
        hold.clock_ = &clock;
        return hold;
    }
    ClockHold(ClockHold &&other) noexcept : clock_(std::exchange(other.clock_, nullptr)) {}
    ClockHold &operator=(ClockHold &&other) noexcept {
        if (this != &other) {
            release();
            clock_ = std::exchange(other.clock_, nullptr);
        }
        return *this;
    }
    ClockHold(const ClockHold &) = delete;
    ClockHold &operator=(const ClockHold &) = delete;
    ~ClockHold() { release(); }

    bool held() const { return clock_ != nullptr; }
    // Lets console time move again (it may advance at once, on this thread).
    void release() {
        if (Clock *clock = std::exchange(clock_, nullptr)) clock->release();
    }

private:
    Clock *clock_ = nullptr;  // the clock held, if any
};

}  // namespace mirl::emu::engine
