// The JPEG loader: a JPEG file into a new image, decoded one row at a time
// straight into the power-of-two pixel block.
//
// Everything a load holds lives in one plain record in the outer frame, and
// every way out, early, jumped back from libjpeg or successful, goes through
// one release.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"

namespace {

constexpr int JPEG_ROW_SAMPLES = 3;  // per pixel, in rowBuffer
constexpr Color OPAQUE = 0xFF000000u;

// What one load holds: plain data, filled by readJpeg in loadOnce's frame.
// All zero is "nothing held" (libjpeg destroys a zeroed decompressor as a
// no-op).
struct JpegLoad {
    mirl::imagefiles::JpegErrorManager errors;
    jpeg_decompress_struct cinfo;
    FILE *file;
    Image *image;
    JSAMPLE *rowBuffer;
};

void releaseJpegLoad(JpegLoad *load) {
    jpeg_destroy_decompress(&load->cinfo);
    rtFree(load->rowBuffer);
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
    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;

    // Refused before libjpeg or we allocate anything for the picture: a
    // block that could not be addressed, or that the heap cannot hold.
    const size_t blockBytes = mirl::imagefiles::imagePixelBlockBytes(width, height);
    if (blockBytes == 0 || !mirl::imagefiles::imagePixelBlockFits(blockBytes)) return false;

    // This libjpeg's default is the integer DCT.
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_start_decompress(cinfo);
    // Rows must be three samples (colour) or one (grey) per pixel: CMYK,
    // YCCK and files of other component counts are refused.
    if (cinfo->output_components != (grey ? 1 : JPEG_ROW_SAMPLES) || cinfo->output_width != width) return false;

    load->image = static_cast<Image *>(rtMalloc(sizeof(Image)));
    if (!load->image) return false;
    Image *image = load->image;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->textureWidth = imageNextPow2(image->width);
    image->textureHeight = imageNextPow2(image->height);
    image->pixels = static_cast<Color *>(rtMemalign(16, blockBytes));
    if (!image->pixels) return false;
    load->rowBuffer = static_cast<JSAMPLE *>(rtMalloc(static_cast<size_t>(width) * JPEG_ROW_SAMPLES));
    if (!load->rowBuffer) return false;

    JSAMPLE *row = load->rowBuffer;
    while (cinfo->output_scanline < cinfo->output_height) {
        Color *target = image->pixels + static_cast<size_t>(cinfo->output_scanline) * image->textureWidth;
        jpeg_read_scanlines(cinfo, &row, 1);
        if (grey) {
            for (JDIMENSION x = 0; x < width; ++x) target[x] = OPAQUE | row[x] * 0x010101u;
        } else {
            for (JDIMENSION x = 0; x < width; ++x) {
                const JSAMPLE *sample = row + 3 * x;
                target[x] = OPAQUE | static_cast<Color>(sample[2]) << 16 | static_cast<Color>(sample[1]) << 8 | sample[0];
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

extern "C" Image *imageLoadJpeg(const char *path) { return mirl::imagefiles::loadOnce(path, readJpeg, releaseJpegLoad); }
