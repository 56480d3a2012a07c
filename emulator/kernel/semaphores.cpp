// Semaphores: counted units that threads wait for, woken in order of
// arrival or of priority, with timeouts in console time.
#include <algorithm>

#include "errors.h"
#include "kernel/kernel.h"
#include "kernel/kernel_objects.h"

namespace mirl::emu {
namespace {

// The semaphore's waiters are woken in order of thread priority (a lower
// number first), else in order of arrival.
constexpr unsigned WAKE_BY_PRIORITY = 0x100;

}  // namespace

int Kernel::createSemaphore(const std::string &name, unsigned attributes, int initial, int maximum) {
    // Checked before the lock is taken. For example, maximum 3 with initial 4 is refused, and so
    // is a maximum of zero.
    if (maximum <= 0 || initial < 0 || initial > maximum) return ERROR_ILLEGAL_COUNT;
    std::lock_guard lock(mutex_);
    int id = nextId_++;
    semaphores_[id] = std::make_unique<Semaphore>(Semaphore{name, attributes, initial, maximum, {}});
    return id;
}

int Kernel::deleteSemaphore(int id) {
    std::lock_guard lock(mutex_);
    auto found = semaphores_.find(id);
    if (found == semaphores_.end()) return ERROR_UNKNOWN_SEMAPHORE;
    // Each blocked waiter is woken with ERROR_WAIT_DELETE before the semaphore is erased, so its
    // wait call returns that result.
    for (Waiter *waiter : found->second->waiters) wake(*waiter, ERROR_WAIT_DELETE);
    semaphores_.erase(found);
    return 0;
}

int Kernel::signalSemaphore(int id, int count) {
    std::lock_guard lock(mutex_);
    auto found = semaphores_.find(id);
    if (found == semaphores_.end()) return ERROR_UNKNOWN_SEMAPHORE;
    Semaphore &semaphore = *found->second;
    if (count < 0) return ERROR_ILLEGAL_COUNT;
    // Written as a subtraction so that a large count cannot overflow the sum. For example, count 2
    // of maximum 5 accepts at most 3 more.
    if (count > semaphore.maximum - semaphore.count) return ERROR_SEMAPHORE_OVERFLOW;
    semaphore.count += count;
    // Strictly in order: a waiter that wants more than there is holds back those behind it.
    while (!semaphore.waiters.empty() && semaphore.waiters.front()->count <= semaphore.count) {
        Waiter *waiter = semaphore.waiters.front();
        semaphore.waiters.pop_front();
        semaphore.count -= waiter->count;
        wake(*waiter, 0);
    }
    return 0;
}

int Kernel::waitSemaphore(int id, int count, unsigned int *timeout) {
    std::unique_lock lock(mutex_);
    auto found = semaphores_.find(id);
    if (found == semaphores_.end()) return ERROR_UNKNOWN_SEMAPHORE;
    Semaphore &semaphore = *found->second;
    if (count <= 0 || count > semaphore.maximum) return ERROR_ILLEGAL_COUNT;
    // Taken at once only when nobody is queued, so a new caller cannot overtake waiters already in
    // line.
    if (semaphore.waiters.empty() && semaphore.count >= count) {
        semaphore.count -= count;
        return 0;
    }
    // The waiter lives on this stack frame and the list holds a pointer to it. The lambda given to
    // block erases that pointer from the list.
    Waiter waiter;
    waiter.count = count;
    Thread *caller = callingThread();
    auto place = semaphore.waiters.end();
    // Inserted before the first waiter whose priority number is strictly larger, so equal
    // priorities keep arrival order. For example, waiters at 10 and 20 and a caller at 15 give the
    // order 10, 15, 20. Without a calling thread, the caller joins at the end.
    if ((semaphore.attributes & WAKE_BY_PRIORITY) && caller)
        place = std::find_if(semaphore.waiters.begin(), semaphore.waiters.end(), [&](const Waiter *other) {
            return other->thread && other->thread->priority > caller->priority;
        });
    semaphore.waiters.insert(place, &waiter);
    return block(lock, waiter, timeout, [&] { std::erase(semaphore.waiters, &waiter); });
}

int Kernel::pollSemaphore(int id, int count) {
    std::lock_guard lock(mutex_);
    auto found = semaphores_.find(id);
    if (found == semaphores_.end()) return ERROR_UNKNOWN_SEMAPHORE;
    Semaphore &semaphore = *found->second;
    if (count <= 0) return ERROR_ILLEGAL_COUNT;
    // Fails whenever anyone is queued, even if the count would suffice, which keeps the same order
    // rule as waitSemaphore.
    if (!semaphore.waiters.empty() || semaphore.count < count) return ERROR_SEMAPHORE_ZERO;
    semaphore.count -= count;
    return 0;
}

}  // namespace mirl::emu
