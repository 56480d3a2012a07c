// Thread synchronisation on console time: semaphores (order of waking,
// timeouts, refusals), sleep and wake-up, waiting for a thread's end,
// thread ids and ends, and callbacks run on their own thread.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "console.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace {

// What the console threads of a test did, in order.
std::mutex logLock;
std::string log;

void note(const std::string &what) {
    std::lock_guard lock(logLock);
    log += what + ",";
}

std::string takeLog() {
    std::lock_guard lock(logLock);
    return std::exchange(log, "");
}

// The same, for threads woken at one moment: they run side by side, so
// their notes come in any order.
std::multiset<std::string> takeNotes() {
    std::multiset<std::string> notes;
    std::string text = takeLog();
    for (size_t start = 0, comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        notes.insert(text.substr(start, comma - start));
    return notes;
}

int64_t now() { return sceKernelGetSystemTimeWide(); }

// The tests run on a host thread, which the console counts as one of its
// running threads from its first wait on. It waits once before any test, so
// that console time stands still while a test starts its threads and reads
// the clock.
class CountTheTestThread : public testing::Environment {
    void SetUp() override { sceKernelDelayThread(0); }
};
[[maybe_unused]] const testing::Environment *const countTheTestThread =
    testing::AddGlobalTestEnvironment(new CountTheTestThread);

// A console thread running `body` with an argument, started at once.
SceUID startThread(const char *name, SceKernelThreadEntry body, int priority = 32, int argument = 0) {
    SceUID thread = sceKernelCreateThread(name, body, priority, 0x10000, 0, nullptr);
    EXPECT_GT(thread, 0);
    EXPECT_EQ(sceKernelStartThread(thread, sizeof argument, &argument), 0);
    return thread;
}

int argumentOf(void *argument) { return *static_cast<int *>(argument); }

SceUID semaphore;

// Arrives at the semaphore `argument` milliseconds in (so arrivals are in a
// known order), waits for units, and notes its name when it has them.
int waitForUnits(unsigned int, void *argument) {
    const int units = argumentOf(argument) / 10, delay = argumentOf(argument) % 10;
    sceKernelDelayThread(static_cast<unsigned>(delay) * 1000);
    int result = sceKernelWaitSema(semaphore, units, nullptr);
    char name[16];
    std::snprintf(name, sizeof name, "%d:%d", units, result == 0 ? 1 : 0);
    note(name);
    return result;
}

TEST(Semaphores, WaitersAreWokenStrictlyInOrderOfArrival) {
    takeLog();
    semaphore = sceKernelCreateSema("units", SCE_KERNEL_SA_THFIFO, 0, 5, nullptr);
    ASSERT_GT(semaphore, 0);
    // Arrive in this order: two units, one unit, three units.
    SceUID first = startThread("two", waitForUnits, 32, 21);
    SceUID second = startThread("one", waitForUnits, 32, 12);
    SceUID third = startThread("three", waitForUnits, 32, 33);
    sceKernelDelayThread(10000);
    // One unit: the first waiter wants two and holds back the one behind it.
    EXPECT_EQ(sceKernelSignalSema(semaphore, 1), 0);
    sceKernelDelayThread(1000);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(sceKernelSignalSema(semaphore, 2), 0);  // three: two go to the first, one to the second
    sceKernelDelayThread(1000);
    EXPECT_EQ(takeNotes(), (std::multiset<std::string>{"2:1", "1:1"}));
    EXPECT_EQ(sceKernelSignalSema(semaphore, 3), 0);
    EXPECT_EQ(sceKernelWaitThreadEnd(third, nullptr), 0);
    EXPECT_EQ(takeLog(), "3:1,");
    EXPECT_EQ(sceKernelWaitThreadEnd(first, nullptr), 0);
    EXPECT_EQ(sceKernelWaitThreadEnd(second, nullptr), 0);
    EXPECT_EQ(sceKernelDeleteSema(semaphore), 0);
}

int noteOwnName(unsigned int, void *argument) {
    sceKernelDelayThread(static_cast<unsigned>(argumentOf(argument)) * 1000);
    int result = sceKernelWaitSema(semaphore, 1, nullptr);
    note(std::to_string(argumentOf(argument)) + (result == 0 ? "" : "!"));
    return 0;
}

TEST(Semaphores, ByPriorityOrderShowsInWhoWakesFirst) {
    takeLog();
    semaphore = sceKernelCreateSema("urgent", SCE_KERNEL_SA_THPRI, 0, 3, nullptr);
    SceUID threads[] = {startThread("p40", noteOwnName, 40, 1), startThread("p20", noteOwnName, 20, 2),
                        startThread("p30", noteOwnName, 30, 3)};
    sceKernelDelayThread(10000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sceKernelSignalSema(semaphore, 1), 0);
        sceKernelDelayThread(1000);
    }
    for (SceUID thread : threads) EXPECT_EQ(sceKernelWaitThreadEnd(thread, nullptr), 0);
    EXPECT_EQ(takeLog(), "2,3,1,") << "priority 20, then 30, then 40";
    EXPECT_EQ(sceKernelDeleteSema(semaphore), 0);
}

