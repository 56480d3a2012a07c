// Start-up: the loader calls module_start, which starts "user_main"; the
// run-time start-up takes its current directory from the module's path.
#include <gtest/gtest.h>

#include "console.h"
#include "kernel/kernel.h"
#include "services.h"
#include "storage/storage.h"

namespace {

using namespace mirl::emu;

// The run lasts 0.5 seconds and is checked as a console time of 500000 (0.5 x 1,000,000). The
// module must still be running at the end, and the thread named user_main must exist with its
// creation values.
TEST(StartUp, ModuleStartStartsTheMainThread) {
    RunOptions options;
    options.seconds = 0.5;
    options.arguments = {"one", "two"};
    RunResult result;
    std::string error;
    ASSERT_TRUE(console().run(options, result, error)) << error;
    EXPECT_FALSE(result.moduleStopped);
    EXPECT_EQ(result.consoleTime, 500000u);

    Kernel &kernel = console().kernel();
    // An id of 0 is treated as no such thread, so the test stops here if start-up never created
    // it.
    int id = kernel.findThread("user_main");
    ASSERT_NE(id, 0);
    Kernel::ThreadInfo info;
    ASSERT_TRUE(kernel.threadInfo(id, info));
    EXPECT_EQ(info.priority, 32);
    EXPECT_EQ(info.stackSize, 0x40000);
    EXPECT_EQ(info.attributes, 0u);
    EXPECT_TRUE(info.started);
    EXPECT_FALSE(info.finished) << "main never returns";
    // Exactly one create call and one start call each, so user_main was not spawned twice.
    EXPECT_EQ(serviceCalls("sceKernelCreateThread"), 1u);
    EXPECT_EQ(serviceCalls("sceKernelStartThread"), 1u);
    EXPECT_EQ(console().storage().currentDirectory(), "ms0:/PSP/GAME/mirl");

    // Once per process.
    EXPECT_FALSE(console().run(options, result, error));
}

}  // namespace
