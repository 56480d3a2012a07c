// The JPEG loader: a JPEG file into a new image, decoded straight into the
// power-of-two pixel block.
//
// The files a picture can come from are colour (three components, which
// libjpeg reads as YCbCr or RGB) and grey (one). libjpeg decodes both as red,
// green, blue and an opaque alpha byte (JCS_EXT_RGBA), which is a Color in
// memory: its rows go into the block as they are, and its converter gives
// grey g as (g, g, g, 255) itself. Nothing is copied or converted here.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"

#ifndef JCS_ALPHA_EXTENSIONS
#error "the JPEG loader decodes into JCS_EXT_RGBA rows (libjpeg-turbo's colour-space extensions)"
#endif

namespace {

constexpr JDIMENSION ROWS_PER_CALL = 16;  // at least libjpeg's largest output group
static_assert(std::endian::native == std::endian::little, "a Color's low byte is red, first in memory");

// Whether libjpeg can give this file as Color pixels itself.
bool decodesToPixels(const jpeg_decompress_struct &cinfo) {
    switch (cinfo.jpeg_color_space) {
        case JCS_YCbCr:
        case JCS_RGB: return cinfo.num_components == 3;
        case JCS_GRAYSCALE: return cinfo.num_components == 1;
        default: return false;
    }
}

void releaseImage(Image *image) {
    if (!image) return;
    rtFree(image->pixels);
    rtFree(image);
}

// Up to ROWS_PER_CALL rows a call, straight into the block.
void decodeIntoBlock(jpeg_decompress_struct *cinfo, Image *record) {
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[ROWS_PER_CALL];
        const JDIMENSION count = std::min(ROWS_PER_CALL, cinfo->output_height - cinfo->output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) {
            Color *row = record->pixels + static_cast<size_t>(cinfo->output_scanline + i) * record->textureWidth;
            rows[i] = reinterpret_cast<JSAMPROW>(row);
        }
        jpeg_read_scanlines(cinfo, rows, count);
    }
}

}  // namespace

// No object with a destructor lives here: libjpeg's errors longjmp back
// into this frame.
extern "C" Image *imageLoadJpeg(const char *path) {
    mirl::imagefiles::JpegErrorManager errors;
    jpeg_decompress_struct cinfo;
    FILE *volatile file = nullptr;
    Image *volatile image = nullptr;
    cinfo.err = mirl::imagefiles::jpegRecoveringErrors(&errors);
    if (setjmp(errors.recovery)) {
        // Not a JPEG, corrupt beyond repair, or out of memory: the message is out.
        jpeg_destroy_decompress(&cinfo);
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
    const bool inPlace = decodesToPixels(cinfo);
    if (inPlace) cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    // CMYK, YCCK and files of other component counts are refused.
    if (!inPlace || cinfo.output_components != static_cast<int>(sizeof(Color)) || cinfo.output_width != width) {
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
    decodeIntoBlock(&cinfo, record);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    rtFclose(file);
    return record;
}
