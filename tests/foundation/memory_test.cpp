// Console memory: every view of the same memory is the same bytes.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "memory/memory.h"

// Bounds of the host's data, from the image layout.
extern "C" char __mirl_host_data_start[], __mirl_host_data_end[], __mirl_module_data_start[];
// The start of the start-up pointer array, used below as a host object that must stay unreachable.
extern "C" char __init_array_start[];
// The offset table, another host object the translation must refuse.
extern "C" char _GLOBAL_OFFSET_TABLE_[];

namespace {

using mirl::emu::console;
using mirl::emu::Access;
using mirl::emu::Memory;

// The bit that turns a console address into its uncached view of the same bytes.
constexpr uintptr_t UNCACHED = 0x40000000;

template <class T>
T *uncachedView(T *pointer) {
    // Sets the uncached bit; for example, 0x08804000 becomes 0x48804000.
    return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) | UNCACHED);
}

// A static of the module, so it lies in the module's data range that the tests below expect.
uint32_t moduleStatic[64];

TEST(ConsoleMemory, VideoMemoryViewsAreTheSameBytes) {
    // volatile makes every access really touch memory, so the read through one view sees the write
    // through the other.
    auto *cached = reinterpret_cast<volatile uint32_t *>(0x04000000 + 0x1234 * 4);
    auto *uncached = reinterpret_cast<volatile uint32_t *>(0x44000000 + 0x1234 * 4);
    *cached = 0xCAFEF00D;
    EXPECT_EQ(*uncached, 0xCAFEF00Du);
    *uncached = 0x12345678;
    EXPECT_EQ(*cached, 0x12345678u);
    // The last word of the 2 MiB.
    auto *last = reinterpret_cast<volatile uint32_t *>(0x44000000 + 0x200000 - 4);
    *last = 7;
    // The 2 MiB video memory ends at 0x04200000, so this is its last word in the cached view.
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(0x04000000 + 0x200000 - 4), 7u);
}

TEST(ConsoleMemory, StaticsHaveAnUncachedMirror) {
    // The module's statics lie between 0x08804000 and 0x0A000000.
    ASSERT_LT(reinterpret_cast<uintptr_t>(moduleStatic), 0x0A000000u);
    ASSERT_GE(reinterpret_cast<uintptr_t>(moduleStatic), 0x08804000u);
    volatile uint32_t *mirror = uncachedView(moduleStatic);
    moduleStatic[5] = 0xA5A5A5A5;
    EXPECT_EQ(mirror[5], 0xA5A5A5A5u);
    mirror[6] = 0x5A5A5A5A;
    EXPECT_EQ(moduleStatic[6], 0x5A5A5A5Au);
}

TEST(ConsoleMemory, PartitionBlocksHaveAnUncachedMirror) {
    // A 4096-byte block from the user partition must also live in console memory and have a
    // mirror.
    SceUID block = sceKernelAllocPartitionMemory(SCE_PARTITION_USER, "test", SCE_SMEM_LOW, 4096, nullptr);
    ASSERT_GE(block, 0);
    auto *words = static_cast<uint32_t *>(sceKernelGetBlockHeadAddr(block));
    ASSERT_NE(words, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(words), 0x0A000000u);
    words[10] = 0xDEADBEEF;
    EXPECT_EQ(uncachedView(words)[10], 0xDEADBEEFu);
    // Freeing returns 0 on success, so the pool stays as it was for later tests.
    EXPECT_EQ(sceKernelFreePartitionMemory(block), 0);
}

TEST(ConsoleMemory, TranslateAcceptsOnlyConsoleMemory) {
    const Memory &memory = console().memory();
    // The whole 2 MiB fits, but one byte more (next check) does not; a range must lie entirely
    // within one region.
    EXPECT_NE(memory.translate(0x04000000, 0x200000, Access::Write), nullptr);
    EXPECT_NE(memory.translate(0x44000000, 16, Access::Write), nullptr);
    EXPECT_EQ(memory.translate(0x04000000, 0x200001, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(0x04200000, 4, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(0, 4, Access::Read), nullptr);
    // Lying below 0x0A000000, the statics' upper bound, does not by itself make a word reachable.
    EXPECT_EQ(memory.translate(0x09FFFFFC, 4, Access::Read), nullptr);
    auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(moduleStatic));
    // Both views translate to the same host pointer, so the uncached bit is stripped before
    // lookup.
    EXPECT_EQ(memory.translate(address, sizeof moduleStatic, Access::Write), moduleStatic);
    EXPECT_EQ(memory.translate(address | 0x40000000, sizeof moduleStatic, Access::Write), moduleStatic);
    // Code is read-only.
    auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sceKernelDelayThread));
    EXPECT_NE(memory.translate(code, 4, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(code, 4, Access::Write), nullptr);
}

