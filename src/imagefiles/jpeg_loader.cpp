// The JPEG loader: a JPEG file into a new image, decoded straight into the
// power-of-two pixel block.
//
// The files a picture can come from are colour (three components, which
// libjpeg reads as YCbCr or RGB) and grey (one). libjpeg decodes both as red,
// green, blue and an opaque alpha byte (JCS_EXT_RGBA), which is a Color in
// memory: its rows go into the block as they are, and its converter gives
// grey g as (g, g, g, 255) itself. Nothing is copied or converted here.
//
// Everything a load holds lives in one plain record in the outer frame, and
// every way out, early, jumped back from libjpeg or successful, goes through
// one release.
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

constexpr const char *OPERATION = "imageLoadJpeg";

// Whether libjpeg can give this file as Color pixels itself.
bool decodesToPixels(const jpeg_decompress_struct &cinfo) {
    switch (cinfo.jpeg_color_space) {
        case JCS_YCbCr:
        case JCS_RGB: return cinfo.num_components == 3;
        case JCS_GRAYSCALE: return cinfo.num_components == 1;
        default: return false;
    }
}

// The kind of file, for a refusal: "a CMYK file", "a YCCK file", "a file of 2 components".
void refuseColourSpace(const char *path, const jpeg_decompress_struct &cinfo) {
    const char *name = cinfo.jpeg_color_space == JCS_CMYK ? "CMYK" : cinfo.jpeg_color_space == JCS_YCCK ? "YCCK" : nullptr;
    if (name)
        mirl::imagefiles::refuse(OPERATION, path, "a %s file; the JPEG loader takes colour (YCbCr or RGB) and grey files",
                                 name);
    else
        mirl::imagefiles::refuse(OPERATION, path,
                                 "a file of %d components; the JPEG loader takes colour (YCbCr or RGB) and grey files",
                                 cinfo.num_components);
}

// What one load holds: plain data, filled by readJpeg in loadOnce's frame.
// All zero is "nothing held" (libjpeg destroys a zeroed decompressor as a
// no-op).
struct JpegLoad {
    mirl::imagefiles::JpegErrorManager errors;
    jpeg_decompress_struct cinfo;
    FILE *file;
    Image *image;
};

void releaseJpegLoad(JpegLoad *load) {
    jpeg_destroy_decompress(&load->cinfo);
    if (load->image) rtFree(load->image->pixels);
    rtFree(load->image);
    if (load->file) rtFclose(load->file);
}

// Fills `load` step by step; false on any failure, with whatever it holds
// left there for the caller to release. No object with a destructor lives
// here: libjpeg's errors longjmp back into this frame.
bool readJpeg(JpegLoad *load, const char *path) {
    jpeg_decompress_struct *cinfo = &load->cinfo;
    cinfo->err = mirl::imagefiles::jpegRecoveringErrors(&load->errors);
    // Not a JPEG, corrupt beyond repair, or out of memory: the message is out.
    if (setjmp(load->errors.recovery)) return false;
    jpeg_create_decompress(cinfo);
    load->file = rtFopen(path, "rb");
    if (!load->file) return false;
    jpeg_stdio_src(cinfo, load->file);
    jpeg_read_header(cinfo, TRUE);
    const JDIMENSION width = cinfo->image_width;
    const JDIMENSION height = cinfo->image_height;

    // Refused before libjpeg or we allocate anything for the picture: CMYK,
    // YCCK and files of other component counts, a block that could not be
    // addressed, or one that the heap cannot hold.
    if (!decodesToPixels(*cinfo)) {
        refuseColourSpace(path, *cinfo);
        return false;
    }
    const size_t blockBytes = mirl::imagefiles::imagePixelBlockBytes(width, height);
    if (blockBytes == 0) {
        mirl::imagefiles::refuse(OPERATION, path, "the picture is %u x %u pixels: its pixel block cannot be addressed",
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        return false;
    }
    if (!mirl::imagefiles::imagePixelBlockFits(blockBytes)) {
        mirl::imagefiles::refuseForPixelBlock(OPERATION, path, blockBytes, width, height);
        return false;
    }

    // This libjpeg's default is the integer DCT.
    cinfo->dct_method = JDCT_FLOAT;
    cinfo->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    // libjpeg gives what was asked of it for every file that gets here.
    if (cinfo->output_components != static_cast<int>(sizeof(Color)) || cinfo->output_width != width) {
        mirl::imagefiles::refuse(OPERATION, path, "libjpeg gives %d samples a pixel, not %d", cinfo->output_components,
                                 static_cast<int>(sizeof(Color)));
        return false;
    }

    load->image = static_cast<Image *>(rtMalloc(sizeof(Image)));
    if (!load->image) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "the image record", sizeof(Image));
        return false;
    }
    Image *image = load->image;
    image->format = IMAGE_FORMAT_8888;
    image->palette = nullptr;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->textureWidth = imageNextPow2(image->width);
    image->textureHeight = imageNextPow2(image->height);
    image->pixels = static_cast<Color *>(rtMemalign(16, blockBytes));
    if (!image->pixels) {
        mirl::imagefiles::refuseForPixelBlock(OPERATION, path, blockBytes, width, height);
        return false;
    }

    // Up to ROWS_PER_CALL rows a call, straight into the block.
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[ROWS_PER_CALL];
        const JDIMENSION count = std::min(ROWS_PER_CALL, cinfo->output_height - cinfo->output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) {
            Color *row = image->pixels + static_cast<size_t>(cinfo->output_scanline + i) * image->textureWidth;
            rows[i] = reinterpret_cast<JSAMPROW>(row);
        }
        jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

extern "C" Image *imageLoadJpeg(const char *path) { return mirl::imagefiles::loadOnce(path, readJpeg, releaseJpegLoad); }
