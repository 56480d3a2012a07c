// Images in video memory: blocks handed out from the video memory behind
// the frame buffers and the depth buffer, images moved there (in rows, or in
// the engine's swizzled order of 16-byte x 8-row blocks) and back to the
// heap, and the release of a block when its image is freed.
#include "graphics/video_memory.h"

#include <mirl/graphics.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstring>

#include "graphics/accelerated_core.h"
#include "graphics/image_formats.h"
#include "runtime/refusal.h"

namespace mirl::video {
namespace {

constexpr uintptr_t VIDEO_MEMORY_UNCACHED = 0x04000000 | UNCACHED_VIEW;
constexpr uint32_t VIDEO_MEMORY_BYTES = 0x200000;
// Behind frame buffers 0 and 1 and the 16-bit depth buffer of 512 x 272.
constexpr uint32_t FREE_START = 2 * FRAME_BYTES + FRAME_STRIDE * SCREEN_HEIGHT * 2;
constexpr uint32_t BLOCK_ALIGNMENT = 16;
constexpr int MAX_BLOCKS = 64;

// The swizzled order: blocks of 16 bytes by 8 rows, each stored as 128
// contiguous bytes, left to right, then block row by block row.
constexpr size_t SWIZZLE_BLOCK_BYTES = 16;
constexpr int SWIZZLE_BLOCK_ROWS = 8;

struct Block {
    uint32_t offset = 0, bytes = 0;
    bool swizzled = false;
    bool used = false;
};

Block blocks[MAX_BLOCKS];

Color *address(uint32_t offset) { return reinterpret_cast<Color *>(VIDEO_MEMORY_UNCACHED + offset); }

Block *blockOf(const Color *pixels) {
    auto at = reinterpret_cast<uintptr_t>(pixels);
    if (at < VIDEO_MEMORY_UNCACHED + FREE_START || at >= VIDEO_MEMORY_UNCACHED + VIDEO_MEMORY_BYTES) return nullptr;
    for (Block &block : blocks)
        if (block.used && address(block.offset) == pixels) return &block;
    return nullptr;
}

// First fit among the gaps between the blocks in use.
Block *allocate(uint64_t bytes) {
    bytes = (bytes + BLOCK_ALIGNMENT - 1) / BLOCK_ALIGNMENT * BLOCK_ALIGNMENT;
    Block *slot = nullptr;
    for (Block &block : blocks)
        if (!block.used) slot = &block;
    if (!slot || bytes == 0 || bytes > VIDEO_MEMORY_BYTES - FREE_START) return nullptr;
    uint32_t candidate = FREE_START;
    for (bool moved = true; moved;) {
        moved = false;
        for (const Block &block : blocks)
            if (block.used && candidate < block.offset + block.bytes && block.offset < candidate + bytes) {
                candidate = block.offset + block.bytes;
                moved = true;
            }
    }
    if (candidate + bytes > VIDEO_MEMORY_BYTES) return nullptr;
    *slot = Block{candidate, static_cast<uint32_t>(bytes), false, true};
    return slot;
}

// The free space behind the fixed buffers: its bytes and the largest gap.
void freeSpace(uint32_t &total, uint32_t &largest) {
    total = largest = 0;
    for (uint32_t at = FREE_START; at < VIDEO_MEMORY_BYTES;) {
        // The block in use that starts first at or after `at`.
        uint32_t next = VIDEO_MEMORY_BYTES, nextEnd = VIDEO_MEMORY_BYTES;
        for (const Block &block : blocks)
            if (block.used && block.offset >= at && block.offset < next) next = block.offset, nextEnd = block.offset + block.bytes;
        total += next - at;
        largest = std::max(largest, next - at);
        at = nextEnd;
    }
}

// Worth swizzling: at least one whole swizzle block.
bool swizzles(const Image *image) {
    return formats::rowBytes(image) >= SWIZZLE_BLOCK_BYTES && image->textureHeight >= SWIZZLE_BLOCK_ROWS;
}

size_t swizzledOffset(size_t pitch, size_t column, int y) {
    size_t blocksPerRow = pitch / SWIZZLE_BLOCK_BYTES;
    size_t block = static_cast<size_t>(y / SWIZZLE_BLOCK_ROWS) * blocksPerRow + column / SWIZZLE_BLOCK_BYTES;
    return block * SWIZZLE_BLOCK_BYTES * SWIZZLE_BLOCK_ROWS +
           static_cast<size_t>(y % SWIZZLE_BLOCK_ROWS) * SWIZZLE_BLOCK_BYTES + column % SWIZZLE_BLOCK_BYTES;
}

// Copies the block in rows to or from the swizzled order, 16 bytes at a time.
void swizzle(const Image *image, const void *rows, void *swizzled, bool toSwizzled) {
    const size_t pitch = formats::rowBytes(image);
    for (int y = 0; y < image->textureHeight; ++y)
        for (size_t column = 0; column < pitch; column += SWIZZLE_BLOCK_BYTES) {
            auto *linear = const_cast<uint8_t *>(static_cast<const uint8_t *>(rows)) + static_cast<size_t>(y) * pitch + column;
            auto *blocked = static_cast<uint8_t *>(swizzled) + swizzledOffset(pitch, column, y);
            if (toSwizzled)
                std::memcpy(blocked, linear, SWIZZLE_BLOCK_BYTES);
            else
                std::memcpy(linear, blocked, SWIZZLE_BLOCK_BYTES);
        }
}

size_t blockBytes(const Image *image) { return formats::blockBytes(image); }

bool validImage(const Image *image) {
    return image && image->pixels && image->textureWidth > 0 && image->textureHeight > 0 &&
           formats::known(image->format) && blockBytes(image) != 0;
}

}  // namespace

// Why a block of `bytes` found no room, on the standard error stream.
void refuseForRoom(const char *operation, const Image *image, size_t bytes) {
    uint32_t total, largest;
    freeSpace(total, largest);
    int inUse = 0;
    for (const Block &block : blocks) inUse += block.used;
    if (inUse == MAX_BLOCKS)
        rtRefuse("%s: refused: all %d blocks of video memory are in use (free one with imageFree or "
                 "gfxImageToMainMemory)",
                 operation, MAX_BLOCKS);
    else
        rtRefuse("%s: refused: no room for the texel block of %zu bytes (%d x %d texels, %s): video memory has "
                 "%u bytes free, at most %u in one piece",
                 operation, bytes, image->textureWidth, image->textureHeight, formats::name(image->format), total,
                 largest);
}


Placement placementOf(const Color *pixels) {
    const Block *block = blockOf(pixels);
    if (!block) return Placement{};
    return Placement{true, block->swizzled, block->offset};
}

bool release(const Image *image) {
    Block *block = blockOf(image->pixels);
    if (!block) return false;
    mirl::accelerated::forgetTarget(image);
    block->used = false;
    return true;
}

const void *texelAddress(const Image *image, bool swizzled, int x, int y) {
    const size_t pitch = formats::rowBytes(image);
    const size_t column = static_cast<size_t>(x) * static_cast<size_t>(formats::texelBits(image->format)) / 8;
    const auto *block = reinterpret_cast<const uint8_t *>(image->pixels);
    if (swizzled) return block + swizzledOffset(pitch, column, y);
    return block + static_cast<size_t>(y) * pitch + column;
}

bool placeInVideoMemory(Image *image, const char *operation) {
    Block *block = allocate(blockBytes(image));
    if (!block) {
        refuseForRoom(operation, image, blockBytes(image));
        return false;
    }
    image->pixels = address(block->offset);
    std::memset(image->pixels, 0, blockBytes(image));
    return true;
}

}  // namespace mirl::video

