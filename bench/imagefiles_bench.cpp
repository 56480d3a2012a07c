// Image files against the bare codecs, on a 480 x 272 frame:
// - imageSaveJpeg of the frame buffer vs libjpeg compressing the same RGB
//   pixels from one memory buffer into memory, same settings (the save also
//   timed by the process's CPU time);
// - imageSavePng (RGB and RGBA) vs libpng writing from one memory buffer
//   into memory, same settings (and with zlib's default memory, for the
//   cost of the writer's smaller deflate state);
// - imageLoadPng / imageLoadJpeg vs libpng / libjpeg (and libspng when
//   built with it) decoding the same file from memory into one buffer.
// The module's heap is set to 6 MiB before its first allocation: a loaded
// 480 x 272 picture needs a 1 MiB pixel block, beyond the default 256 KiB.
#include <benchmark/benchmark.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "console.h"
#include "storage/storage.h"

extern "C" {
#include <jpeglib.h>
}

#ifdef MIRL_HAVE_SPNG
#include <spng.h>
#endif

namespace {

constexpr size_t BENCH_HEAP_BYTES = 6u << 20;
// Once, before the heap's first allocation, with the console running.
int heapSized() {
    static const int result = rtHeapSetSize(BENCH_HEAP_BYTES);
    return result;
}

constexpr int W = SCREEN_WIDTH;
constexpr int H = SCREEN_HEIGHT;
constexpr const char *JPEG_PATH = "ms0:/PICTURE/bench.jpg";
constexpr const char *PNG_PATH = "ms0:/PICTURE/bench.png";
// The PNG writer's deflate settings on a heap with room, as this one is
// (see png_writer.cpp).
constexpr int WRITER_WINDOW_BITS = 14;
constexpr int WRITER_MEMORY_LEVEL = 7;

using Bytes = std::vector<unsigned char>;

// A picture-like frame (gradients, some noise, a few flat areas) in frame
// buffer 0 as the screenshot sees it.
Color *frame() {
    static Color *pixels = [] {
        // Every benchmark starts here, the peers too (the loaders' files are
        // saved by the module): the heap is sized before anything takes it.
        heapSized();
        Color *base = screenDisplayBuffer();
        uint32_t noise = 12345;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < FRAME_STRIDE; ++x) {
                noise = noise * 1664525u + 1013904223u;
                uint32_t r = (x * 255 / W + (noise >> 29)) & 0xFF;
                uint32_t g = ((y / 16) % 2 ? 40 : y * 255 / H) & 0xFF;
                uint32_t b = ((x / 60 + y / 34) % 3 == 0 ? 200 : (x + y) / 3) & 0xFF;
                uint32_t a = (noise >> 8) & 0xFF;
                base[y * FRAME_STRIDE + x] = a << 24 | b << 16 | g << 8 | r;
            }
        return base;
    }();
    return pixels;
}

Bytes packed(int bytesPerPixel) {
    Bytes out;
    const Color *pixels = frame();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Color c = pixels[y * FRAME_STRIDE + x];
            for (int i = 0; i < bytesPerPixel; ++i) out.push_back((c >> (8 * i)) & 0xFF);
        }
    return out;
}

