// What the graphics engine needs of the console's clock and threads, as one
// small interface. The console wires its kernel and clock in behind it
// (console.cpp): the engine knows neither, and the kernel knows nothing of
// the engine.
//
// The engine holds console time still while it runs lists (ClockHold), and
// a sync waits first on the engine's own lock for the lists to run, then in
// console time until the engine's clock has reached their end.
#pragma once

#include <cstdint>
#include <functional>

namespace mirl::emu::engine {

class Clock {
public:
    virtual ~Clock() = default;

    // Console time now and when the run ends (UINT64_MAX while no end is
    // scheduled), read together; microseconds.
    struct Reading {
        uint64_t now;
        uint64_t runEnd;
    };
    virtual Reading read() = 0;
    // Console time now, in microseconds.
    virtual uint64_t now() = 0;
    // Console time stands still from a hold to its release (holds count).
    // A release may let time move at once, on the calling thread.
    virtual void hold() = 0;
    virtual void release() = 0;
    // Runs `wait`, an untimed wait on the engine's own lock, with the
    // calling thread counted as waiting, so that console time may move
    // meanwhile.
    virtual void waitOutside(const std::function<void()> &wait) = 0;
    // Blocks the calling thread until console time reaches `time`
    // (microseconds); returns at once when it has.
    virtual void sleepUntil(uint64_t time) = 0;
};

}  // namespace mirl::emu::engine
