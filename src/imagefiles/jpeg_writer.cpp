// The JPEG writer: a block of pixels to a baseline JPEG file at quality 100,
// converted and compressed one row at a time.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"

namespace {

constexpr int JPEG_QUALITY = 100;
constexpr int JPEG_COMPONENTS = 3;

}  // namespace

// No object with a destructor lives here: libjpeg's errors longjmp back
// into this frame.
extern "C" void imageSaveJpeg(const char *path, const Color *pixels, int width, int height, int stride) {
    FILE *file = rtFopen(path, "wb");
    if (!file) return;

    mirl::imagefiles::JpegErrorManager errors;
    jpeg_compress_struct cinfo;
    JSAMPLE *volatile rowBuffer = nullptr;
    cinfo.err = mirl::imagefiles::jpegRecoveringErrors(&errors);
    if (setjmp(errors.recovery)) {
        // The message is out; the file keeps what had reached it.
        jpeg_destroy_compress(&cinfo);
        rtFclose(file);
        rtFree(rowBuffer);
        return;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = JPEG_COMPONENTS;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    // This libjpeg's default is the integer DCT.
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);

    // libjpeg has checked the size by now (1 to 65500 per side).
    rowBuffer = static_cast<JSAMPLE *>(rtMalloc(static_cast<size_t>(width) * JPEG_COMPONENTS));
    if (!rowBuffer) {
        // The opening markers are still in libjpeg's buffer: the file stays empty.
        jpeg_destroy_compress(&cinfo);
        rtFclose(file);
        return;
    }
    JSAMPLE *row = rowBuffer;
    while (cinfo.next_scanline < cinfo.image_height) {
        const Color *source = pixels + static_cast<ptrdiff_t>(cinfo.next_scanline) * stride;
        for (int x = 0; x < width; ++x) {
            Color c = source[x];
            row[3 * x] = static_cast<JSAMPLE>(c & 0xFF);
            row[3 * x + 1] = static_cast<JSAMPLE>((c >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<JSAMPLE>((c >> 16) & 0xFF);
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    rtFclose(file);
    rtFree(rowBuffer);
}
