// The JPEG loader: a JPEG file into a new image, decoded one row at a time
// straight into the power-of-two pixel block.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"

namespace {

constexpr int JPEG_ROW_SAMPLES = 3;  // per pixel, in rowBuffer
constexpr Color OPAQUE = 0xFF000000u;

void releaseImage(Image *image) {
    if (!image) return;
    rtFree(image->pixels);
    rtFree(image);
}

}  // namespace

// No object with a destructor lives here: libjpeg's errors longjmp back
// into this frame.
extern "C" Image *imageLoadJpeg(const char *path) {
    mirl::imagefiles::JpegErrorManager errors;
    jpeg_decompress_struct cinfo;
    FILE *volatile file = nullptr;
    Image *volatile image = nullptr;
    JSAMPLE *volatile rowBuffer = nullptr;
    cinfo.err = mirl::imagefiles::jpegRecoveringErrors(&errors);
    if (setjmp(errors.recovery)) {
        // Not a JPEG, corrupt beyond repair, or out of memory: the message is out.
        jpeg_destroy_decompress(&cinfo);
        rtFree(rowBuffer);
        releaseImage(image);
        if (file) rtFclose(file);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    file = rtFopen(path, "rb");
    if (!file) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    const JDIMENSION width = cinfo.image_width;
    const JDIMENSION height = cinfo.image_height;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;

    // Refused before libjpeg or we allocate anything for the picture: a
    // block that could not be addressed, or that the heap cannot hold.
    const size_t blockBytes = mirl::imagefiles::imagePixelBlockBytes(width, height);
    if (blockBytes == 0 || !mirl::imagefiles::imagePixelBlockFits(blockBytes)) {
        jpeg_destroy_decompress(&cinfo);
        rtFclose(file);
        return nullptr;
    }

    // This libjpeg's default is the integer DCT.
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&cinfo);
    // Rows must be three samples (colour) or one (grey) per pixel: CMYK,
    // YCCK and files of other component counts are refused.
    if (cinfo.output_components != (grey ? 1 : JPEG_ROW_SAMPLES) || cinfo.output_width != width) {
        jpeg_destroy_decompress(&cinfo);
        rtFclose(file);
        return nullptr;
    }

    image = static_cast<Image *>(rtMalloc(sizeof(Image)));
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        rtFclose(file);
        return nullptr;
    }
    Image *record = image;
    record->width = static_cast<int>(width);
    record->height = static_cast<int>(height);
    record->textureWidth = imageNextPow2(record->width);
    record->textureHeight = imageNextPow2(record->height);
    record->pixels = static_cast<Color *>(rtMemalign(16, blockBytes));
    if (!record->pixels) {
        rtFree(record);
        jpeg_destroy_decompress(&cinfo);
        rtFclose(file);
        return nullptr;
    }
    rowBuffer = static_cast<JSAMPLE *>(rtMalloc(static_cast<size_t>(width) * JPEG_ROW_SAMPLES));
    if (!rowBuffer) {
        releaseImage(record);
        jpeg_destroy_decompress(&cinfo);
        rtFclose(file);
        return nullptr;
    }

    JSAMPLE *row = rowBuffer;
    while (cinfo.output_scanline < cinfo.output_height) {
        Color *target = record->pixels + static_cast<size_t>(cinfo.output_scanline) * record->textureWidth;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (grey) {
            for (JDIMENSION x = 0; x < width; ++x) target[x] = OPAQUE | row[x] * 0x010101u;
        } else {
            for (JDIMENSION x = 0; x < width; ++x) {
                const JSAMPLE *sample = row + 3 * x;
                target[x] = OPAQUE | static_cast<Color>(sample[2]) << 16 | static_cast<Color>(sample[1]) << 8 | sample[0];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    rtFree(rowBuffer);
    rtFclose(file);
    return record;
}
