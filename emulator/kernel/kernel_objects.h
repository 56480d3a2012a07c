// The kernel's own records of its objects: threads, the waits that block
// them, semaphores, callbacks and message pipes. Kept under the clock's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/kernel.h"

namespace mirl::emu {

// One blocked wait of one thread: what it waits for, and how it ended.
struct Kernel::Waiter {
    std::condition_variable signal;
    bool woken = false;
    int result = 0;
    Thread *thread = nullptr;  // null for a host thread acting as a console thread
    int count = 0;             // the units of a semaphore it waits for
    bool callbacks = false;    // a wait that runs the thread's callbacks meanwhile
};

struct Kernel::Thread {
    Kernel *kernel;  // the kernel that made it
    int id;
    std::string name;
    ThreadEntry entry;
    int priority;
    int stackSize;
    unsigned attributes;
    bool started = false;
    bool finished = false;
    int exitStatus = 0;
    std::vector<uint8_t> arguments;
    bool waiting = false;  // under the clock's lock
    int wakeups = 0;       // wake-ups asked for while it was not asleep
    Waiter *asleep = nullptr;
    Waiter *inCallbackWait = nullptr;  // the wait that runs its callbacks, if in one
    std::vector<Waiter *> endWaiters;  // threads waiting for its end
    std::atomic<const char *> lastService{nullptr};  // written by the thread itself
};

struct Kernel::Semaphore {
    std::string name;
    unsigned attributes;
    int count;
    int maximum;
    std::deque<Waiter *> waiters;  // in order of arrival, or of priority (SCE_KERNEL_SA_THPRI)
};

struct Kernel::Callback {
    std::string name;
    CallbackEntry entry;
    void *argument;
    const Thread *owner;  // callbacks run on the thread that made them
    int notifications = 0;
    int notifyArgument = 0;
};

struct Kernel::MessagePipe {
    std::string name;
    size_t capacity;
    std::deque<uint8_t> data;
};

}  // namespace mirl::emu
