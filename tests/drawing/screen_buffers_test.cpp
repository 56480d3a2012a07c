// Image records and the two frame buffers: power-of-two sizes, creation from
// the run-time heap, and which buffer is drawn and which displayed.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "drawing_support.h"

namespace {

using namespace mirl::test;

// The two heap figures are compared together through the defaulted ==, so one EXPECT_EQ checks
// both. PrintTo lets gtest show them on failure.
struct HeapUse {
    size_t bytesInUse;
    size_t liveBlocks;
    bool operator==(const HeapUse &) const = default;
};

HeapUse heapUse() {
    RtHeapStats stats{};
    rtHeapGetStats(&stats);
    return {stats.bytesInUse, stats.liveBlocks};
}

void PrintTo(const HeapUse &use, std::ostream *out) {
    *out << use.liveBlocks << " blocks, " << use.bytesInUse << " bytes";
}

TEST(ImageNextPow2, GivesTheSmallestPowerOfTwoNotBelow) {
    struct Case {
        int n;
        int expected;
    };
    // Exact powers of two map to themselves, and anything above one goes to the next power. 0 and
    // negatives give 1. (1 << 30) - 1 is the largest case and gives 1 << 30.
    const Case cases[] = {
        {0, 1},     {1, 1},       {2, 2},       {3, 4},        {5, 8},
        {272, 512}, {480, 512},   {511, 512},   {512, 512},    {513, 1024},
        {1 << 29, 1 << 29},       {(1 << 29) + 1, 1 << 30},    {(1 << 30) - 1, 1 << 30},
        // A negative size counts as empty rather than shifting by 32.
        {-1, 1},    {INT_MIN, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(imageNextPow2(c.n), c.expected) << "n = " << c.n;
}

TEST(ImageCreate, SetsSizesAndAZeroedAlignedBlock) {
    struct Case {
        int width, height, textureWidth, textureHeight;
    };
    // Width and height are rounded up separately: 100 x 60 becomes 128 x 64, and 0 x 0 still gets
    // a 1 x 1 block.
    const Case cases[] = {
        {100, 60, 128, 64},
        {0, 0, 1, 1},
        {1, 100, 1, 128},
        {64, 64, 64, 64},
        {65, 3, 128, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Dirty the heap first so that a block which is not cleared shows.
        size_t bytes = static_cast<size_t>(c.textureWidth) * c.textureHeight * sizeof(Color);
        // Freeing a block at least as large as the pixel block, filled with 0xAB, leaves dirty
        // memory for the allocator to hand out next.
        void *dirty = rtMalloc(bytes + 64);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xAB, bytes + 64);
        rtFree(dirty);

        HeapUse before = heapUse();
        Image *image = imageCreate(c.width, c.height);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->textureWidth, c.textureWidth);
        EXPECT_EQ(image->textureHeight, c.textureHeight);
        // The pixel block must start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels) % 16, 0u);
        size_t nonZero = 0;
        for (int i = 0; i < c.textureWidth * c.textureHeight; ++i) nonZero += image->pixels[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        RtHeapStats stats{};
        rtHeapGetStats(&stats);
        // Two new blocks must appear: the image record and its pixel block, the same two that the
        // allocation-failure test fails in turn.
        EXPECT_EQ(stats.liveBlocks, before.liveBlocks + 2);
        // At least the pixel bytes must be in use; the record and any heap overhead may add more.
        EXPECT_GE(stats.bytesInUse - before.bytesInUse, bytes);
        imageFree(image);
        // Freeing must give back both blocks and every byte.
        EXPECT_EQ(heapUse(), before);
    }
}

TEST(ImageCreate, ImagesBeyondTheHeapLeaveNothingAllocatedAndSayWhy) {
    // 512 x 512 x 4 = 1 MiB, four times the whole heap; 256 x 256 x 4 is the
    // whole heap, which its own records already take a little of.
    struct Case {
        int width, height;
        const char *message;
    };
    const Case cases[] = {
        {480, 272, "imageCreate(480, 272): refused: no room for its pixel block of 1048576 bytes (512 x 512 pixels): "
                   "the heap of 262144 bytes has at most "},
        {256, 256, "imageCreate(256, 256): refused: no room for its pixel block of 262144 bytes (256 x 256 pixels): "
                   "the heap of 262144 bytes has at most "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        HeapUse before = heapUse();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageCreate(c.width, c.height), nullptr);
        std::string message = testing::internal::GetCapturedStderr();
        // rfind at position 0 succeeds only when the message starts with the expected text. The
        // free figure after "at most " varies, so only the start and the ending are checked.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_NE(message.find(" free in one piece\n"), std::string::npos) << message;
        EXPECT_EQ(heapUse(), before);
    }
}

TEST(ImageCreate, RefusesSizesWhoseBlockCannotExist) {
    // These are huge sizes, whose rounded blocks come to 4 GiB or more, and negative ones.
    // imageCreate must refuse -1 even though imageNextPow2(-1) gives 1.
    const int sizes[][2] = {
        {1 << 30, 1},          {1, 1 << 30},     {(1 << 30) + 1, 1},  {INT_MAX, INT_MAX},
        {40000, 40000},        {65536, 65536},   {-1, 10},            {10, -1},
        {INT_MIN, INT_MIN},
    };
    HeapUse before = heapUse();
    for (const auto &size : sizes) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageCreate(size[0], size[1]), nullptr) << size[0] << " x " << size[1];
        std::string message = testing::internal::GetCapturedStderr();
        const std::string call = "imageCreate(" + std::to_string(size[0]) + ", " + std::to_string(size[1]) + "): refused: ";
        // Every refusal must start with the call and its arguments, whatever the reason.
        EXPECT_EQ(message.rfind(call, 0), 0u) << message;
        EXPECT_EQ(heapUse(), before) << size[0] << " x " << size[1];
    }
}

TEST(ImageCreate, FailedAllocationReturnsNullAndReleasesTheRecord) {
    HeapUse before = heapUse();
    // Failing the first allocation covers the record alone. Failing the second checks that the
    // record already taken is released, which the heap figures then confirm.
    for (unsigned long failing = 1; failing <= 2; ++failing) {
        rtHeapFailAllocation(failing);  // 1: the record, 2: the pixel block
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageCreate(8, 8), nullptr) << "allocation " << failing << " failing";
        std::string message = testing::internal::GetCapturedStderr();
        // 8 x 8 pixels of 4 bytes each make the 256 bytes named in the message.
        EXPECT_NE(message.find(failing == 1 ? "no room for the image record" : "no room for its pixel block of 256 bytes"),
                  std::string::npos)
            << message;
        // 0 turns the injected failure off before the next case.
        rtHeapFailAllocation(0);
        EXPECT_EQ(heapUse(), before) << "allocation " << failing << " failing";
    }
    // After the failures, an ordinary allocation must work again.
    ImagePtr image = makeImage(8, 8);
    EXPECT_NE(image, nullptr);
}