Bytes cardFile(const char *consolePath) {
    std::ifstream file(mirl::emu::console().storage().root() + "/" + (consolePath + 5), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---- JPEG writing ----
void BM_ImageSaveJpeg(benchmark::State &state) {
    if (heapSized() != 0) state.SkipWithError("the heap was taken before its size could be set");
    Color *pixels = frame();
    for (auto _ : state) imageSaveJpeg(JPEG_PATH, pixels, W, H, FRAME_STRIDE);
    state.SetItemsProcessed(state.iterations() * W * H);
    state.counters["bytes"] = static_cast<double>(cardFile(JPEG_PATH).size());
}
BENCHMARK(BM_ImageSaveJpeg)->Unit(benchmark::kMillisecond);

// The same save, timed by the CPU time of the whole process: the module's
// work, the emulated file services and the host's file system calls, with
// no waiting (for the host disk, or for a core on a busy machine) counted.
// Compared with BM_LibjpegCompressFromMemory's CPU time.
void BM_ImageSaveJpegProcessCpu(benchmark::State &state) {
    if (heapSized() != 0) state.SkipWithError("the heap was taken before its size could be set");
    Color *pixels = frame();
    for (auto _ : state) imageSaveJpeg(JPEG_PATH, pixels, W, H, FRAME_STRIDE);
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ImageSaveJpegProcessCpu)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_LibjpegCompressFromMemory(benchmark::State &state) {
    const Bytes rgb = packed(3);
    unsigned long size = 0;
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        unsigned char *out = nullptr;
        size = 0;
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = W;
        cinfo.image_height = H;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 100, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(&rgb[cinfo.next_scanline * W * 3]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibjpegCompressFromMemory)->Unit(benchmark::kMillisecond);

// ---- PNG writing ----
void BM_ImageSavePng(benchmark::State &state) {
    if (heapSized() != 0) state.SkipWithError("the heap was taken before its size could be set");
    const int hasAlpha = static_cast<int>(state.range(0));
    Color *pixels = frame();
    for (auto _ : state) imageSavePng(PNG_PATH, pixels, W, H, FRAME_STRIDE, hasAlpha);
    state.SetItemsProcessed(state.iterations() * W * H);
    state.counters["bytes"] = static_cast<double>(cardFile(PNG_PATH).size());
}
BENCHMARK(BM_ImageSavePng)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void appendPng(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void noFlush(png_structp) {}

// range(0): alpha; range(1): 1 for the writer's deflate settings, 0 for zlib's defaults.
void BM_LibpngWriteFromMemory(benchmark::State &state) {
    const bool alpha = state.range(0) != 0;
    const bool writerSettings = state.range(1) != 0;
    const Bytes pixels = packed(alpha ? 4 : 3);
    std::vector<png_bytep> rows;
    for (int y = 0; y < H; ++y) rows.push_back(const_cast<png_bytep>(&pixels[static_cast<size_t>(y) * W * (alpha ? 4 : 3)]));
    Bytes out;
    for (auto _ : state) {
        out.clear();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, appendPng, noFlush);
        if (writerSettings) {
            png_set_compression_window_bits(png, WRITER_WINDOW_BITS);
            png_set_compression_mem_level(png, WRITER_MEMORY_LEVEL);
        }
        png_set_IHDR(png, info, W, H, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < H; ++y) png_write_row(png, rows[y]);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_LibpngWriteFromMemory)
    ->ArgNames({"alpha", "writerZlib"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// ---- loading ----
// The files the loaders read: the frame saved by the writers.
const Bytes &pngFile() {
    static const Bytes file = [] {
        imageSavePng(PNG_PATH, frame(), W, H, FRAME_STRIDE, 1);
        return cardFile(PNG_PATH);
    }();
    return file;
}
const Bytes &jpegFile() {
    static const Bytes file = [] {
        imageSaveJpeg(JPEG_PATH, frame(), W, H, FRAME_STRIDE);
        return cardFile(JPEG_PATH);
    }();
    return file;
}

void BM_ImageLoadPng(benchmark::State &state) {
    if (heapSized() != 0) state.SkipWithError("the heap was taken before its size could be set");
    pngFile();
    for (auto _ : state) {
        Image *image = imageLoadPng(PNG_PATH);
        if (!image) {
            state.SkipWithError("imageLoadPng returned null");
            break;
        }
        imageFree(image);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ImageLoadPng)->Unit(benchmark::kMillisecond);

struct PngSource {
    const Bytes *file;
    size_t offset;
};
void readPng(png_structp png, png_bytep data, png_size_t length) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    std::memcpy(data, source->file->data() + source->offset, length);
    source->offset += length;
}

void BM_LibpngDecodeToMemory(benchmark::State &state) {
    const Bytes &file = pngFile();
    Bytes rgba(static_cast<size_t>(W) * H * 4);
    std::vector<png_bytep> rows;
    for (int y = 0; y < H; ++y) rows.push_back(&rgba[static_cast<size_t>(y) * W * 4]);
    for (auto _ : state) {
        PngSource source{&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &source, readPng);
        png_read_info(png, info);
        png_set_strip_16(png);
        png_set_packing(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, info);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_LibpngDecodeToMemory)->Unit(benchmark::kMillisecond);

#ifdef MIRL_HAVE_SPNG
void BM_SpngDecodeToMemory(benchmark::State &state) {
    const Bytes &file = pngFile();
    Bytes rgba(static_cast<size_t>(W) * H * 4);
    for (auto _ : state) {
        spng_ctx *context = spng_ctx_new(0);
        spng_set_png_buffer(context, file.data(), file.size());
        int failed = spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        spng_ctx_free(context);
        if (failed) {
            state.SkipWithError(spng_strerror(failed));
            break;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_SpngDecodeToMemory)->Unit(benchmark::kMillisecond);
#endif

void BM_ImageLoadJpeg(benchmark::State &state) {
    if (heapSized() != 0) state.SkipWithError("the heap was taken before its size could be set");
    jpegFile();
    for (auto _ : state) {
        Image *image = imageLoadJpeg(JPEG_PATH);
        if (!image) {
            state.SkipWithError("imageLoadJpeg returned null");
            break;
        }
        imageFree(image);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ImageLoadJpeg)->Unit(benchmark::kMillisecond);

void BM_LibjpegDecodeToMemory(benchmark::State &state) {
    const Bytes &file = jpegFile();
    Bytes rgb(static_cast<size_t>(W) * H * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * W * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_LibjpegDecodeToMemory)->Unit(benchmark::kMillisecond);

}  // namespace
