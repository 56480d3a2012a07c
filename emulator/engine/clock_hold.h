// A hold on the console clock as a token: console time stands still while
// any token holds it, and a token lets go when it is released, moved over or
// destroyed, so holds and releases balance by construction.
#pragma once

#include <utility>

#include "console.h"
#include "kernel/kernel.h"

namespace mirl::emu::engine {

class ClockHold {
public:
    ClockHold() = default;  // holds nothing
    static ClockHold take() {
        console().kernel().holdClock();
        ClockHold hold;
        hold.held_ = true;
        return hold;
    }
    ClockHold(ClockHold &&other) noexcept : held_(std::exchange(other.held_, false)) {}
    ClockHold &operator=(ClockHold &&other) noexcept {
        if (this != &other) {
            release();
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }
    ClockHold(const ClockHold &) = delete;
    ClockHold &operator=(const ClockHold &) = delete;
    ~ClockHold() { release(); }

    bool held() const { return held_; }
    // Lets console time move again (it may advance at once, on this thread).
    void release() {
        if (std::exchange(held_, false)) console().kernel().releaseClock();
    }

private:
    bool held_ = false;
};

}  // namespace mirl::emu::engine
