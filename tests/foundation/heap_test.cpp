// The run-time heap: one 256 KiB block from the user partition, its account
// of itself, and the sizes it may be given instead.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory/partition.h"
#include "runtime/runtime_internal.h"

namespace {

// Returns the heap's statistics by value, so the tests can compare before and after.
RtHeapStats stats() {
    RtHeapStats s;
    rtHeapGetStats(&s);
    return s;
}

class Heap : public testing::Test {
protected:
    void SetUp() override {
        // Take the block now so that every test starts from an empty heap.
        rtFree(rtMalloc(1));
        // before_ holds the empty heap's figures; the tests compare capacity, largest free piece
        // and so on against them.
        before_ = stats();
        ASSERT_EQ(before_.liveBlocks, 0u);
    }
    void TearDown() override {
        // Passed 0 after each test, so that a failure count set by FailsTheNthAllocationOnRequest
        // does not reach the next test.
        rtHeapFailAllocation(0);
        EXPECT_EQ(stats().liveBlocks, 0u) << "a test leaked heap blocks";
    }
    RtHeapStats before_;
};

TEST_F(Heap, IsOneBlockOf256KiBFromTheUserPartition) {
    // 256 * 1024 = 262144 bytes.
    EXPECT_EQ(before_.capacity, 256u * 1024);
    // Nearly all of it can be had in one piece, and no more than all of it.
    void *all = rtMalloc(before_.largestFree);
    ASSERT_NE(all, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(all), 0x0A000000u) << "heap memory has console addresses";
    // With the largest piece taken, not even 1 byte is left.
    EXPECT_EQ(rtMalloc(1), nullptr);
    rtFree(all);
    // One byte more than the whole capacity is refused.
    EXPECT_EQ(rtMalloc(256 * 1024 + 1), nullptr);
    // Sizes at or near SIZE_MAX would wrap around if extra bytes were added to them unchecked;
    // both must fail.
    EXPECT_EQ(rtMalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(rtMalloc(SIZE_MAX - 8), nullptr);
    // SIZE_MAX / 2 times 4 exceeds SIZE_MAX, so rtCalloc must refuse rather than allocate the
    // wrapped product.
    EXPECT_EQ(rtCalloc(SIZE_MAX / 2, 4), nullptr) << "count x size overflows";
}

TEST_F(Heap, AlignsEveryBlock) {
    std::vector<void *> blocks;
    // Plain allocations of any size, odd ones included, come back on 16-byte boundaries.
    for (size_t size : {1, 3, 16, 17, 100, 1000}) {
        void *block = rtMalloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        blocks.push_back(block);
    }
    // Larger power-of-two alignments come from rtMemalign.
    for (size_t alignment : {32, 64, 256, 4096}) {
        void *block = rtMemalign(alignment, 40);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        blocks.push_back(block);
    }
    EXPECT_EQ(rtMemalign(48, 16), nullptr) << "not a power of two";
    for (void *block : blocks) rtFree(block);
}

TEST_F(Heap, FreedNeighboursMergeBackIntoOneBlock) {
    // Three 60000-byte blocks use 180000 of the 262144 bytes.
    void *a = rtMalloc(60000), *b = rtMalloc(60000), *c = rtMalloc(60000);
    ASSERT_TRUE(a && b && c);
    rtFree(a);
    rtFree(c);
    // Freeing the middle block last means it must join a free neighbour on each side at once.
    rtFree(b);  // merges with both neighbours
    // Only a full merge brings the largest free piece back to its size on the empty heap.
    EXPECT_EQ(stats().largestFree, before_.largestFree);
}

TEST_F(Heap, FailsTheNthAllocationOnRequest) {
    // Counting starts here and includes rtMemalign calls, so the third request of any kind fails.
    rtHeapFailAllocation(3);
    void *first = rtMalloc(10);
    void *second = rtMemalign(64, 10);
    void *third = rtMalloc(10);
    void *fourth = rtMalloc(10);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    // Only the chosen allocation fails; the next one succeeds again.
    EXPECT_NE(fourth, nullptr);
    rtFree(first);
    rtFree(second);
    rtFree(fourth);
}

TEST_F(Heap, ReallocKeepsTheContents) {
    auto *bytes = static_cast<unsigned char *>(rtMalloc(20));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i);
    // Growing from 20 to 5000 bytes may move the block, but its first 20 bytes must come along.
    bytes = static_cast<unsigned char *>(rtRealloc(bytes, 5000));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(bytes[i], i);
    // realloc to size 0 returns nullptr. The block is not freed anywhere else, so TearDown's leak
    // check passes only if this frees it.
    EXPECT_EQ(rtRealloc(bytes, 0), nullptr);
}

TEST_F(Heap, KeepsItsPeakAndTheRequestsItRefused) {
    // The peak follows the use up, and stays when it comes down.
    void *all = rtMalloc(before_.largestFree);
    ASSERT_NE(all, nullptr);
    const size_t used = stats().bytesInUse;
    // At the heap's fullest point the peak equals the current use.
    EXPECT_EQ(stats().peakBytesInUse, used);
    rtFree(all);
    // Freeing lowers bytesInUse but leaves the peak where it was.
    EXPECT_EQ(stats().peakBytesInUse, used);

    // The failure count is cumulative, so each case is measured against this starting value.
    const size_t failed = stats().failedAllocations;
    struct Case {
        const char *name;
        void *(*request)();
        // For rtCalloc the overflowing product is recorded as SIZE_MAX.
        size_t bytes;  // as asked for
    };
    const Case cases[] = {
        {"larger than the heap", [] { return rtMalloc(1u << 20); }, 1u << 20},
        {"aligned, larger than the heap", [] { return rtMemalign(64, 300000); }, 300000},
        {"an alignment that is not a power of two", [] { return rtMemalign(48, 16); }, 16},
        {"a count times a size beyond size_t", [] { return rtCalloc(SIZE_MAX / 2, 4); }, SIZE_MAX},
    };
    // largestFailedRequest is a running maximum, so the expected value starts from the current one
    // and only grows.
    size_t largest = stats().largestFailedRequest;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].request(), nullptr);
        // Each refusal adds exactly one, whatever its cause.
        EXPECT_EQ(stats().failedAllocations, failed + i + 1);
        largest = std::max(largest, cases[i].bytes);
        EXPECT_EQ(stats().largestFailedRequest, largest);
    }
    // Refused requests leave the heap's size at 256 KiB.
    EXPECT_EQ(stats().size, 256u * 1024);
}

