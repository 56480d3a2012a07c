// The console clock, threads, event flags and message pipes.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <atomic>
#include <string>
#include <vector>

#include "console.h"
#include "display/vertical_blank.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace {

using mirl::emu::console;
using mirl::emu::Kernel;
using mirl::emu::Scheduler;
using mirl::emu::VerticalBlank;

// The scheduler's clock counts microseconds: 10000000 is ten console seconds. A delay moves the
// clock by exactly its length, and a delay of 0 yields without moving it, so the difference stays
// at 10000000.
TEST(Clock, DelaysAdvanceVirtualTimeExactly) {
    Scheduler &clock = console().scheduler();
    uint64_t start = clock.now();
    sceKernelDelayThread(10000000);
    EXPECT_EQ(clock.now() - start, 10000000u);
    sceKernelDelayThread(0);
    EXPECT_EQ(clock.now() - start, 10000000u);
}

TEST(Clock, VerticalBlanksComeAt5994Hundredths) {
    // One blank is 100000000 / 5994, about 16683.35 microseconds, which comes out as 16683. The
    // 5994th blank lands exactly on 100 s, so whole-microsecond blank times do not drift over a
    // run.
    EXPECT_EQ(VerticalBlank::time(1), 16683u);
    EXPECT_EQ(VerticalBlank::time(5994), 100000000u);  // 5994 blanks in 100 s
    Scheduler &clock = console().scheduler();
    // After the first wait the clock stands exactly on the time of the blank counted, whatever
    // time it was before.
    sceDisplayWaitVblankStart();
    uint64_t blank = console().verticalBlank().count();
    EXPECT_EQ(clock.now(), VerticalBlank::time(blank));
    sceDisplayWaitVblankStart();  // waiting on a blank moves to the next one
    EXPECT_EQ(console().verticalBlank().count(), blank + 1);
    EXPECT_EQ(clock.now(), VerticalBlank::time(blank + 1));
    // A 3000 µs delay from blank + 1 is well short of the 16683 µs gap, so the next wait lands on
    // blank + 2, not blank + 3.
    sceKernelDelayThread(3000);
    sceDisplayWaitVblankStart();
    EXPECT_EQ(clock.now(), VerticalBlank::time(blank + 2));
}

// Shared by every sleeper thread and the test: the threads append in the order they wake, and the
// test reads the list once both have finished.
std::vector<std::string> order;
std::atomic<int> finished{0};

// The size given at start counts the terminating NUL, so size - 1 characters make the name; 5
// gives "fast" or "slow". "fast" sleeps 1000 µs three times, any other name 2500 µs.
int sleeper(unsigned int size, void *argument) {
    std::string name(static_cast<const char *>(argument), size - 1);
    for (int i = 0; i < 3; ++i) {
        sceKernelDelayThread(name == "fast" ? 1000 : 2500);
        order.push_back(name + std::to_string(i));
    }
    finished++;
    return 0;
}

TEST(Clock, ThreadsWakeInConsoleTimeOrder) {
    order.clear();
    finished = 0;
    SceUID fast = sceKernelCreateThread("fast", sleeper, 32, 0x4000, 0, nullptr);
    SceUID slow = sceKernelCreateThread("slow", sleeper, 32, 0x4000, 0, nullptr);
    ASSERT_GE(fast, 0);
    ASSERT_GE(slow, 0);
    // This thread becomes a console thread at its first wait: before that,
    // time could run on while it starts the second thread.
    sceKernelDelayThread(0);
    // slow is started before fast at the same priority, so fast0 coming first shows that the order
    // follows wake times, not start order.
    sceKernelStartThread(slow, 5, const_cast<char *>("slow"));
    sceKernelStartThread(fast, 5, const_cast<char *>("fast"));
    while (finished < 2) sceKernelDelayThread(500);
    // The clock moves on only once both threads have ended for good.
    sceKernelDelayThread(500);
    // fast wakes at 1, 2, 3 ms; slow at 2.5, 5, 7.5 ms.
    EXPECT_EQ(order, (std::vector<std::string>{"fast0", "fast1", "slow0", "fast2", "slow1", "slow2"}));
    // A finished thread keeps its record: threadInfo still finds it and reports the name and
    // priority it was created with.
    Kernel::ThreadInfo info;
    ASSERT_TRUE(console().kernel().threadInfo(fast, info));
    EXPECT_EQ(info.name, "fast");
    EXPECT_EQ(info.priority, 32);
    EXPECT_TRUE(info.finished);
}

