// The PNG loader: a PNG file of any colour type and bit depth into a new
// image, decoded one row at a time straight into the power-of-two block.
//
// Damaged files are refused (null, with libpng's message) where libpng
// would otherwise give, without a word, a picture other than the one that
// was saved: a CRC error in any chunk, and a picture without an alpha
// channel of its own whose transparency chunk libpng drops (of the wrong
// length, longer than the palette, before the palette or after the image
// data), so that it would come out opaque. A transparency chunk libpng uses
// while warning about it loads as libpng decodes it: samples beyond the bit
// depth (libpng takes their low bits) and a second chunk (libpng keeps the
// first). Pixels whose palette index lies beyond the palette have no colour
// in the file at all: they come out opaque black, as libpng documents.
//
// Everything a load holds lives in one plain record in the outer frame, and
// every way out, early, jumped back from libpng or successful, goes through
// one release.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include "imagefiles/codec_support.h"

namespace {

constexpr const char *OPERATION = "imageLoadPng";
constexpr int PNG_ROW_BYTES_PER_PIXEL = 4;  // red, green, blue, alpha
constexpr png_uint_32 PNG_FILLER_OPAQUE = 0xFF;
constexpr png_uint_32 TRANSPARENCY_CHUNK = 0x74524E53;  // "tRNS"

// Room for libpng's warning about a transparency chunk ("tRNS: invalid").
constexpr size_t MAX_WARNING = 96;

// What one load holds: plain data, filled by readPng in loadOnce's frame.
struct PngLoad {
    FILE *file;
    png_structp png;
    png_infop info;
    Image *image;
    unsigned char *rowBuffer;
    // libpng's first warning about a transparency chunk, empty when none.
    char transparencyWarning[MAX_WARNING];
};

void releasePngLoad(PngLoad *load) {
    rtFree(load->rowBuffer);
    if (load->image) rtFree(load->image->pixels);
    rtFree(load->image);
    if (load->png) png_destroy_read_struct(&load->png, load->info ? &load->info : nullptr, nullptr);
    if (load->file) rtFclose(load->file);
}

// Fills a row of red, green, blue, alpha bytes from the block's pixels.
void pixelsToRow(const Color *pixels, png_uint_32 width, unsigned char *row) {
    for (png_uint_32 x = 0; x < width; ++x, row += 4) {
        Color c = pixels[x];
        row[0] = static_cast<unsigned char>(c & 0xFF);
        row[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
        row[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
        row[3] = static_cast<unsigned char>(c >> 24);
    }
}

void rowToPixels(const unsigned char *row, png_uint_32 width, Color *pixels) {
    for (png_uint_32 x = 0; x < width; ++x, row += 4)
        pixels[x] = static_cast<Color>(row[3]) << 24 | static_cast<Color>(row[2]) << 16 |
                    static_cast<Color>(row[1]) << 8 | row[0];
}

}  // namespace

extern "C" void imagePngIgnoreWarning(png_structp, png_const_charp) {}

namespace {

// Warnings are dropped; the first about a transparency chunk is kept, to
// be libpng's error should the picture lose its transparency for it.
void noteTransparencyWarning(png_structp png, png_const_charp message) {
    PngLoad *load = static_cast<PngLoad *>(png_get_error_ptr(png));
    if (png_get_io_chunk_type(png) == TRANSPARENCY_CHUNK && load->transparencyWarning[0] == '\0')
        std::snprintf(load->transparencyWarning, sizeof load->transparencyWarning, "%s", message);
    imagePngIgnoreWarning(png, message);
}

// Refuses a picture without an alpha channel of its own that has a
// transparency chunk libpng warned about and kept none of: it would come
// out opaque. Any chunk libpng keeps is the one it decodes with, warning or
// not. Called once the chunks before the image data are read, and again
// once those after it are; `colorType` is the file's own (the information
// structure gives the decoded one once the transformations are set).
void refuseDroppedTransparency(png_structp png, png_infop info, int colorType) {
    const PngLoad *load = static_cast<const PngLoad *>(png_get_error_ptr(png));
    const bool ownAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (load->transparencyWarning[0] != '\0' && !ownAlpha && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_error(png, load->transparencyWarning);
}

// Fills `load` step by step; false on any failure, with whatever it holds
// left there for the caller to release. No object with a destructor lives
// here: libpng's errors longjmp back into this frame.
bool readPng(PngLoad *load, const char *path) {
    load->image = static_cast<Image *>(rtMalloc(sizeof(Image)));
    if (!load->image) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "the image record", sizeof(Image));
        return false;
    }
    load->image->pixels = nullptr;
    load->image->format = IMAGE_FORMAT_8888;
    load->image->palette = nullptr;
    load->file = rtFopen(path, "rb");
    if (!load->file) return false;
    load->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                         mirl::imagefiles::pngAllocate, mirl::imagefiles::pngRelease);
    if (!load->png) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "libpng's read structure", 0);
        return false;
    }
    png_structp png = load->png;
    // Fatal errors keep libpng's own handler (message, then our recovery point).
    png_set_error_fn(png, load, nullptr, noteTransparencyWarning);
    load->info = png_create_info_struct(png);
    if (!load->info) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "libpng's information structure", 0);
        return false;
    }
    png_infop info = load->info;
    // Not a PNG, corrupt, truncated or out of memory: the message is out.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    png_init_io(png, load->file);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr, nullptr);
    refuseDroppedTransparency(png, info, colorType);
    if (width > IMAGE_PNG_MAX_SIDE || height > IMAGE_PNG_MAX_SIDE) {
        mirl::imagefiles::refuse(OPERATION, path, "the picture is %u x %u pixels; the PNG loader takes at most %d x %d",
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), IMAGE_PNG_MAX_SIDE,
                                 IMAGE_PNG_MAX_SIDE);
        return false;
    }
    Image *image = load->image;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->textureWidth = imageNextPow2(image->width);
    image->textureHeight = imageNextPow2(image->height);

    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_filler(png, PNG_FILLER_OPAQUE, PNG_FILLER_AFTER);
    // Grey files give the grey value in red, green and blue.
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    // Interlaced files: libpng puts each pass's pixels in place.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Every file must now give four bytes per pixel; anything else is refused.
    const size_t rowBytes = static_cast<size_t>(width) * PNG_ROW_BYTES_PER_PIXEL;
    if (png_get_rowbytes(png, info) != rowBytes) {
        mirl::imagefiles::refuse(OPERATION, path, "libpng gives %zu bytes a row, not %zu",
                                 static_cast<size_t>(png_get_rowbytes(png, info)), rowBytes);
        return false;
    }

    // At most 1024 x 1024 pixels here, so the size cannot wrap.
    const size_t blockBytes = mirl::imagefiles::imagePixelBlockBytes(width, height);
    image->pixels = static_cast<Color *>(rtMemalign(16, blockBytes));
    if (!image->pixels) {
        mirl::imagefiles::refuseForPixelBlock(OPERATION, path, blockBytes, width, height);
        return false;
    }
    load->rowBuffer = static_cast<unsigned char *>(rtMalloc(rowBytes));
    if (!load->rowBuffer) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "a row buffer", rowBytes);
        return false;
    }

    unsigned char *row = load->rowBuffer;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            Color *target = image->pixels + static_cast<size_t>(y) * image->textureWidth;
            // Later passes fill in between the pixels of earlier ones, which
            // the row must therefore hold when libpng adds to it.
            const bool inPass = passes == 1 || PNG_ROW_IN_INTERLACE_PASS(y, pass);
            if (inPass && pass > 0) pixelsToRow(target, width, row);
            png_read_row(png, row, nullptr);
            if (inPass) rowToPixels(row, width, target);
        }
    }
    png_read_end(png, info);
    refuseDroppedTransparency(png, info, colorType);
    return true;
}

}  // namespace

extern "C" Image *imageLoadPng(const char *path) { return mirl::imagefiles::loadOnce(path, readPng, releasePngLoad); }