// The size can change only before the first allocation: these tests give
// the block back first, as the exit path does.
class HeapSize : public Heap {
protected:
    // Heap::SetUp leaves no live blocks, so giving the block back loses nothing.
    void SetUp() override {
        Heap::SetUp();  // nothing is left on the heap to lose
        // Releasing the block is what allows rtHeapSetSize to take effect.
        rtHeapRelease();
    }
    void TearDown() override {
        EXPECT_EQ(stats().liveBlocks, 0u) << "a test leaked heap blocks";
        // The default size can only be set again after the block is released.
        rtHeapRelease();
        // Any message from restoring the default is captured, so it can be shown if the restore
        // fails.
        testing::internal::CaptureStderr();
        const int result = rtHeapSetSize(RT_HEAP_DEFAULT_SIZE);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0) << message;
    }
};

TEST_F(HeapSize, WhatTheUserPartitionCannotGiveIsRefusedWithAWord) {
    // sceKernelMaxFreeMemSize reports the largest free piece of the user partition, here 8 MiB =
    // 8388608 bytes.
    const size_t pool = sceKernelMaxFreeMemSize();
    ASSERT_EQ(pool, 8u << 20) << "the user partition's pool, nothing of it taken";
    struct Case {
        size_t bytes;
        // nullptr means the size is refused and only the message's start is checked; an empty
        // string means the size is applied.
        const char *message;  // empty when the size is applied
    };
    const Case cases[] = {
        {12u << 20, "rtHeapSetSize(12582912): refused: the console's user memory has at most 8388608 bytes free in one "
                    "piece; the heap stays at 262144 bytes\n"},
        {(8u << 20) + 1, "rtHeapSetSize(8388609): refused: the console's user memory has at most 8388608 bytes free in "
                         "one piece; the heap stays at 262144 bytes\n"},
        {SIZE_MAX, nullptr},
        {16, "rtHeapSetSize(16): refused: a heap block of less than 48 bytes holds no allocation; the heap stays at "
             "262144 bytes\n"},
        {0, nullptr},
        {8u << 20, ""},
        {1000, ""},  // rounded up to 1008
        {1u << 20, ""},
    };
    // Cases: 12 MiB and 8388609 exceed the 8388608-byte pool; 16 is under the 48-byte minimum;
    // 1000 rounds up to 1008; SIZE_MAX and 0 are refused.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        testing::internal::CaptureStderr();
        const int result = rtHeapSetSize(c.bytes);
        const std::string message = testing::internal::GetCapturedStderr();
        // A size counts as applied only when its message is present and empty.
        const bool applied = c.message && *c.message == '\0';
        EXPECT_EQ(result, applied ? 0 : -1);
        if (c.message) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_EQ(message.rfind("rtHeapSetSize(", 0), 0u) << message;
        }
        // Whatever was refused, the heap works at the size it has.
        void *block = rtMalloc(16);
        EXPECT_NE(block, nullptr);
        rtFree(block);
        // Applied sizes round up to a multiple of 16: (1000 + 15) / 16 * 16 = 1008.
        const size_t expected = applied ? (c.bytes + 15) / 16 * 16 : 256u * 1024;
        EXPECT_EQ(stats().capacity, expected);
        // Releasing the block lets the next case set a new size.
        rtHeapRelease();
        if (applied) {
            // After an applied size, the default is restored so the next case starts from 262144
            // bytes.
            ASSERT_EQ(rtHeapSetSize(RT_HEAP_DEFAULT_SIZE), 0);
        }
    }
}

