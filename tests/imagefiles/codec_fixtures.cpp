/*
 * Builds and reads PNG and JPEG files entirely in host memory with libpng and libjpeg, and wraps
 * the card folder, the runtime heap statistics and standard-error capture for the image-file
 * tests. Each public coder gathers its buffers in C++ containers and passes only raw pointers to
 * an internal ...Into function. Both libraries report errors by jumping back to a setjmp in that
 * function, so the function turns a jump into false. The public wrapper then turns false into an
 * empty vector or nullopt. The card helpers map "ms0:/" paths onto the emulator storage root. The
 * heap helpers read rtHeap statistics and drive the allocation-failure switch, which
 * ImageFileTest::TearDown resets after every test.
 */
#include "codec_fixtures.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <jpeglib.h>
}

#include "console.h"
#include "storage/storage.h"

namespace mirl::test {

namespace {

// ---- PNG through memory ----
struct PngReadCursor {
    // Borrowed pointer to the whole file; the caller keeps the vector alive for the whole decode.
    const Bytes *file;
    // Count of bytes already handed to libpng; only readPngData advances it.
    size_t offset;
};

// Write callback: libpng returns the output vector through the io pointer set by png_set_write_fn,
// and each call appends the next piece of the encoded file.
void appendPngData(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Flush callback: output to memory has nothing buffered to push out.
void flushNothing(png_structp) {}

void readPngData(png_structp png, png_bytep data, png_size_t length) {
    auto *cursor = static_cast<PngReadCursor *>(png_get_io_ptr(png));
    // A request past the end raises a libpng error, which jumps to the decoder's setjmp, so a
    // truncated file gives false instead of a read beyond the vector.
    if (cursor->offset + length > cursor->file->size()) png_error(png, "end of test data");
    std::memcpy(data, cursor->file->data() + cursor->offset, length);
    cursor->offset += length;
}

// Warnings are dropped so that the test-side coder writes nothing into captured standard error.
void quietPngWarning(png_structp, png_const_charp) {}
// Replaces libpng's default error output: nothing is printed, and control jumps straight to the
// setjmp in the function that owns this png struct.
[[noreturn]] void quietPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Splits 0x00BBGGRR into libpng's fields, e.g. 0x00332211 gives red 0x11, green 0x22, blue 0x33.
png_color toPngColor(uint32_t rgb) {
    return png_color{static_cast<png_byte>(rgb & 0xFF), static_cast<png_byte>((rgb >> 8) & 0xFF),
                     static_cast<png_byte>((rgb >> 16) & 0xFF)};
}

// Plain frame for libpng's jump: everything it touches is owned outside.
bool encodePngInto(const PngPicture &picture, Bytes *out, png_bytep *rowPointers, png_color *palette) {
    // The quiet handlers are installed at creation, so any later libpng failure lands in the
    // setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietPngError, quietPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when quietPngError jumps back here; the structs are destroyed and
    // false is returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendPngData, flushNothing);
    // Header fields are passed through as given. libpng rejects an invalid combination with an
    // error, which makes this function return false.
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // palette points into encodePng's vector, which outlives this call; the PLTE chunk is set only
    // when the picture has entries.
    if (!picture.palette.empty()) png_set_PLTE(png, info, palette, static_cast<int>(picture.palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()), nullptr);
    // One zeroed colour serves both keys, so the fields that the colour type does not use stay
    // zero.
    png_color_16 transparent{};
    if (picture.transparentGrey) {
        transparent.gray = *picture.transparentGrey;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    if (picture.transparentRgb) {
        // Unpacks 0x00BBGGRR: 0x00563412 gives red 0x12, green 0x34, blue 0x56.
        transparent.red = *picture.transparentRgb & 0xFF;
        transparent.green = (*picture.transparentRgb >> 8) & 0xFF;
        transparent.blue = (*picture.transparentRgb >> 16) & 0xFF;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    // With PNG_TRANSFORM_IDENTITY the rows are written byte for byte, so they must already be
    // packed at the picture's bit depth.
    png_set_rows(png, info, rowPointers);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decodePngInto(PngReadCursor *cursor, PngPicture *picture) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietPngError, quietPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, cursor, readPngData);
    // png_read_png reads the whole file and keeps every row in libpng's memory until the struct is
    // destroyed.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    int interlace = 0;
    png_get_IHDR(png, info, &picture->width, &picture->height, &picture->bitDepth, &picture->colorType, &interlace,
                 nullptr, nullptr);
    // Any interlace method other than none counts as interlaced.
    picture->interlaced = interlace != PNG_INTERLACE_NONE;
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // Each row is copied out before png_destroy_read_struct frees libpng's rows. rowBytes is the
    // packed width at the file's depth, e.g. 10 RGB pixels at 8 bits give 30 bytes.
    for (uint32_t y = 0; y < picture->height; ++y) picture->rows.emplace_back(rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool decodePngPixelsInto(PngReadCursor *cursor, std::vector<Color> *pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietPngError, quietPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, cursor, readPngData);
    // EXPAND turns palette and low-depth grey into 8-bit samples and tRNS into alpha. STRIP_16
    // keeps the high byte of 16-bit samples, GRAY_TO_RGB copies grey into three channels, and
    // PACKING gives one byte per sample. Every pixel therefore comes out as 3 or 4 bytes.
    png_read_png(png, info,
                 PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB | PNG_TRANSFORM_PACKING,
                 nullptr);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Read after the transforms, so channels counts output bytes per pixel: 3 without alpha, 4
    // with it.
    const int channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte *p = rows[y] + static_cast<size_t>(x) * channels;
            const Color alpha = channels == 4 ? p[3] : 0xFF;
            // Packs 0xAABBGGRR with red in the low byte: bytes 11 22 33 80 give 0x80332211; pixels
            // without an alpha channel get 0xFF.
            pixels->push_back(alpha << 24 | static_cast<Color>(p[2]) << 16 | static_cast<Color>(p[1]) << 8 | p[0]);
        }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG through memory ----
struct QuietJpegErrors {
    // Must stay the first member: libjpeg hands back cinfo->err, and quietJpegExit casts that
    // pointer to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};
void quietJpegMessage(j_common_ptr) {}
[[noreturn]] void quietJpegExit(j_common_ptr cinfo) {
    // Replaces libjpeg's fatal-error exit: the jump returns to the owning coder's setjmp instead
    // of ending the process.
    std::longjmp(reinterpret_cast<QuietJpegErrors *>(cinfo->err)->recovery, 1);
}
// Starts from libjpeg's standard handler table and overrides only the message output and the exit.
jpeg_error_mgr *quietJpeg(QuietJpegErrors *errors) {
    jpeg_std_error(&errors->pub);
    errors->pub.output_message = quietJpegMessage;
    errors->pub.error_exit = quietJpegExit;
    return &errors->pub;
}

bool encodeJpegInto(int width, int height, int inComponents, int inColorSpace, int fileColorSpace,
                    const unsigned char *samples, int quality, int dctMethod, bool progressive, unsigned char **out,
                    unsigned long *outSize) {
    QuietJpegErrors errors;
    jpeg_compress_struct cinfo;
    cinfo.err = quietJpeg(&errors);
    // Armed before jpeg_create_compress, so a failure during creation also returns here and is
    // cleaned up by jpeg_destroy_compress.
    if (setjmp(errors.recovery)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // out starts null, so jpeg_mem_dest allocates the buffer and grows it; encodeJpeg frees it
    // whether or not compression finished.
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = inComponents;
    cinfo.in_color_space = static_cast<J_COLOR_SPACE>(inColorSpace);
    // jpeg_set_defaults needs in_color_space first. Its choices are then overridden: the file
    // colour space, and quality with baseline-range quantisation tables (TRUE).
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, static_cast<J_COLOR_SPACE>(fileColorSpace));
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Set after jpeg_set_defaults, which would otherwise reset it.
    cinfo.dct_method = static_cast<J_DCT_METHOD>(dctMethod);
    // The progression script depends on the component layout, so it must follow
    // jpeg_set_colorspace.
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The row starts next_scanline * width * inComponents bytes in, e.g. row 2 of a 10-pixel
        // RGB picture starts at byte 60. The const_cast only fits JSAMPROW, because libjpeg only
        // reads the row.
        auto row = const_cast<JSAMPROW>(samples + static_cast<size_t>(cinfo.next_scanline) * width * inComponents);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// `samples` is malloc'ed here and handed back.
bool decodeJpegInto(const Bytes *file, int dctMethod, JpegPicture *picture, unsigned char **samples) {
    // Same error setup as the encoder. The samples block is malloc'ed only after the header has
    // been read successfully.
    QuietJpegErrors errors;
    jpeg_decompress_struct cinfo;
    cinfo.err = quietJpeg(&errors);
    if (setjmp(errors.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The vector is read in place and must outlive the decode.
    jpeg_mem_src(&cinfo, file->data(), file->size());
    // TRUE requires an image, so a file with only tables is an error and returns false.
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = static_cast<J_DCT_METHOD>(dctMethod);
    // The output size and component count are known only after this call. They use the default
    // output colour space, e.g. 3 components for YCbCr or RGB files and 1 for grey.
    jpeg_start_decompress(&cinfo);
    picture->width = static_cast<int>(cinfo.output_width);
    picture->height = static_cast<int>(cinfo.output_height);
    picture->components = cinfo.output_components;
    picture->progressive = cinfo.progressive_mode;
    picture->jpegColorSpace = cinfo.jpeg_color_space;
    // E.g. 40 pixels with 3 components give 120 bytes per row; the block holds height such rows.
    size_t rowBytes = static_cast<size_t>(picture->width) * picture->components;
    *samples = static_cast<unsigned char *>(std::malloc(rowBytes * picture->height));
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded in order, each straight into its own place in the block.
        JSAMPROW row = *samples + cinfo.output_scanline * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Bytes encodePng(const PngPicture &picture) {
    // Both vectors live in this frame and outlive encodePngInto, which only borrows their data.
    std::vector<png_bytep> rowPointers;
    for (const Bytes &row : picture.rows) rowPointers.push_back(const_cast<png_bytep>(row.data()));
    std::vector<png_color> palette;
    for (uint32_t entry : picture.palette) palette.push_back(toPngColor(entry));
    Bytes out;
    // A failed encode can leave part of a file in out, so out is cleared: an empty result always
    // means failure.
    if (!encodePngInto(picture, &out, rowPointers.data(), palette.data())) out.clear();
    return out;
}

std::optional<PngPicture> decodePng(const Bytes &file) {
    PngReadCursor cursor{&file, 0};
    PngPicture picture;
    if (!decodePngInto(&cursor, &picture)) return std::nullopt;
    return picture;
}

std::optional<std::vector<Color>> decodePngPixels(const Bytes &file) {
    PngReadCursor cursor{&file, 0};
    std::vector<Color> pixels;
    if (!decodePngPixelsInto(&cursor, &pixels)) return std::nullopt;
    return pixels;
}

// Reads only lengths and types. The walk starts after the 8-byte signature; each chunk has a
// 4-byte big-endian length, a 4-byte type, its data and a 4-byte CRC, so the next chunk is 12 +
// length bytes on. E.g. IHDR of length 13 moves offset from 8 to 33.
std::vector<std::string> pngChunks(const Bytes &file) {
    std::vector<std::string> chunks;
    size_t offset = 8;
    // Needs 8 bytes for a length and a type, so a last chunk that is cut after its type is still
    // listed.
    while (offset + 8 <= file.size()) {
        uint32_t length = static_cast<uint32_t>(file[offset]) << 24 | file[offset + 1] << 16 | file[offset + 2] << 8 |
                          file[offset + 3];
        chunks.emplace_back(reinterpret_cast<const char *>(&file[offset + 4]), 4);
        offset += 12 + static_cast<size_t>(length);
    }
    return chunks;
}

Bytes encodeJpeg(int width, int height, int inComponents, int inColorSpace, int fileColorSpace, const Bytes &samples,
                 int quality, int dctMethod, bool progressive) {
    unsigned char *out = nullptr;
    unsigned long size = 0;
    bool done = encodeJpegInto(width, height, inComponents, inColorSpace, fileColorSpace, samples.data(), quality,
                               dctMethod, progressive, &out, &size);
    Bytes result;
    // The bytes are copied only on success, but the libjpeg buffer is freed on both paths.
    if (done) result.assign(out, out + size);
    std::free(out);
    return result;
}

std::optional<JpegPicture> decodeJpeg(const Bytes &file, int dctMethod) {
    JpegPicture picture;
    unsigned char *samples = nullptr;
    bool done = decodeJpegInto(&file, dctMethod, &picture, &samples);
    // The samples are copied only on success. The free comes before the early return, so a failed
    // decode does not keep the block.
    if (done)
        picture.samples.assign(samples,
                               samples + static_cast<size_t>(picture.width) * picture.height * picture.components);
    std::free(samples);
    if (!done) return std::nullopt;
    return picture;
}

std::string cardHostPath(const std::string &consolePath) {
    const std::string prefix = "ms0:/";
    // Only the prefix's length is used: "ms0:/PICTURE/a.png" becomes the storage root +
    // "/PICTURE/a.png".
    return emu::console().storage().root() + "/" + consolePath.substr(prefix.size());
}

void writeCardFile(const std::string &consolePath, const Bytes &bytes) {
    // trunc replaces any previous content with exactly these bytes.
    std::ofstream file(cardHostPath(consolePath), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readCardFile(const std::string &consolePath) {
    std::ifstream file(cardHostPath(consolePath), std::ios::binary);
    // Reads the whole file; a missing file gives empty bytes.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool cardFileExists(const std::string &consolePath) {
    // The error_code overloads report errors without throwing, so a bad path reads as absent or is
    // ignored.
    std::error_code ignored;
    return std::filesystem::exists(cardHostPath(consolePath), ignored);
}

void removeCardFile(const std::string &consolePath) {
    std::error_code ignored;
    std::filesystem::remove(cardHostPath(consolePath), ignored);
}

std::vector<std::string> cardFolderNames(const std::string &consoleFolder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A missing folder sets the error code and yields an empty range, so the result is empty.
    for (const auto &entry : std::filesystem::directory_iterator(cardHostPath(consoleFolder), ignored))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to make results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Color> patternPixels(int width, int height, int stride, Color poison, uint32_t seed) {
    // Each row is stride pixels long and starts as poison; only the first width columns are
    // overwritten.
    std::vector<Color> pixels(static_cast<size_t>(stride) * height, poison);
    // The seed sets the starting state, and all arithmetic wraps modulo 2^32, so a given seed and
    // size always give the same picture.
    uint32_t noise = seed * 2654435761u + 12345u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One step per pixel, in row order. Red spans 0..255 across the row plus up to 15 of
            // noise; width 1 divides by 1 instead of 0. E.g. width 101, x 50: 50*255/100 = 127,
            // plus noise.
            noise = noise * 1664525u + 1013904223u;
            // Smooth gradients with a little noise, like a picture, and any alpha.
            uint32_t red = (x * 255 / (width > 1 ? width - 1 : 1) + (noise >> 28)) & 0xFF;
            uint32_t green = (y * 255 / (height > 1 ? height - 1 : 1)) & 0xFF;
            uint32_t blue = ((x + y) * 3 + (noise >> 29)) & 0xFF;
            // Bits 8..15 of the state give alpha, so it takes any value from 0 to 255.
            uint32_t alpha = (noise >> 8) & 0xFF;
            pixels[static_cast<size_t>(y) * stride + x] = alpha << 24 | blue << 16 | green << 8 | red;
        }
    return pixels;
}

Bytes rgbSamples(const Color *pixels, int width, int height, int stride) {
    Bytes samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Row-major R, G, B bytes, 3 * width per row, with the stride padding skipped;
            // 0xFF332211 gives 11 22 33.
            Color c = pixels[static_cast<size_t>(y) * stride + x];
            samples.push_back(c & 0xFF);
            samples.push_back((c >> 8) & 0xFF);
            samples.push_back((c >> 16) & 0xFF);
        }
    return samples;
}

void ImageFileTest::TearDown() {
    // Without this, a fault or a failing allocation set by one test would carry into the next
    // test; 0 turns the failure switch off.
    emu::console().storage().setFaults({});
    rtHeapFailAllocation(0);
}

HeapMark heapMark() {
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    return HeapMark{stats.bytesInUse, stats.liveBlocks};
}

AllocationFailures failEachAllocation(const std::function<void()> &operation,
                                      const std::function<bool(size_t n, const std::string &message)> &outcome) {
    AllocationFailures result;
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    size_t start = stats.allocations;
    operation();
    rtHeapGetStats(&stats);
    // The allocation counter is cumulative, so the difference counts this run only.
    result.allocations = stats.allocations - start;
    // The counting run is checked with n 0 and no captured message, and its result is not added to
    // failures. The sweep relies on each run making the same allocations in the same order.
    outcome(0, "");
    for (size_t n = 1; n <= result.allocations; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << result.allocations << " fails");
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        rtHeapFailAllocation(n);
        operation();
        // Reset right after the operation, so no later allocation is failed by mistake.
        rtHeapFailAllocation(0);
        std::string message = testing::internal::GetCapturedStderr();
        result.failures += outcome(n, message);
        // Every run, whether it failed or not, must leave the bytes and blocks in use as they
        // were.
        EXPECT_EQ(heapMark(), before);
    }
    return result;
}

void paintFreeHeap(unsigned char byte) {
    rtFree(rtMalloc(16));  // the heap block is taken at the first allocation
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    // Takes the largest free block whole, fills it and frees it. Later allocations carved from
    // that region start out holding byte wherever nothing writes.
    void *everything = rtMalloc(stats.largestFree);
    ASSERT_NE(everything, nullptr);
    std::memset(everything, byte, stats.largestFree);
    rtFree(everything);
}

}  // namespace mirl::test
