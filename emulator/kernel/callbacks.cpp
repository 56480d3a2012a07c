// Callbacks: functions of the module that the console asks to run (the
// exit callback, when the home menu asks the module to quit). Each runs on
// the thread that made it, and only when that thread waits with callbacks
// (sceKernelSleepThreadCB) or checks for them (sceKernelCheckCallback).
#include <utility>
#include <vector>

#include "errors.h"
#include "kernel/kernel.h"
#include "kernel/kernel_objects.h"

namespace mirl::emu {

int Kernel::createCallback(const std::string &name, CallbackEntry entry, void *argument) {
    if (!entry) return ERROR_ILLEGAL_ADDRESS;
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    callbacks_[id] = std::make_unique<Callback>(Callback{name, entry, argument, callingThread(), 0, 0});
    return id;
}

int Kernel::registerExitCallback(int id) {
    std::lock_guard lock(mutex_);
    if (!callbacks_.count(id)) return ERROR_UNKNOWN_CALLBACK;
    exitCallback_ = id;
    return 0;
}

bool Kernel::notifyExitCallbackLocked() {
    auto found = callbacks_.find(exitCallback_);
    if (found == callbacks_.end()) return false;
    Callback &callback = *found->second;
    ++callback.notifications;
    // The owner may be asleep with callbacks: it wakes to run it.
    for (auto &[id, thread] : threads_)
        if (thread.get() == callback.owner && thread->inCallbackWait) wake(*thread->inCallbackWait, ERROR_NOTIFY_CALLBACK);
    return true;
}

int Kernel::runCallbacks(std::unique_lock<std::mutex> &lock) {
    const Thread *caller = callingThread();
    std::vector<int> due;
    for (const auto &[id, callback] : callbacks_)
        if (callback->owner == caller && callback->notifications > 0) due.push_back(id);
    int ran = 0;
    for (int id : due) {
        auto found = callbacks_.find(id);
        if (found == callbacks_.end()) continue;
        Callback &callback = *found->second;
        const int count = std::exchange(callback.notifications, 0);
        const int argument = callback.notifyArgument;
        CallbackEntry entry = callback.entry;
        void *common = callback.argument;
        lock.unlock();
        const int result = entry(count, argument, common);
        lock.lock();
        ++ran;
        // A callback that returns other than 0 is deleted, as on the console.
        if (result != 0) {
            callbacks_.erase(id);
            if (exitCallback_ == id) exitCallback_ = 0;
        }
    }
    return ran;
}

int Kernel::checkCallbacks() {
    std::unique_lock lock(mutex_);
    return runCallbacks(lock) > 0 ? 1 : 0;
}

}  // namespace mirl::emu
