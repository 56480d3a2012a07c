// The JPEG writer: a block of pixels to a baseline JPEG file at quality 100,
// which replaces the card's file of that name only once it is whole.
//
// A pixel in memory is the bytes red, green, blue, alpha, which is libjpeg's
// "red, green, blue and one byte to skip" input (JCS_EXT_RGBX): libjpeg reads
// the rows where they are, takes red, green and blue and never looks at the
// alpha byte. That gives the same samples, and so the same file, as packing
// each row into red, green and blue bytes first, without the copy: most of
// what a screenshot costs beyond the compression itself was that copy.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <bit>
#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"
#include "imagefiles/replacing_save.h"

#ifndef JCS_EXTENSIONS
#error "the JPEG writer reads pixels as JCS_EXT_RGBX rows (libjpeg-turbo's colour-space extensions)"
#endif

namespace {

constexpr int JPEG_QUALITY = 100;
constexpr int PIXEL_SAMPLES = 4;     // red, green, blue, and the alpha byte libjpeg skips
constexpr JDIMENSION ROWS_PER_CALL = 16;  // one pass of libjpeg's largest sampling
static_assert(std::endian::native == std::endian::little, "a Color's low byte is red, first in memory");

}  // namespace

// No object with a destructor lives here: libjpeg's errors longjmp back
// into this frame.
extern "C" void imageSaveJpeg(const char *path, const Color *pixels, int width, int height, int stride) {
    mirl::imagefiles::ReplacingSave save;
    if (!mirl::imagefiles::beginSave(&save, "imageSaveJpeg", path)) return;

    mirl::imagefiles::JpegErrorManager errors;
    jpeg_compress_struct cinfo;
    cinfo.err = mirl::imagefiles::jpegRecoveringErrors(&errors);
    if (setjmp(errors.recovery)) {
        // The message is out; the card keeps its earlier file.
        jpeg_destroy_compress(&cinfo);
        mirl::imagefiles::finishSave(&save, false);
        return;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, save.file);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = PIXEL_SAMPLES;
    cinfo.in_color_space = JCS_EXT_RGBX;
    // The file's colour space, sampling and tables are those libjpeg picks
    // for RGB input, which it picks for RGBX input too.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    // This libjpeg's default is the integer DCT.
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);

    // libjpeg has checked the size by now (1 to 65500 per side).
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[ROWS_PER_CALL];
        JDIMENSION count = 0;
        for (; count < ROWS_PER_CALL && cinfo.next_scanline + count < cinfo.image_height; ++count) {
            const Color *row = pixels + static_cast<ptrdiff_t>(cinfo.next_scanline + count) * stride;
            // libjpeg only reads through the row pointers.
            rows[count] = reinterpret_cast<JSAMPROW>(const_cast<Color *>(row));
        }
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    // libjpeg flushes the stream here and fails on a write that lost bytes.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    mirl::imagefiles::finishSave(&save, true);
}
