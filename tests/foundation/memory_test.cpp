// Console memory: every view of the same memory is the same bytes.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "memory/memory.h"

namespace {

using mirl::emu::Access;
using mirl::emu::Memory;

constexpr uintptr_t UNCACHED = 0x40000000;

template <class T>
T *uncachedView(T *pointer) {
    return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) | UNCACHED);
}

uint32_t moduleStatic[64];

TEST(ConsoleMemory, VideoMemoryViewsAreTheSameBytes) {
    auto *cached = reinterpret_cast<volatile uint32_t *>(0x04000000 + 0x1234 * 4);
    auto *uncached = reinterpret_cast<volatile uint32_t *>(0x44000000 + 0x1234 * 4);
    *cached = 0xCAFEF00D;
    EXPECT_EQ(*uncached, 0xCAFEF00Du);
    *uncached = 0x12345678;
    EXPECT_EQ(*cached, 0x12345678u);
    // The last word of the 2 MiB.
    auto *last = reinterpret_cast<volatile uint32_t *>(0x44000000 + 0x200000 - 4);
    *last = 7;
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(0x04000000 + 0x200000 - 4), 7u);
}

TEST(ConsoleMemory, StaticsHaveAnUncachedMirror) {
    ASSERT_LT(reinterpret_cast<uintptr_t>(moduleStatic), 0x0A000000u);
    ASSERT_GE(reinterpret_cast<uintptr_t>(moduleStatic), 0x08804000u);
    volatile uint32_t *mirror = uncachedView(moduleStatic);
    moduleStatic[5] = 0xA5A5A5A5;
    EXPECT_EQ(mirror[5], 0xA5A5A5A5u);
    mirror[6] = 0x5A5A5A5A;
    EXPECT_EQ(moduleStatic[6], 0x5A5A5A5Au);
}

TEST(ConsoleMemory, PartitionBlocksHaveAnUncachedMirror) {
    SceUID block = sceKernelAllocPartitionMemory(SCE_PARTITION_USER, "test", SCE_SMEM_LOW, 4096, nullptr);
    ASSERT_GE(block, 0);
    auto *words = static_cast<uint32_t *>(sceKernelGetBlockHeadAddr(block));
    ASSERT_NE(words, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(words), 0x0A000000u);
    words[10] = 0xDEADBEEF;
    EXPECT_EQ(uncachedView(words)[10], 0xDEADBEEFu);
    EXPECT_EQ(sceKernelFreePartitionMemory(block), 0);
}

TEST(ConsoleMemory, TranslateAcceptsOnlyConsoleMemory) {
    const Memory &memory = Memory::instance();
    EXPECT_NE(memory.translate(0x04000000, 0x200000, Access::Write), nullptr);
    EXPECT_NE(memory.translate(0x44000000, 16, Access::Write), nullptr);
    EXPECT_EQ(memory.translate(0x04000000, 0x200001, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(0x04200000, 4, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(0, 4, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(0x09FFFFFC, 4, Access::Read), nullptr);
    auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(moduleStatic));
    EXPECT_EQ(memory.translate(address, sizeof moduleStatic, Access::Write), moduleStatic);
    EXPECT_EQ(memory.translate(address | 0x40000000, sizeof moduleStatic, Access::Write), moduleStatic);
    // Code is read-only.
    auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sceKernelDelayThread));
    EXPECT_NE(memory.translate(code, 4, Access::Read), nullptr);
    EXPECT_EQ(memory.translate(code, 4, Access::Write), nullptr);
}

TEST(ConsoleMemory, AForkedChildHasItsOwnCopyWithBothViews) {
    auto *video = reinterpret_cast<volatile uint32_t *>(0x44000000 + 0x100);
    moduleStatic[9] = 1;
    *video = 1;
    pid_t child = fork();
    if (child == 0) {
        moduleStatic[9] = 2;
        *video = 2;
        bool viewsAgree = uncachedView(moduleStatic)[9] == 2 && *reinterpret_cast<volatile uint32_t *>(0x04000100) == 2;
        _exit(viewsAgree ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's two views are one memory";
    EXPECT_EQ(moduleStatic[9], 1u) << "the parent keeps its own statics";
    EXPECT_EQ(*video, 1u) << "and its own video memory";
}

}  // namespace
