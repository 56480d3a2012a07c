// The exit path: handlers most recent first, streams flushed and closed, heap
// block given back, then stop and unload; abort takes only the last two steps.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <string>

#include "card.h"
#include "console.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "memory/partition.h"
#include "services.h"
#include "storage/storage.h"

namespace {

using mirl::emu::console;
using mirl::emu::Partition;
using mirl::emu::serviceCalls;

std::string handlersRun;

void first() { handlersRun += "first,"; }
void second() { handlersRun += "second,"; }
void never() { handlersRun += "never,"; }

// Runs `body` on a console thread and returns once that thread has parked.
void onConsoleThread(int (*body)(unsigned int, void *)) {
    uint64_t stops = serviceCalls("sceKernelSelfStopUnloadModule");
    SceUID thread = sceKernelCreateThread("exiting", body, 32, 0x10000, 0, nullptr);
    ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
    // The clock only moves once the other thread waits, and it only waits parked.
    sceKernelDelayThread(1000);
    ASSERT_EQ(serviceCalls("sceKernelSelfStopUnloadModule"), stops + 1);
}

std::string cardText(const char *name) {
    auto bytes = mirl::test::readHostFile(mirl::emu::console().storage().root() + "/PICTURE/" + name);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ExitPath, ExitRunsHandlersClosesStreamsAndGivesTheHeapBack) {
    handlersRun.clear();
    size_t blocksBefore = console().partition().blocks();
    onConsoleThread([](unsigned int, void *) -> int {
        rtAtexit(first);
        rtAtexit(second);
        FILE *file = rtFopen("ms0:/PICTURE/exit.txt", "wb");
        std::fputs("buffered", file);
        rtExit(0);
    });
    EXPECT_EQ(handlersRun, "second,first,") << "most recent first";
    EXPECT_EQ(cardText("exit.txt"), "buffered");
    EXPECT_EQ(console().partition().blocks(), blocksBefore);
}

// A module may close a stream with the C library's own fclose: the stream
// is forgotten (its slot and buffer free again), and the exit path does not
// close it a second time.
size_t heapBytesAfterFcloses = 0, heapBytesBeforeFcloses = 0;

TEST(ExitPath, StreamsClosedWithFcloseAreNotClosedAgain) {
    size_t blocksBefore = console().partition().blocks();
    onConsoleThread([](unsigned int, void *) -> int {
        RtHeapStats before, after;
        rtHeapGetStats(&before);
        for (int i = 0; i < 40; ++i) {  // more than the streams open at once
            FILE *file = rtFopen("ms0:/PICTURE/fclosed.txt", "wb");
            if (!file) break;
            std::fputs("closed by fclose", file);
            std::fclose(file);
        }
        rtHeapGetStats(&after);
        heapBytesBeforeFcloses = before.bytesInUse;
        heapBytesAfterFcloses = after.bytesInUse;
        FILE *open = rtFopen("ms0:/PICTURE/open.txt", "wb");
        std::fputs("closed by the exit", open);
        rtExit(0);
    });
    EXPECT_EQ(heapBytesAfterFcloses, heapBytesBeforeFcloses) << "every stream's buffer went back";
    EXPECT_EQ(cardText("fclosed.txt"), "closed by fclose");
    EXPECT_EQ(cardText("open.txt"), "closed by the exit");
    EXPECT_EQ(console().partition().blocks(), blocksBefore);
}

// After the exit above, which emptied the handler list and closed the streams.
TEST(ExitPath, AbortOnlyGivesTheHeapBackAndUnloads) {
    handlersRun.clear();
    size_t blocksBefore = console().partition().blocks();
    onConsoleThread([](unsigned int, void *) -> int {
        rtAtexit(never);
        FILE *file = rtFopen("ms0:/PICTURE/abort.txt", "wb");
        std::fputs("buffered", file);
        rtAbort();
    });
    EXPECT_EQ(handlersRun, "");
    EXPECT_EQ(cardText("abort.txt"), "") << "streams are not flushed by an abort";
    EXPECT_EQ(console().partition().blocks(), blocksBefore) << "the heap block was given back";
}

// Last: a module that stops itself ends the run, whatever time is left.
TEST(ExitPath, StoppingTheModuleEndsTheRun) {
    mirl::emu::Console &console = mirl::emu::console();
    console.beginRun(3600ull * 1000000);
    SceUID thread = sceKernelCreateThread("stopping", [](unsigned int, void *) -> int { rtExit(3); }, 32, 0x10000, 0,
                                          nullptr);
    ASSERT_EQ(sceKernelStartThread(thread, 0, nullptr), 0);
    EXPECT_EQ(console.waitForRunEnd(), mirl::emu::Console::RunEnd::ModuleStopped);
    EXPECT_LT(mirl::emu::console().scheduler().now(), 3600ull * 1000000);
}

}  // namespace
