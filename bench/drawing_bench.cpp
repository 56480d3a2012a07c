// Software drawing speed, in pixels per second (items_per_second), next to
// the memory-bandwidth limit (memset/memcpy of the same bytes) and, when the
// system's pixman library can be loaded, next to pixman's fill, copy and
// OVER composite of the same rectangles.
//
// The row forms (portable, SSE2, AVX2) are also timed one by one, to show
// what each vector form gains.
//
// pixman is loaded at run time so that the benchmark builds without its
// headers; its benchmarks are skipped when the library is not there.
#include <benchmark/benchmark.h>
#include <mirl/console.h>
#include <mirl/graphics.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/pixel_rows.h"
#include "pixman.h"

namespace {

constexpr int SIDE = 128;  // two 128 x 128 images fit the 256 KiB heap together
// 128 * 128 = 16384, the pixel count each whole-image benchmark reports per iteration.
constexpr int PIXELS = SIDE * SIDE;

// Both images come from imageCreate when the struct is made and go back through imageFree when it
// leaves scope, so each benchmark hands its heap back before the next one starts.
struct Images {
    Image *source = imageCreate(SIDE, SIDE);
    Image *destination = imageCreate(SIDE, SIDE);
    ~Images() {
        imageFree(source);
        imageFree(destination);
    }
};

// Fills the whole texture area. Colour bits come from one raw draw and alpha from an inclusive
// range: alphaLow = alphaHigh = 255 gives every pixel opaque, 1..254 leaves out both ends. A fixed
// seed gives the same pixels on every run.
void fillRandom(Image *image, uint32_t seed, Color alphaLow, Color alphaHigh) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<Color> alpha(alphaLow, alphaHigh);
    for (int i = 0; i < image->textureWidth * image->textureHeight; ++i)
        image->pixels[i] = (static_cast<Color>(random()) & 0x00FFFFFF) | alpha(random) << 24;
}

// One coverage byte per pixel. Glyph-like: r below 55 gives 0 (55%), 55..84 gives 255 (30%), and
// the other 15% a random byte. Otherwise every byte is random.
std::vector<unsigned char> randomCoverage(uint32_t seed, bool glyphLike) {
    std::mt19937 random(seed);
    std::vector<unsigned char> data(PIXELS);
    for (auto &value : data) {
        unsigned r = random() % 100;
        // Anti-aliased glyphs are mostly empty or full, with edges between.
        value = glyphLike ? (r < 55 ? 0 : r < 85 ? 255 : static_cast<unsigned char>(random()))
                          : static_cast<unsigned char>(random());
    }
    return data;
}

// Reports pixels as items and four bytes per pixel as bytes. For PIXELS that is 65536 bytes per
// iteration, so bytes_per_second lines up with the memset and memcpy runs.
void setPixels(benchmark::State &state, int64_t perIteration) {
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.SetBytesProcessed(state.iterations() * perIteration * 4);
}

// ---- fills ----

void BM_ImageFill(benchmark::State &state) {
    Images images;
    for (auto _ : state) {
        imageFill(0xFF336699, images.destination);
        // Keeps the compiler from dropping or merging the writes of repeated iterations.
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_ImageFill);

void BM_ImageFillRect(benchmark::State &state) {
    Images images;
    // range(0) is 8, 100 or 128 columns over all 128 rows, for example 8 * 128 = 1024 pixels per
    // iteration.
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        imageFillRect(0xFF336699, 0, 0, width, SIDE, images.destination);
        benchmark::ClobberMemory();
    }
    setPixels(state, int64_t{width} * SIDE);
}
BENCHMARK(BM_ImageFillRect)->Arg(8)->Arg(100)->Arg(SIDE);

