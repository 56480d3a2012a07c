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
#include "runtime/refusal.h"

namespace mirl::video {
namespace {

constexpr uintptr_t VIDEO_MEMORY_UNCACHED = 0x04000000 | UNCACHED_VIEW;
constexpr uint32_t VIDEO_MEMORY_BYTES = 0x200000;
// Behind frame buffers 0 and 1 and the 16-bit depth buffer of 512 x 272.
constexpr uint32_t FREE_START = 2 * FRAME_BYTES + FRAME_STRIDE * SCREEN_HEIGHT * 2;
constexpr uint32_t BLOCK_ALIGNMENT = 16;
constexpr int MAX_BLOCKS = 64;

// The swizzled order: blocks of 16 bytes (four pixels) by 8 rows, each
// stored as 128 contiguous bytes, left to right, then block row by block row.
constexpr int SWIZZLE_BLOCK_PIXELS = 4;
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

// Worth swizzling: at least one whole swizzle block.
bool swizzles(const Image *image) {
    return image->textureWidth >= SWIZZLE_BLOCK_PIXELS && image->textureHeight >= SWIZZLE_BLOCK_ROWS;
}

size_t swizzledIndex(int stride, int x, int y) {
    size_t blocksPerRow = static_cast<size_t>(stride / SWIZZLE_BLOCK_PIXELS);
    size_t block = static_cast<size_t>(y / SWIZZLE_BLOCK_ROWS) * blocksPerRow + static_cast<size_t>(x / SWIZZLE_BLOCK_PIXELS);
    return block * SWIZZLE_BLOCK_PIXELS * SWIZZLE_BLOCK_ROWS + static_cast<size_t>(y % SWIZZLE_BLOCK_ROWS) * SWIZZLE_BLOCK_PIXELS +
           static_cast<size_t>(x % SWIZZLE_BLOCK_PIXELS);
}

// Copies the block in rows to or from the swizzled order, four pixels at a time.
void swizzle(const Image *image, const Color *rows, Color *swizzled, bool toSwizzled) {
    for (int y = 0; y < image->textureHeight; ++y)
        for (int x = 0; x < image->textureWidth; x += SWIZZLE_BLOCK_PIXELS) {
            const Color *linear = rows + static_cast<size_t>(y) * image->textureWidth + x;
            Color *blocked = swizzled + swizzledIndex(image->textureWidth, x, y);
            if (toSwizzled)
                std::memcpy(blocked, linear, SWIZZLE_BLOCK_PIXELS * sizeof(Color));
            else
                std::memcpy(const_cast<Color *>(linear), blocked, SWIZZLE_BLOCK_PIXELS * sizeof(Color));
        }
}

size_t blockBytes(const Image *image) {
    return static_cast<size_t>(image->textureWidth) * static_cast<size_t>(image->textureHeight) * sizeof(Color);
}

bool validImage(const Image *image) {
    return image && image->pixels && image->textureWidth > 0 && image->textureHeight > 0;
}

}  // namespace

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

const Color *texelAddress(const Color *pixels, int stride, bool swizzled, int x, int y) {
    if (swizzled) return pixels + swizzledIndex(stride, x, y);
    return pixels + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x);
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
    if (!block) return 0;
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
