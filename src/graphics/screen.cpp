// Screen buffers and images: the frame-buffer layout in video memory, which
// buffer is drawn and which displayed, and image records.
#include <mirl/graphics.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

#include "graphics/video_memory.h"
#include "runtime/refusal.h"

namespace {

constexpr uintptr_t VIDEO_MEMORY = 0x04000000;
constexpr int MAX_POW2_ARGUMENT = 1 << 30;

}  // namespace

Color *frameBufferBase = reinterpret_cast<Color *>(VIDEO_MEMORY | UNCACHED_VIEW);
int graphicsReady = 0;
int displayBufferIndex = 0;

extern "C" int imageNextPow2(int n) {
    // A negative size is treated as empty: counting its bits would shift
    // by 32.
    if (n <= 0) return 1;
    int bits = 0;
    for (unsigned value = static_cast<unsigned>(n); value != 0; value >>= 1) ++bits;
    unsigned above = 1u << bits;
    return 2u * static_cast<unsigned>(n) == above ? n : static_cast<int>(above);
}

extern "C" Color *screenDrawBuffer(void) {
    return displayBufferIndex ? frameBufferBase : frameBufferBase + FRAME_BYTES / sizeof(Color);
}

extern "C" Color *screenDisplayBuffer(void) {
    return displayBufferIndex == 1 ? frameBufferBase + FRAME_BYTES / sizeof(Color) : frameBufferBase;
}

extern "C" Image *imageCreate(int width, int height) {
    // Sizes whose block could not be addressed are refused, not wrapped.
    if (width < 0 || height < 0 || width >= MAX_POW2_ARGUMENT || height >= MAX_POW2_ARGUMENT) {
        rtRefuse("imageCreate(%d, %d): refused: a side must be 0 to %d pixels", width, height, MAX_POW2_ARGUMENT - 1);
        return nullptr;
    }
    char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
    auto *image = static_cast<Image *>(rtMalloc(sizeof(Image)));
    if (!image) {
        rtDescribeHeap(heapState, sizeof heapState);
        rtRefuse("imageCreate(%d, %d): refused: no room for the image record of %zu bytes: %s", width, height,
                 sizeof(Image), heapState);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->format = IMAGE_FORMAT_8888;
    image->palette = nullptr;
    image->textureWidth = imageNextPow2(width);
    image->textureHeight = imageNextPow2(height);
    // In 64 bits: on a 32-bit console the product itself could wrap.
    const uint64_t pixels = static_cast<uint64_t>(image->textureWidth) * static_cast<uint64_t>(image->textureHeight);
    const unsigned long long blockBytes = static_cast<unsigned long long>(pixels) * sizeof(Color);
    const int textureWidth = image->textureWidth;
    const int textureHeight = image->textureHeight;
    image->pixels = pixels > SIZE_MAX / sizeof(Color)
                        ? nullptr
                        : static_cast<Color *>(rtMemalign(16, static_cast<size_t>(pixels) * sizeof(Color)));
    if (!image->pixels) {
        rtFree(image);
        rtDescribeHeap(heapState, sizeof heapState);
        rtRefuse("imageCreate(%d, %d): refused: no room for its pixel block of %llu bytes (%d x %d pixels): %s", width,
                 height, blockBytes, textureWidth, textureHeight, heapState);
        return nullptr;
    }
    std::memset(image->pixels, 0, static_cast<size_t>(pixels) * sizeof(Color));
    return image;
}

extern "C" void imageFree(Image *image) {
    if (!image) return;
    // A block moved to video memory goes back to it, not to the heap.
    if (!mirl::video::release(image)) rtFree(image->pixels);
    rtFree(image->palette);
    rtFree(image);
}
