// The PNG writer: a block of pixels to an 8-bit RGB or RGBA PNG file,
// converted and written one row at a time, which replaces the card's file
// of that name only once it is whole.
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <csetjmp>
#include <cstddef>
#include <iterator>

#include "imagefiles/codec_support.h"
#include "imagefiles/replacing_save.h"

namespace {

constexpr const char *OPERATION = "imageSavePng";
constexpr int PNG_BIT_DEPTH = 8;

// zlib's default deflate state (window bits 15, memory level 8) alone takes
// 256 KiB, the whole run-time heap. The writer takes the largest of these
// that fits beside what the heap already holds: a 16 KiB window and memory
// level 7 (128 KiB of deflate memory, libpng and zlib near 150 KiB in all)
// on a heap with room, down to a 1 KiB window, so that a picture held on
// the heap itself (a 200 x 120 image's block is half of the 256 KiB) can
// still be saved. Each step down halves the memory and costs a few percent
// of file size. The compression level and the row filters stay libpng's
// defaults.
struct DeflateSettings {
    int windowBits;
    int memoryLevel;
};
constexpr DeflateSettings DEFLATE_SETTINGS[] = {{14, 7}, {13, 6}, {12, 5}, {11, 4}, {10, 3}};

// zlib's own account of its deflate memory: the window and the hash chains,
// and the hash table and the pending output.
constexpr size_t deflateBytes(DeflateSettings settings) {
    return (size_t{1} << (settings.windowBits + 2)) + (size_t{1} << (settings.memoryLevel + 9));
}
// What the save takes besides: zlib's state (under 6 KiB), libpng's 8 KiB
// compression buffer, and rows of the picture: libpng's row and previous
// row and its two filter trials, and the writer's own.
constexpr size_t DEFLATE_STATE_BYTES = 8192;
constexpr size_t LIBPNG_BUFFER_BYTES = 8192;
constexpr size_t ROWS_HELD = 5;

// The largest settings whose memory fits in the heap's largest free piece
// now, or the smallest (which then fails as any allocation does).
DeflateSettings deflateSettingsFor(size_t rowBytes) {
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    const size_t besides = DEFLATE_STATE_BYTES + LIBPNG_BUFFER_BYTES + ROWS_HELD * (rowBytes + 1);
    for (DeflateSettings settings : DEFLATE_SETTINGS)
        if (deflateBytes(settings) + besides <= stats.largestFree) return settings;
    return DEFLATE_SETTINGS[std::size(DEFLATE_SETTINGS) - 1];
}

}  // namespace

// No object with a destructor lives here: libpng's errors longjmp back into
// this frame.
extern "C" void imageSavePng(const char *path, const Color *pixels, int width, int height, int stride,
                             int hasAlpha) {
    mirl::imagefiles::ReplacingSave save;
    if (!mirl::imagefiles::beginSave(&save, OPERATION, path)) return;
    // libpng's default handlers print its messages; our recovery point catches its errors.
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                                mirl::imagefiles::pngAllocate, mirl::imagefiles::pngRelease);
    if (!png) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "libpng's write structure", 0);
        mirl::imagefiles::finishSave(&save, false);
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        mirl::imagefiles::refuseForMemory(OPERATION, path, "libpng's information structure", 0);
        png_destroy_write_struct(&png, nullptr);
        mirl::imagefiles::finishSave(&save, false);
        return;
    }
    unsigned char *volatile rowBuffer = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        // The message is out; the card keeps its earlier file.
        rtFree(rowBuffer);
        png_destroy_write_struct(&png, &info);
        mirl::imagefiles::finishSave(&save, false);
        return;
    }
    png_init_io(png, save.file);
    // Sizes beyond libpng's limit are refused by png_set_IHDR below; until
    // then the row size is only a guide, and cannot wrap in 64 bits.
    const DeflateSettings deflate =
        deflateSettingsFor(static_cast<size_t>(static_cast<unsigned>(width)) * (hasAlpha ? 4 : 3));
    png_set_compression_window_bits(png, deflate.windowBits);
    png_set_compression_mem_level(png, deflate.memoryLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), PNG_BIT_DEPTH,
                 hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    // png_set_IHDR has refused zero sizes and sides above libpng's limit
    // (1,000,000), so this cannot wrap.
    const size_t bytesPerPixel = hasAlpha ? 4 : 3;
    rowBuffer = static_cast<unsigned char *>(rtMalloc(static_cast<size_t>(width) * bytesPerPixel));
    if (!rowBuffer) {
        // Abandoned like any other failure.
        mirl::imagefiles::refuseForMemory(OPERATION, path, "a row buffer", static_cast<size_t>(width) * bytesPerPixel);
        png_destroy_write_struct(&png, &info);
        mirl::imagefiles::finishSave(&save, false);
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
    if (std::fflush(save.file) != 0) png_error(png, "Write Error");
    png_destroy_write_struct(&png, &info);
    mirl::imagefiles::finishSave(&save, true);
}
