// The run-time heap: one 256 KiB block from the user partition.
#include <gtest/gtest.h>
#include <mirl/runtime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "memory/partition.h"

namespace {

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
        before_ = stats();
        ASSERT_EQ(before_.liveBlocks, 0u);
    }
    void TearDown() override {
        rtHeapFailAllocation(0);
        EXPECT_EQ(stats().liveBlocks, 0u) << "a test leaked heap blocks";
    }
    RtHeapStats before_;
};

TEST_F(Heap, IsOneBlockOf256KiBFromTheUserPartition) {
    EXPECT_EQ(before_.capacity, 256u * 1024);
    // Nearly all of it can be had in one piece, and no more than all of it.
    void *all = rtMalloc(before_.largestFree);
    ASSERT_NE(all, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(all), 0x0A000000u) << "heap memory has console addresses";
    EXPECT_EQ(rtMalloc(1), nullptr);
    rtFree(all);
    EXPECT_EQ(rtMalloc(256 * 1024 + 1), nullptr);
    EXPECT_EQ(rtMalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(rtMalloc(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(rtCalloc(SIZE_MAX / 2, 4), nullptr) << "count x size overflows";
}

TEST_F(Heap, AlignsEveryBlock) {
    std::vector<void *> blocks;
    for (size_t size : {1, 3, 16, 17, 100, 1000}) {
        void *block = rtMalloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        blocks.push_back(block);
    }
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
    void *a = rtMalloc(60000), *b = rtMalloc(60000), *c = rtMalloc(60000);
    ASSERT_TRUE(a && b && c);
    rtFree(a);
    rtFree(c);
    rtFree(b);  // merges with both neighbours
    EXPECT_EQ(stats().largestFree, before_.largestFree);
}

TEST_F(Heap, FailsTheNthAllocationOnRequest) {
    rtHeapFailAllocation(3);
    void *first = rtMalloc(10);
    void *second = rtMemalign(64, 10);
    void *third = rtMalloc(10);
    void *fourth = rtMalloc(10);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    rtFree(first);
    rtFree(second);
    rtFree(fourth);
}

TEST_F(Heap, ReallocKeepsTheContents) {
    auto *bytes = static_cast<unsigned char *>(rtMalloc(20));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i);
    bytes = static_cast<unsigned char *>(rtRealloc(bytes, 5000));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(bytes[i], i);
    EXPECT_EQ(rtRealloc(bytes, 0), nullptr);
}

// Random allocations and frees against a model: blocks never overlap, stay
// aligned and keep their contents; everything comes back at the end.
TEST_F(Heap, RandomUseKeepsBlocksApartAndIntact) {
    std::mt19937 random(1234);
    struct Live {
        unsigned char *data;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step) {
        bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 300);
            size_t alignment = random() % 4 == 0 ? size_t{1} << (4 + random() % 6) : 0;
            auto *data = static_cast<unsigned char *>(alignment ? rtMemalign(alignment, size) : rtMalloc(size));
            if (!data) continue;
            if (alignment) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(data) % alignment, 0u);
            }
            for (const auto &other : live)
                ASSERT_TRUE(data + size <= other.data || other.data + other.size <= data) << "overlap";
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
    EXPECT_EQ(stats().largestFree, before_.largestFree);
}

}  // namespace
