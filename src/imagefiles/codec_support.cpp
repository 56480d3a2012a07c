// libjpeg error recovery, libpng memory on the run-time heap, refusals in
// words, pixel-block sizes.
#include "imagefiles/codec_support.h"

#include <mirl/runtime.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "runtime/refusal.h"

namespace mirl::imagefiles {

namespace {

// Largest side an image may have (imageNextPow2 is defined below it), and
// the largest block a console's 32-bit address space could hold.
constexpr unsigned long MAX_IMAGE_SIDE = 1ul << 30;
constexpr uint64_t MAX_BLOCK_BYTES = 0x7FFFFFFF;
// A refusal's reason, without the operation and path in front of it.
constexpr size_t MAX_REASON = 256;

// The library's message and a newline on the module's standard error stream.
void writeJpegMessage(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    rtRefuse("%s", message);
}

// Prints, then jumps back to the operation, which releases what it holds.
[[noreturn]] void recoverFromJpegError(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->recovery, 1);
}

}  // namespace

jpeg_error_mgr *jpegRecoveringErrors(JpegErrorManager *manager) {
    jpeg_error_mgr *errors = jpeg_std_error(&manager->pub);
    errors->output_message = writeJpegMessage;
    errors->error_exit = recoverFromJpegError;
    return errors;
}

void refuse(const char *operation, const char *path, const char *format, ...) {
    char reason[MAX_REASON];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    rtRefuse("%s(%s): refused: %s", operation, path, reason);
}

void refuseForMemory(const char *operation, const char *path, const char *what, size_t bytes) {
    char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
    rtDescribeHeap(heapState, sizeof heapState);
    if (bytes == 0) refuse(operation, path, "no room for %s: %s", what, heapState);
    else refuse(operation, path, "no room for %s of %zu bytes: %s", what, bytes, heapState);
}

void refuseForPixelBlock(const char *operation, const char *path, size_t bytes, unsigned long width,
                         unsigned long height) {
    char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
    rtDescribeHeap(heapState, sizeof heapState);
    refuse(operation, path, "no room for its pixel block of %zu bytes (%d x %d pixels): %s", bytes,
           imageNextPow2(static_cast<int>(width)), imageNextPow2(static_cast<int>(height)), heapState);
}

png_voidp pngAllocate(png_structp, png_alloc_size_t size) { return rtMalloc(size); }

void pngRelease(png_structp, png_voidp block) { rtFree(block); }

size_t imagePixelBlockBytes(unsigned long width, unsigned long height) {
    if (width >= MAX_IMAGE_SIDE || height >= MAX_IMAGE_SIDE) return 0;
    uint64_t textureWidth = static_cast<uint64_t>(imageNextPow2(static_cast<int>(width)));
    uint64_t textureHeight = static_cast<uint64_t>(imageNextPow2(static_cast<int>(height)));
    // Both are at most 2^30, so the product cannot wrap in 64 bits.
    uint64_t bytes = textureWidth * textureHeight * sizeof(Color);
    return bytes > MAX_BLOCK_BYTES ? 0 : static_cast<size_t>(bytes);
}

bool imagePixelBlockFits(size_t bytes) {
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    // Before the heap's first allocation nothing is known: let the
    // allocation itself decide.
    return stats.capacity == 0 || bytes <= stats.largestFree;
}

}  // namespace mirl::imagefiles