// Passes only if imageFree returns on null without crashing.
TEST(ImageFree, AcceptsNull) { imageFree(nullptr); }

class FrameBuffers : public DrawingTest {};

TEST_F(FrameBuffers, DrawnAndDisplayedBufferFollowTheIndex) {
    // The frame buffers sit at a fixed address. The drawn buffer is always the one not displayed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frameBufferBase), 0x44000000u);
    struct Case {
        int index;
        uintptr_t drawn, displayed;
    };
    const Case cases[] = {
        {0, FRAME_BUFFER_1, FRAME_BUFFER_0},
        {1, FRAME_BUFFER_0, FRAME_BUFFER_1},
        {0, FRAME_BUFFER_1, FRAME_BUFFER_0},  // read again on every call
    };
    for (const Case &c : cases) {
        // displayBufferIndex is written directly between calls, so both functions must read it
        // each time. The third case undoes the second.
        displayBufferIndex = c.index;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(screenDrawBuffer()), c.drawn) << "index " << c.index;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(screenDisplayBuffer()), c.displayed) << "index " << c.index;
    }
    // The two buffers are adjacent, exactly FRAME_BYTES apart.
    EXPECT_EQ(FRAME_BUFFER_1 - FRAME_BUFFER_0, static_cast<uintptr_t>(FRAME_BYTES));
}

TEST_F(FrameBuffers, FrameOperationsDoNothingUntilTheEngineIsStarted) {
    // With graphicsReady cleared, clear and present must change neither buffer nor the displayed
    // index.
    graphicsReady = 0;
    std::vector<Color> before = snapshotFrameBuffers();
    screenClear(0xFF00FF00);
    screenPresent();
    EXPECT_EQ(displayBufferIndex, 0);
    EXPECT_TRUE(snapshotFrameBuffers() == before);
}

}  // namespace