uint32_t addressOf(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Every edge of what the module owns, from both sides: the host's objects
// (its data, the offset table, copies of shared-library data, the
// read-only-after-start pages) are never console memory, whatever the view.
TEST(ConsoleMemory, OnlyTheModulesOwnMemoryIsReachable) {
    // Takes the first writable segment's start and the last one's end, which assumes imageSegments
    // lists segments in ascending order.
    const Memory &memory = console().memory();
    uint32_t firstWritable = 0, writableEnd = 0;
    for (const auto &segment : memory.imageSegments())
        if (segment.writable) {
            if (firstWritable == 0) firstWritable = segment.start;
            writableEnd = segment.end;
        }
    // Fatal if no writable segment exists, since the cases below depend on writableEnd.
    ASSERT_NE(writableEnd, 0u);
    // The module's data starts where the layout says, after the host's
    // offset tables: the table of library calls lies just before it.
    const uint32_t moduleStart = addressOf(__mirl_module_data_start);
    // The first writable segment must begin exactly at the module's data, not at host data before
    // it.
    EXPECT_EQ(firstWritable, moduleStart);
    const uint32_t hostStart = addressOf(__mirl_host_data_start), hostEnd = addressOf(__mirl_host_data_end);
    ASSERT_LT(hostStart, hostEnd);
#if defined(__x86_64__)
    // Kept apart from the image, above every console address range.
    EXPECT_GE(hostStart, 0x50000000u);
#else
    // Gathered ahead of the module's data.
    EXPECT_EQ(moduleStart, hostEnd);
#endif
    // The user pool's bounds, whose first and last pages must be reachable.
    const uint32_t pool = addressOf(mirl::emu::userPoolStorage);
    const uint32_t poolEnd = pool + static_cast<uint32_t>(mirl::emu::USER_POOL_BYTES);
    struct Case {
        const char *what;
        uint32_t address;
        uint32_t length;
        bool reachable;
    };
    // Each edge is probed inside, outside, and straddling by 2 bytes; for example, 0x03FFFFFE with
    // length 4 covers 0x03FFFFFE to 0x04000001, half outside video memory.
    const Case cases[] = {
        {"before video memory", 0x03FFFFFC, 4, false},
        {"straddling video memory's start", 0x03FFFFFE, 4, false},
        {"video memory's first word", 0x04000000, 4, true},
        {"video memory's last word", 0x041FFFFC, 4, true},
        {"straddling video memory's end", 0x041FFFFE, 4, false},
        {"past video memory", 0x04200000, 4, false},
        {"the host's first data", hostStart, 4, false},
        {"the host's last data", hostEnd - 4, 4, false},
        {"straddling the host's end", hostEnd - 2, 4, false},
        {"just before the module's first data", moduleStart - 8, 8, false},
        {"the module's first data", moduleStart, 4, true},
        {"a copy of the C library's stderr", addressOf(&stderr), sizeof stderr, false},
        {"the offset table", addressOf(_GLOBAL_OFFSET_TABLE_), 8, false},
        {"the start-up pointers", addressOf(__init_array_start), 8, false},
        {"the pool's first 4 KiB", pool, 4096, true},
        {"the pool's last 4 KiB", poolEnd - 4096, 4096, true},
        {"the image's last word", writableEnd - 4, 4, true},
        {"straddling the image's end", writableEnd - 2, 4, false},
        {"past the image", writableEnd, 4, false},
    };
    // Each case is checked in both views and for both access kinds, four checks in all.
    for (const Case &c : cases)
        for (uint32_t view : {0u, 0x40000000u})
            for (Access access : {Access::Read, Access::Write}) {
                // Labels a failure with its case, view and access.
                SCOPED_TRACE(std::string(c.what) + (view ? " (uncached)" : "") +
                             (access == Access::Write ? " write" : " read"));
                EXPECT_EQ(memory.translate(c.address | view, c.length, access) != nullptr, c.reachable);
            }
}

TEST(ConsoleMemory, AForkedChildHasItsOwnCopyWithBothViews) {
    // Written through the uncached view, then read through the cached one in the child.
    auto *video = reinterpret_cast<volatile uint32_t *>(0x44000000 + 0x100);
    moduleStatic[9] = 1;
    *video = 1;
    // After fork, the child writes 2 through one view of each region and checks the other view.
    pid_t child = fork();
    if (child == 0) {
        moduleStatic[9] = 2;
        *video = 2;
        // Both reads use the view other than the one just written.
        bool viewsAgree = uncachedView(moduleStatic)[9] == 2 && *reinterpret_cast<volatile uint32_t *>(0x04000100) == 2;
        // _exit leaves without running atexit handlers or flushing the test framework's stdio in
        // the child.
        _exit(viewsAgree ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // The parent waits, so the child's exit status is known before the checks below.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's two views are one memory";
    // A copy-on-write fork leaves the parent's value at 1 even though the child wrote 2.
    EXPECT_EQ(moduleStatic[9], 1u) << "the parent keeps its own statics";
    EXPECT_EQ(*video, 1u) << "and its own video memory";
}

}  // namespace