TEST_F(HeapSize, ATakenBlockKeepsItsSizeAndSaysSo) {
    // The first allocation takes the block at its current size.
    rtFree(rtMalloc(16));
    testing::internal::CaptureStderr();
    EXPECT_EQ(rtHeapSetSize(1u << 20), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rtHeapSetSize(1048576): refused: the heap's block of 262144 bytes is taken already (its size can change "
              "only before the first allocation)\n");
    // The refusal leaves capacity at 256 KiB.
    EXPECT_EQ(stats().capacity, 256u * 1024);
}

// Random allocations and frees against a model: blocks never overlap, stay
// aligned and keep their contents; everything comes back at the end.
TEST_F(Heap, RandomUseKeepsBlocksApartAndIntact) {
    // A fixed seed makes every run take the same steps, so a failure can be repeated.
    std::mt19937 random(1234);
    struct Live {
        unsigned char *data;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step) {
        // About 55% of steps allocate. With nothing live, a step always allocates.
        bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            // Most sizes are 1 to 300 bytes; about one in eight is 1 to 20000.
            size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 300);
            // One in four requests is aligned, at 2^(4 + 0..5), which is 16 to 512 bytes.
            size_t alignment = random() % 4 == 0 ? size_t{1} << (4 + random() % 6) : 0;
            auto *data = static_cast<unsigned char *>(alignment ? rtMemalign(alignment, size) : rtMalloc(size));
            // A refusal is allowed when the heap is full; the step is simply skipped.
            if (!data) continue;
            if (alignment) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(data) % alignment, 0u);
            }
            for (const auto &other : live)
                ASSERT_TRUE(data + size <= other.data || other.data + other.size <= data) << "overlap";
            // Each block is filled with its own byte value, which is checked when the block is
            // freed.
            auto fill = static_cast<unsigned char>(random());
            std::memset(data, fill, size);
            live.push_back({data, size, fill});
        } else {
            size_t index = random() % live.size();
            const Live &block = live[index];
            ASSERT_TRUE(std::all_of(block.data, block.data + block.size, [&](unsigned char c) { return c == block.fill; }))
                << "contents changed";
            rtFree(block.data);
            live.erase(live.begin() + static_cast<long>(index));
        }
    }
    for (const auto &block : live) rtFree(block.data);
    EXPECT_EQ(stats().bytesInUse, 0u);
    // After everything is freed, all pieces must merge back into the single largest free piece.
    EXPECT_EQ(stats().largestFree, before_.largestFree);
}

}  // namespace