TEST(Clock, ThreadArgumentsAreCopiedAndCheckedLikeTheConsole) {
    // A null entry or a null name is refused at creation, and an id that names no thread is
    // refused at start.
    EXPECT_LT(sceKernelCreateThread("x", nullptr, 32, 0x1000, 0, nullptr), 0);
    EXPECT_LT(sceKernelCreateThread(nullptr, sleeper, 32, 0x1000, 0, nullptr), 0);
    EXPECT_LT(sceKernelStartThread(987654, 0, nullptr), 0);
    SceUID thread = sceKernelCreateThread("copy", sleeper, 32, 0x4000, 0, nullptr);
    EXPECT_LT(sceKernelStartThread(thread, 4, nullptr), 0) << "a size without a block";
    finished = 0;
    char name[] = "fast";
    ASSERT_EQ(sceKernelStartThread(thread, 5, name), 0);
    name[0] = 'X';  // the thread has its own copy
    while (finished < 1) sceKernelDelayThread(500);
    // sleeper read "fast" from its own copy, so the last entry it logged, fast2, still begins with
    // "fast" after name[0] became 'X'.
    EXPECT_EQ(order.back().substr(0, 4), "fast");
    EXPECT_LT(sceKernelStartThread(thread, 5, name), 0) << "started twice";
}

TEST(Kernel, EventFlagsKeepTheirBits) {
    // The third argument, 3, is the starting bit pattern. Setting 4 ORs it in rather than
    // replacing it, so 3 | 4 gives 7.
    SceUID flag = sceKernelCreateEventFlag("SceGuSignal", 0x200, 3, nullptr);
    ASSERT_GE(flag, 0);
    unsigned bits = 0;
    ASSERT_TRUE(console().kernel().eventFlagBits(flag, bits));
    EXPECT_EQ(bits, 3u);
    EXPECT_EQ(sceKernelSetEventFlag(flag, 4), 0);
    console().kernel().eventFlagBits(flag, bits);
    EXPECT_EQ(bits, 7u);
    // An id 1000 past a real flag names no event flag and is refused.
    EXPECT_LT(sceKernelSetEventFlag(flag + 1000, 1), 0);
}

TEST(Kernel, MessagePipesMoveWholeMessages) {
    // The pipe's buffer size, 8 bytes, goes through a pointer-typed parameter.
    SceUID pipe = sceKernelCreateMsgPipe("pipe", SCE_PARTITION_USER, 0, reinterpret_cast<void *>(8), nullptr);
    ASSERT_GE(pipe, 0);
    char out[8] = "abcdef", in[8] = {};
    EXPECT_EQ(sceKernelTrySendMsgPipe(pipe, out, 6, 0, nullptr), 0);
    // After 6 of 8 bytes only 2 are free, and a 6-byte message is refused whole rather than sent
    // in part.
    EXPECT_LT(sceKernelTrySendMsgPipe(pipe, out, 6, 0, nullptr), 0) << "does not fit";
    EXPECT_EQ(sceKernelTryReceiveMsgPipe(pipe, in, 4, 0, nullptr), 0);
    EXPECT_STREQ(in, "abcd");
    // Receiving 4 took the first 4 bytes; a second 4-byte receive is refused because only 2 bytes
    // are left. in was zero-filled, so STREQ sees "abcd".
    EXPECT_LT(sceKernelTryReceiveMsgPipe(pipe, in, 4, 0, nullptr), 0) << "only two bytes left";
    SceKernelMppInfo info;
    ASSERT_EQ(sceKernelReferMsgPipeStatus(pipe, &info), 0);
    EXPECT_EQ(info.bufferSize, 8);
    // 8 bytes less the 2 still held leaves 6 free.
    EXPECT_EQ(info.freeSize, 6);
    EXPECT_EQ(sceKernelDeleteMsgPipe(pipe), 0);
    EXPECT_LT(sceKernelTrySendMsgPipe(pipe, out, 1, 0, nullptr), 0);
}

}  // namespace
