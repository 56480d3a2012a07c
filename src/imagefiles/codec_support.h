// What the image-file operations share: libjpeg error recovery, libpng
// memory on the run-time heap, refusals in words, and pixel-block sizes.
//
// Codec errors come back as a longjmp to the operation's recovery point,
// so everything here is plain data: no object with a destructor may live in
// a frame such a jump crosses.
#pragma once

#include <mirl/graphics.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}
#include <png.h>

namespace mirl::imagefiles {

// libjpeg's standard error manager with two changes: messages go to the
// module's standard error stream, and a fatal error jumps back to
// `recovery` instead of ending the program.
struct JpegErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is ours too
    std::jmp_buf recovery;
};

// Fills `manager` (jpeg_std_error, then our two handlers) and returns the
// pointer for cinfo.err. The caller sets `recovery` with setjmp before any
// libjpeg call that can fail.
jpeg_error_mgr *jpegRecoveringErrors(JpegErrorManager *manager);

// libpng's allocation callbacks on the run-time heap.
png_voidp pngAllocate(png_structp png, png_alloc_size_t size);
void pngRelease(png_structp png, png_voidp block);

// One load with one way out. `read` fills a zeroed record of everything the
// load holds (its `image` among them) and says whether the image is done; it
// sets the codec's recovery point, so the record lives here, in the frame
// above it, where a jump back leaves it as last written. `release` then lets
// go of everything the record holds; a finished image goes to the caller.
template <class Load>
Image *loadOnce(const char *path, bool (*read)(Load *, const char *), void (*release)(Load *)) {
    Load load = {};
    Image *image = read(&load, path) ? load.image : nullptr;
    if (image) load.image = nullptr;
    release(&load);
    return image;
}

// Why a load or save of `path` by `operation` ("imageLoadPng") gives up, on
// the standard error stream: "imageLoadPng(ms0:/a.png): refused: " and the
// formatted reason.
void refuse(const char *operation, const char *path, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for a heap allocation that failed: "no room for <what> of
// <bytes> bytes: <the heap's state>" (without the bytes when they are 0,
// unknown: a codec's own structures).
void refuseForMemory(const char *operation, const char *path, const char *what, size_t bytes);
// And for an image's pixel block: "no room for its pixel block of <bytes>
// bytes (<textureWidth> x <textureHeight> pixels): <the heap's state>".
void refuseForPixelBlock(const char *operation, const char *path, size_t bytes, unsigned long width,
                         unsigned long height);

// Bytes of the power-of-two pixel block for a width x height picture, or 0
// when the block cannot be addressed (any side at or above 2^30, or a size
// beyond what a 32-bit console could allocate).
size_t imagePixelBlockBytes(unsigned long width, unsigned long height);

// Whether a pixel block of `bytes` could be allocated right now.
bool imagePixelBlockFits(size_t bytes);

}  // namespace mirl::imagefiles