void BM_ScreenFillRect(benchmark::State &state) {
    // Set only around the screen call and cleared again after the loop, so other benchmarks run
    // with it at 0.
    graphicsReady = 1;
    for (auto _ : state) {
        screenFillRect(0xFF336699, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
        benchmark::ClobberMemory();
    }
    graphicsReady = 0;
    setPixels(state, int64_t{SCREEN_WIDTH} * SCREEN_HEIGHT);
}
BENCHMARK(BM_ScreenFillRect);

void BM_MemsetSameBytes(benchmark::State &state) {
    Images images;
    for (auto _ : state) {
        // The same byte count the fill writes: PIXELS * sizeof(Color).
        std::memset(images.destination->pixels, 0x5A, PIXELS * sizeof(Color));
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_MemsetSameBytes);

void BM_PixmanFill(benchmark::State &state) {
    // Returns before any image is made when pixman cannot be used.
    if (!needPixman(state)) return;
    Images images;
    for (auto _ : state) {
        // Stride is SIDE 32-bit words and 32 bits per pixel, matching the Image's rows.
        Pixman::get().fill(images.destination->pixels, SIDE, 32, 0, 0, SIDE, SIDE, 0xFF336699);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_PixmanFill);

// ---- copies ----

void BM_ImageCopyRect(benchmark::State &state) {
    Images images;
    fillRandom(images.source, 1, 0, 255);
    for (auto _ : state) {
        imageCopyRect(0, 0, SIDE, SIDE, images.source, 0, 0, images.destination);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_ImageCopyRect);

void BM_ImageCopyRectOverlapping(benchmark::State &state) {
    // One pixel to the right within one image: the pixel-by-pixel order.
    Images images;
    fillRandom(images.source, 1, 0, 255);
    for (auto _ : state) {
        // Source and destination are the same image, shifted one pixel right. Width SIDE - 1 keeps
        // the last column in bounds, giving 127 * 128 = 16256 pixels.
        imageCopyRect(0, 0, SIDE - 1, SIDE, images.source, 1, 0, images.source);
        benchmark::ClobberMemory();
    }
    setPixels(state, int64_t{SIDE - 1} * SIDE);
}
BENCHMARK(BM_ImageCopyRectOverlapping);

void BM_MemcpySameBytes(benchmark::State &state) {
    Images images;
    for (auto _ : state) {
        std::memcpy(images.destination->pixels, images.source->pixels, PIXELS * sizeof(Color));
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_MemcpySameBytes);

void BM_PixmanBlt(benchmark::State &state) {
    if (!needPixman(state)) return;
    Images images;
    fillRandom(images.source, 1, 0, 255);
    for (auto _ : state) {
        // Both strides are SIDE words at 32 bits per pixel, and the whole 128 x 128 area is copied
        // from (0, 0) to (0, 0).
        Pixman::get().blt(images.source->pixels, images.destination->pixels, SIDE, SIDE, 32, 32, 0, 0, 0, 0, SIDE,
                          SIDE);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_PixmanBlt);

// ---- blends ----

// range(0): 0 opaque source, 1 translucent source (alpha 1-254), 2 mixed.
void setBlendSource(benchmark::State &state, Image *source) {
    // Every case uses seed 2, so the three sources differ only in their alpha range.
    switch (state.range(0)) {
        case 0: fillRandom(source, 2, 255, 255); state.SetLabel("opaque"); break;
        case 1: fillRandom(source, 2, 1, 254); state.SetLabel("translucent"); break;
        default: fillRandom(source, 2, 0, 255); state.SetLabel("mixed"); break;
    }
}

void BM_ImageBlendRect(benchmark::State &state) {
    Images images;
    setBlendSource(state, images.source);
    // The destination is blended into on every iteration, so later iterations work on the results
    // of earlier ones rather than on the seeded pixels.
    fillRandom(images.destination, 3, 0, 255);
    for (auto _ : state) {
        imageBlendRect(0, 0, SIDE, SIDE, images.source, 0, 0, images.destination);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_ImageBlendRect)->Arg(0)->Arg(1)->Arg(2);

void BM_PixmanOver(benchmark::State &state) {
    if (!needPixman(state)) return;
    const Pixman &pixman = Pixman::get();
    Images images;
    setBlendSource(state, images.source);
    fillRandom(images.destination, 3, 0, 255);
    // Wraps the existing pixels with a byte stride of SIDE * 4 = 512. The pixman images are
    // released after the loop and the Images struct frees the pixels.
    void *source = pixman.createBits(Pixman::FORMAT_A8B8G8R8, SIDE, SIDE, images.source->pixels, SIDE * 4);
    void *destination = pixman.createBits(Pixman::FORMAT_A8B8G8R8, SIDE, SIDE, images.destination->pixels, SIDE * 4);
    for (auto _ : state) {
        // No mask: a plain OVER of the whole 128 x 128 source.
        pixman.composite(Pixman::OP_OVER, source, nullptr, destination, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::ClobberMemory();
    }
    pixman.unref(source);
    pixman.unref(destination);
    setPixels(state, PIXELS);
}
BENCHMARK(BM_PixmanOver)->Arg(0)->Arg(1)->Arg(2);

// ---- coverage masks ----

// range(0): 0 uniformly random coverage, 1 glyph-like (mostly 0 and 255).
void BM_ImageDrawMask(benchmark::State &state) {
    Images images;
    fillRandom(images.destination, 4, 0, 255);
    // Seed 5 for both mask benchmarks, so the mask bytes match those used for pixman below.
    std::vector<unsigned char> data = randomCoverage(5, state.range(0) == 1);
    state.SetLabel(state.range(0) == 1 ? "glyph-like" : "random");
    CoverageMask mask{SIDE, SIDE, SIDE, data.data()};
    for (auto _ : state) {
        imageDrawMask(&mask, 0, 0, 0xFF2080F0, images.destination);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_ImageDrawMask)->Arg(0)->Arg(1);

void BM_PixmanSolidOverMask(benchmark::State &state) {
    if (!needPixman(state)) return;
    const Pixman &pixman = Pixman::get();
    Images images;
    fillRandom(images.destination, 4, 0, 255);
    std::vector<unsigned char> data = randomCoverage(5, state.range(0) == 1);
    state.SetLabel(state.range(0) == 1 ? "glyph-like" : "random");
    // Each 8-bit channel repeated into 16 bits (0xF0 to 0xF0F0), the same channel values as the
    // 0xFF2080F0 colour passed to imageDrawMask.
    Pixman::ColorValue color{0xF0F0, 0x8080, 0x2020, 0xFFFF};
    void *solid = pixman.createSolid(&color);
    // An 8-bit mask over the byte vector. The row stride of SIDE = 128 bytes is a multiple of
    // four, as pixman needs.
    void *mask = pixman.createBits(Pixman::FORMAT_A8, SIDE, SIDE, reinterpret_cast<uint32_t *>(data.data()), SIDE);
    void *destination = pixman.createBits(Pixman::FORMAT_A8B8G8R8, SIDE, SIDE, images.destination->pixels, SIDE * 4);
    for (auto _ : state) {
        pixman.composite(Pixman::OP_OVER, solid, mask, destination, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::ClobberMemory();
    }
    pixman.unref(solid);
    pixman.unref(mask);
    pixman.unref(destination);
    setPixels(state, PIXELS);
}
BENCHMARK(BM_PixmanSolidOverMask)->Arg(0)->Arg(1);

// ---- the row forms ----

// Each blend and mask row form this processor runs (portable, SSE2, AVX2),
// on the translucent blend and the glyph-like mask above: what each vector
// form gains over the one before it. range(0) indexes the forms.
const mirl::graphics::PixelRows *rowForm(benchmark::State &state) {
    // DenseRange(0, 2) always asks for forms 0 to 2. An index at or past the count marks the run
    // skipped and returns null, and the caller then returns without timing anything.
    int count = 0;
    const mirl::graphics::PixelRows *forms = mirl::graphics::pixelRowsAvailable(&count);
    if (state.range(0) >= count) {
        state.SkipWithError("this processor has fewer row forms");
        return nullptr;
    }
    state.SetLabel(forms[state.range(0)].name);
    return &forms[state.range(0)];
}

void BM_BlendRowForm(benchmark::State &state) {
    const mirl::graphics::PixelRows *form = rowForm(state);
    if (!form) return;
    Images images;
    // Seed 2 and alpha 1..254, the same source as the translucent case of BM_ImageBlendRect.
    fillRandom(images.source, 2, 1, 254);
    fillRandom(images.destination, 3, 0, 255);
    for (auto _ : state) {
        // Calls the row function once per row, with rows SIDE pixels apart in both images.
        for (int y = 0; y < SIDE; ++y) form->blend(images.source->pixels + y * SIDE, images.destination->pixels + y * SIDE, SIDE);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_BlendRowForm)->DenseRange(0, 2);

void BM_MaskRowForm(benchmark::State &state) {
    const mirl::graphics::PixelRows *form = rowForm(state);
    if (!form) return;
    Images images;
    fillRandom(images.destination, 4, 0, 255);
    // The glyph-like mask of BM_ImageDrawMask, coloured with the same 0xFF2080F0.
    std::vector<unsigned char> data = randomCoverage(5, true);
    for (auto _ : state) {
        for (int y = 0; y < SIDE; ++y) form->mask(data.data() + y * SIDE, 0xFF2080F0, images.destination->pixels + y * SIDE, SIDE);
        benchmark::ClobberMemory();
    }
    setPixels(state, PIXELS);
}
BENCHMARK(BM_MaskRowForm)->DenseRange(0, 2);

// ---- lines and text ----

void BM_ScreenDrawLine(benchmark::State &state) {
    // A fixed set of random lines across the drawn buffer, all directions.
    struct Line {
        int x0, y0, x1, y1;
    };
    std::mt19937 random(6);
    std::vector<Line> lines(256);
    int64_t pixels = 0;
    for (Line &line : lines) {
        // End points fall inside 480 x 272, and the set is fixed by seed 6.
        line = {static_cast<int>(random() % 480), static_cast<int>(random() % 272), static_cast<int>(random() % 480),
                static_cast<int>(random() % 272)};
        // One pixel per step along the longer axis, both ends included: (0, 0) to (10, 3) counts
        // 11.
        pixels += std::max(std::abs(line.x1 - line.x0), std::abs(line.y1 - line.y0)) + 1;
    }
    for (auto _ : state) {
        for (const Line &line : lines) screenDrawLine(line.x0, line.y0, line.x1, line.y1, 0xFFFFFFFF);
        benchmark::ClobberMemory();
    }
    setPixels(state, pixels);
}
BENCHMARK(BM_ScreenDrawLine);

void BM_ScreenDrawText(benchmark::State &state) {
    // 34 rows of 60 characters: a full screen. Pixels are the 8 x 8 cells.
    graphicsReady = 1;
    std::string row;
    // Cycles through the six bytes of the literal to make a 60-character row.
    for (int i = 0; i < 60; ++i) row += "A0a \xDB\xFE"[i % 6];
    for (auto _ : state) {
        // y runs 0, 8, ..., 264, which is 34 rows ending at 272.
        for (int y = 0; y <= 264; y += 8) screenDrawText(0, y, row.c_str(), 0xFFFFFFFF);
        benchmark::ClobberMemory();
    }
    graphicsReady = 0;
    // 60 * 34 cells of 64 pixels, 130560 per iteration.
    setPixels(state, int64_t{60} * 34 * 64);
    // kIsRate divides the 2040 characters per iteration by the elapsed time, giving characters per
    // second.
    state.counters["characters_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 60 * 34, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenDrawText);

}  // namespace
