// The PNG writer: a block of pixels to an 8-bit RGB or RGBA PNG file,
// converted and written one row at a time.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>

#include "imagefiles/codec_support.h"

namespace {

constexpr int PNG_BIT_DEPTH = 8;

// zlib's default deflate state (window bits 15, memory level 8) alone takes
// 256 KiB, the whole run-time heap. A 16 KiB window and memory level 7 keep
// libpng and zlib near 150 KiB for a full-screen picture, leave room for the
// caller's own images, and cost under 1% of file size. The compression
// level and the row filters stay libpng's defaults.
constexpr int PNG_ZLIB_WINDOW_BITS = 14;
constexpr int PNG_ZLIB_MEMORY_LEVEL = 7;

}  // namespace

// No object with a destructor lives here: libpng's errors longjmp back into
// this frame.
extern "C" void imageSavePng(const char *path, const Color *pixels, int width, int height, int stride,
                             int hasAlpha) {
    FILE *file = rtFopen(path, "wb");
    if (!file) return;
    // libpng's default handlers print its messages; our recovery point catches its errors.
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                                mirl::imagefiles::pngAllocate, mirl::imagefiles::pngRelease);
    if (!png) {
        rtFclose(file);
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        rtFclose(file);
        return;
    }
    unsigned char *volatile rowBuffer = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        // The message is out; the file keeps what had reached it.
        rtFree(rowBuffer);
        png_destroy_write_struct(&png, &info);
        rtFclose(file);
        return;
    }
    png_init_io(png, file);
    png_set_compression_window_bits(png, PNG_ZLIB_WINDOW_BITS);
    png_set_compression_mem_level(png, PNG_ZLIB_MEMORY_LEVEL);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), PNG_BIT_DEPTH,
                 hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    // png_set_IHDR has refused zero sizes and sides above libpng's limit
    // (1,000,000), so this cannot wrap.
    const size_t bytesPerPixel = hasAlpha ? 4 : 3;
    rowBuffer = static_cast<unsigned char *>(rtMalloc(static_cast<size_t>(width) * bytesPerPixel));
    if (!rowBuffer) {
        // Abandoned like any other failure: the file holds the signature and header only.
        png_destroy_write_struct(&png, &info);
        rtFclose(file);
        return;
    }
    unsigned char *row = rowBuffer;
    for (int y = 0; y < height; ++y) {
        const Color *source = pixels + static_cast<ptrdiff_t>(y) * stride;
        unsigned char *out = row;
        for (int x = 0; x < width; ++x) {
            Color c = source[x];
            out[0] = static_cast<unsigned char>(c & 0xFF);
            out[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
            out[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
            if (hasAlpha) out[3] = static_cast<unsigned char>(c >> 24);
            out += bytesPerPixel;
        }
        png_write_row(png, row);
    }
    rtFree(rowBuffer);
    rowBuffer = nullptr;
    png_write_end(png, info);
    // libpng does not look at the stream's final flush: a card that filled
    // up on the last bytes is a write error like any other.
    if (std::fflush(file) != 0) png_error(png, "Write Error");
    png_destroy_write_struct(&png, &info);
    rtFclose(file);
}
