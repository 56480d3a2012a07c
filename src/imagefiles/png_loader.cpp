// The PNG loader: a PNG file of any colour type and bit depth into a new
// image, decoded one row at a time straight into the power-of-two block.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"

namespace {

constexpr int PNG_ROW_BYTES_PER_PIXEL = 4;  // red, green, blue, alpha
constexpr png_uint_32 PNG_FILLER_OPAQUE = 0xFF;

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

// No object with a destructor lives here: libpng's errors longjmp back into
// this frame.
extern "C" Image *imageLoadPng(const char *path) {
    Image *image = static_cast<Image *>(rtMalloc(sizeof(Image)));
    if (!image) return nullptr;
    image->pixels = nullptr;
    FILE *file = rtFopen(path, "rb");
    if (!file) {
        rtFree(image);
        return nullptr;
    }
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                               mirl::imagefiles::pngAllocate, mirl::imagefiles::pngRelease);
    if (!png) {
        rtFree(image);
        rtFclose(file);
        return nullptr;
    }
    // Fatal errors keep libpng's own handler (message, then our recovery point).
    png_set_error_fn(png, nullptr, nullptr, imagePngIgnoreWarning);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        rtFree(image);
        rtFclose(file);
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    unsigned char *volatile rowBuffer = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        // Not a PNG, corrupt, truncated or out of memory: the message is out.
        rtFree(rowBuffer);
        rtFree(image->pixels);
        rtFree(image);
        rtFclose(file);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlaceType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlaceType, nullptr, nullptr);
    if (width > IMAGE_PNG_MAX_SIDE || height > IMAGE_PNG_MAX_SIDE) {
        rtFree(image);
        rtFclose(file);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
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
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * PNG_ROW_BYTES_PER_PIXEL) {
        rtFree(image);
        rtFclose(file);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }

    // At most 1024 x 1024 pixels here, so the size cannot wrap.
    const size_t blockBytes = mirl::imagefiles::imagePixelBlockBytes(width, height);
    image->pixels = static_cast<Color *>(rtMemalign(16, blockBytes));
    if (!image->pixels) {
        rtFree(image);
        rtFclose(file);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    rowBuffer = static_cast<unsigned char *>(rtMalloc(static_cast<size_t>(width) * PNG_ROW_BYTES_PER_PIXEL));
    if (!rowBuffer) {
        rtFree(image->pixels);
        rtFree(image);
        rtFclose(file);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }

    unsigned char *row = rowBuffer;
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
    rtFree(rowBuffer);
    rowBuffer = nullptr;
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    rtFclose(file);
    return image;
}