TEST(Semaphores, TimeoutsRunOnConsoleTimeAndTellWhatIsLeft) {
    semaphore = sceKernelCreateSema("timed", 0, 0, 1, nullptr);
    unsigned int timeout = 5000;
    int64_t start = now();
    EXPECT_EQ(sceKernelWaitSema(semaphore, 1, &timeout), SCE_KERNEL_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(now() - start, 5000);
    EXPECT_EQ(timeout, 0u);

    // Signalled 2 ms into a 5 ms wait: 3 ms are left.
    SceUID signaller = startThread("signal", [](unsigned int, void *) -> int {
        sceKernelDelayThread(2000);
        return sceKernelSignalSema(semaphore, 1);
    });
    timeout = 5000;
    start = now();
    EXPECT_EQ(sceKernelWaitSema(semaphore, 1, &timeout), 0);
    EXPECT_EQ(now() - start, 2000);
    EXPECT_EQ(timeout, 3000u);
    EXPECT_EQ(sceKernelWaitThreadEnd(signaller, nullptr), 0);
    EXPECT_EQ(sceKernelDeleteSema(semaphore), 0);
}

TEST(Semaphores, RefusalsAndTheirCodes) {
    SceUID s = sceKernelCreateSema("refusals", 0, 1, 2, nullptr);
    ASSERT_GT(s, 0);
    struct Case {
        const char *what;
        int result;
        int expected;
    } cases[] = {
        {"initial count above the maximum", sceKernelCreateSema("x", 0, 3, 2, nullptr), SCE_KERNEL_ERROR_ILLEGAL_COUNT},
        {"a maximum of 0", sceKernelCreateSema("x", 0, 0, 0, nullptr), SCE_KERNEL_ERROR_ILLEGAL_COUNT},
        {"signal past the maximum", sceKernelSignalSema(s, 2), SCE_KERNEL_ERROR_SEMA_OVF},
        {"a negative signal", sceKernelSignalSema(s, -1), SCE_KERNEL_ERROR_ILLEGAL_COUNT},
        {"wait for more than the maximum", sceKernelWaitSema(s, 3, nullptr), SCE_KERNEL_ERROR_ILLEGAL_COUNT},
        {"wait for none", sceKernelWaitSema(s, 0, nullptr), SCE_KERNEL_ERROR_ILLEGAL_COUNT},
        {"poll for more than there is", sceKernelPollSema(s, 2), SCE_KERNEL_ERROR_SEMA_ZERO},
        {"poll for what there is", sceKernelPollSema(s, 1), 0},
        {"poll an empty one", sceKernelPollSema(s, 1), SCE_KERNEL_ERROR_SEMA_ZERO},
        {"an unknown id", sceKernelSignalSema(0x7FFFFF, 1), SCE_KERNEL_ERROR_UNKNOWN_SEMID},
        {"a name at no address", sceKernelCreateSema(nullptr, 0, 0, 1, nullptr), static_cast<int>(0x800200D3)},
    };
    for (const auto &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    // Deleting it wakes its waiter with the deletion's code.
    semaphore = s;
    SceUID waiter = startThread("deleted", [](unsigned int, void *) -> int {
        return sceKernelWaitSema(semaphore, 1, nullptr);
    });
    sceKernelDelayThread(1000);
    EXPECT_EQ(sceKernelDeleteSema(s), 0);
    EXPECT_EQ(sceKernelWaitThreadEnd(waiter, nullptr), SCE_KERNEL_ERROR_WAIT_DELETE);
    EXPECT_EQ(sceKernelDeleteSema(s), SCE_KERNEL_ERROR_UNKNOWN_SEMID);
}

SceUID sleeper;

TEST(SleepAndWakeUp, AWakeUpCountsWhetherItComesBeforeOrDuringTheSleep) {
    takeLog();
    sleeper = startThread("sleeper", [](unsigned int, void *) -> int {
        sceKernelDelayThread(5000);  // woken once before it sleeps
        note("sleeps at " + std::to_string(now()));
        sceKernelSleepThread();  // the wake-up that came first: no wait
        note("first wake at " + std::to_string(now()));
        sceKernelSleepThread();
        note("second wake at " + std::to_string(now()));
        return 7;
    });
    int64_t start = now();
    sceKernelDelayThread(1000);
    EXPECT_EQ(sceKernelWakeupThread(sleeper), 0);
    sceKernelDelayThread(9000);
    EXPECT_EQ(sceKernelWakeupThread(sleeper), 0);
    EXPECT_EQ(sceKernelWaitThreadEnd(sleeper, nullptr), 7);
    EXPECT_EQ(takeLog(), "sleeps at " + std::to_string(start + 5000) + ",first wake at " +
                             std::to_string(start + 5000) + ",second wake at " + std::to_string(start + 10000) + ",");
}

TEST(Threads, IdsEndsAndWaitsForTheEnd) {
    static SceUID seen = 0;
    SceUID self = startThread("self", [](unsigned int, void *) -> int {
        seen = sceKernelGetThreadId();
        EXPECT_EQ(sceKernelWaitThreadEnd(seen, nullptr), SCE_KERNEL_ERROR_ILLEGAL_THID) << "waiting for itself";
        sceKernelExitThread(42);
        note("after exit");  // never reached
        return 0;
    });
    EXPECT_EQ(sceKernelWaitThreadEnd(self, nullptr), 42);
    EXPECT_EQ(seen, self);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(sceKernelWaitThreadEnd(self, nullptr), 42) << "ended already: at once";

    SceUID gone = startThread("gone", [](unsigned int, void *) -> int {
        sceKernelDelayThread(1000);
        return sceKernelExitDeleteThread(5);
    });
    EXPECT_EQ(sceKernelWaitThreadEnd(gone, nullptr), 5) << "a waiter learns the status of a thread that deletes itself";
    EXPECT_EQ(sceKernelWaitThreadEnd(gone, nullptr), SCE_KERNEL_ERROR_UNKNOWN_THID);
    EXPECT_EQ(sceKernelWakeupThread(gone), SCE_KERNEL_ERROR_UNKNOWN_THID);

    SceUID dormant = sceKernelCreateThread("dormant", [](unsigned int, void *) -> int { return 0; }, 32, 0x10000, 0,
                                           nullptr);
    EXPECT_EQ(sceKernelWaitThreadEnd(dormant, nullptr), SCE_KERNEL_ERROR_DORMANT);
    EXPECT_EQ(sceKernelWakeupThread(dormant), SCE_KERNEL_ERROR_DORMANT);

    SceUID slow = startThread("slow", [](unsigned int, void *) -> int {
        sceKernelDelayThread(10000);
        return 1;
    });
    unsigned int timeout = 4000;
    int64_t start = now();
    EXPECT_EQ(sceKernelWaitThreadEnd(slow, &timeout), SCE_KERNEL_ERROR_WAIT_TIMEOUT);
    EXPECT_EQ(now() - start, 4000);
    EXPECT_EQ(timeout, 0u);
    EXPECT_EQ(sceKernelWaitThreadEnd(slow, nullptr), 1);
}

SceUID callbackThread;
SceUID callbackRanOn;

int callbackBody(int count, int, void *common) {
    callbackRanOn = sceKernelGetThreadId();
    note("callback " + std::to_string(count) + " " + static_cast<const char *>(common));
    return 0;
}

TEST(Callbacks, TheExitCallbackRunsOnItsOwnThreadWhileItSleepsWithCallbacks) {
    takeLog();
    static char common[] = "common";
    callbackThread = startThread("owner", [](unsigned int, void *) -> int {
        SceUID callback = sceKernelCreateCallback("exit", callbackBody, common);
        EXPECT_EQ(sceKernelRegisterExitCallback(callback), 0);
        EXPECT_EQ(sceKernelCheckCallback(), 0) << "nothing notified yet";
        int result = sceKernelSleepThreadCB();
        note("woken");
        return result;
    });
    sceKernelDelayThread(1000);
    {
        mirl::emu::Scheduler &scheduler = mirl::emu::console().scheduler();
        std::lock_guard lock(scheduler.mutex());
        EXPECT_TRUE(mirl::emu::console().kernel().notifyExitCallbackLocked());
    }
    sceKernelDelayThread(1000);
    EXPECT_EQ(takeLog(), "callback 1 common,") << "it ran, and the thread sleeps on";
    EXPECT_EQ(callbackRanOn, callbackThread);
    EXPECT_EQ(sceKernelWakeupThread(callbackThread), 0);
    EXPECT_EQ(sceKernelWaitThreadEnd(callbackThread, nullptr), 0);
    EXPECT_EQ(takeLog(), "woken,");
    EXPECT_EQ(sceKernelRegisterExitCallback(0x7FFFFF), SCE_KERNEL_ERROR_UNKNOWN_CBID);
}

}  // namespace