using namespace mirl::video;

extern "C" int gfxImageToVideoMemory(Image *image, int layout) {
    if (!validImage(image) || (layout != GFX_LAYOUT_LINEAR && layout != GFX_LAYOUT_SWIZZLED)) return 0;
    bool swizzled = layout == GFX_LAYOUT_SWIZZLED && swizzles(image);
    if (Block *block = blockOf(image->pixels)) {
        if (block->swizzled == swizzled) return 1;
        // To the other order by way of the heap.
        if (!gfxImageToMainMemory(image)) return 0;
    }
    Block *block = allocate(blockBytes(image));
    if (!block) {
        refuseForRoom("gfxImageToVideoMemory", image, blockBytes(image));
        return 0;
    }
    block->swizzled = swizzled;
    Color *moved = address(block->offset);
    if (swizzled)
        swizzle(image, image->pixels, moved, true);
    else
        std::memcpy(moved, image->pixels, blockBytes(image));
    rtFree(image->pixels);
    image->pixels = moved;
    return 1;
}

extern "C" int gfxImageToMainMemory(Image *image) {
    if (!validImage(image)) return 0;
    Block *block = blockOf(image->pixels);
    if (!block) return 1;
    auto *rows = static_cast<Color *>(rtMemalign(16, blockBytes(image)));
    if (!rows) {
        char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
        rtDescribeHeap(heapState, sizeof heapState);
        rtRefuse("gfxImageToMainMemory: refused: no room for the pixel block of %zu bytes (%d x %d pixels): %s",
                 blockBytes(image), image->textureWidth, image->textureHeight, heapState);
        return 0;
    }
    if (block->swizzled)
        swizzle(image, rows, image->pixels, false);
    else
        std::memcpy(rows, image->pixels, blockBytes(image));
    mirl::accelerated::forgetTarget(image);
    block->used = false;
    image->pixels = rows;
    return 1;
}

extern "C" int gfxImageMemory(const Image *image) {
    if (!validImage(image)) return GFX_IN_MAIN_MEMORY;
    const Block *block = blockOf(image->pixels);
    if (!block) return GFX_IN_MAIN_MEMORY;
    return block->swizzled ? GFX_IN_VIDEO_MEMORY_SWIZZLED : GFX_IN_VIDEO_MEMORY;
}

extern "C" int gfxVideoMemoryFree(int *largestBlock) {
    uint32_t total, largest;
    freeSpace(total, largest);
    if (largestBlock) *largestBlock = static_cast<int>(largest);
    return static_cast<int>(total);
}
