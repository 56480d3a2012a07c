// The display-list layer and accelerated drawing: how fast the encoder
// appends words, what a frame of 100 image sprites costs to build and to
// have the engine draw, and a 256 x 256 image drawn by the engine against
// the software blend of the same image onto the frame buffer. The engine
// draws on its own thread, so times are wall-clock.
#include <benchmark/benchmark.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int ENCODER_WORDS = 16384;
alignas(16) uint32_t encoderBuffer[ENCODER_WORDS + 16];

constexpr int FRAME_SPRITES = 100;
constexpr int SPRITE_SIDE = 32;
constexpr int BIG_SIDE = 256;
constexpr size_t BENCH_HEAP = 1u << 20;  // room for a 256 x 256 image

// Once, before the heap's first allocation: later calls would be refused.
void sizeHeap() { [[maybe_unused]] static const int sized = rtHeapSetSize(BENCH_HEAP); }

// Opaque and translucent pixels mixed, as a picture with soft edges has.
void fillPattern(Image *image) {
    uint32_t state = 12345;
    for (int i = 0; i < image->textureWidth * image->textureHeight; ++i) {
        state = state * 1664525u + 1013904223u;
        uint32_t alpha = (state >> 30) == 0 ? (state >> 8) & 0xFF : 0xFF;
        image->pixels[i] = alpha << 24 | (state & 0xFFFFFF);
    }
}

void encoderWords(benchmark::State &state) {
    geInit();
    geCallbacks.firstOpenDone = 1;
    for (auto _ : state) {
        geListBegin(GE_LIST_DEFERRED, encoderBuffer);
        for (int i = 0; i < ENCODER_WORDS / 2; ++i) {
            geEmit(GE_CMD_VERTEX_TYPE, i);
            geEmitFloat(GE_CMD_TEXTURE_SCALE_U, static_cast<float>(i));
        }
        benchmark::DoNotOptimize(geListEnd());
    }
    state.SetItemsProcessed(state.iterations() * ENCODER_WORDS);
    state.counters["words/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * ENCODER_WORDS,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(encoderWords);

// One frame: 100 sprites of a 32 x 32 image across the screen. The build
// is everything up to the last sprite; the engine time is what the closing
// wait then takes.
void frameOf100Sprites(benchmark::State &state) {
    sizeHeap();
    gfxStartup();
    screenClear(0);
    Image *image = imageCreate(SPRITE_SIDE, SPRITE_SIDE);
    if (!image) {
        state.SkipWithError("no memory for the image");
        return;
    }
    for (int i = 0; i < SPRITE_SIDE * SPRITE_SIDE; ++i) image->pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    using Clock = std::chrono::steady_clock;
    double buildSeconds = 0, engineSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        gfxBeginFrame();
        for (int i = 0; i < FRAME_SPRITES; ++i)
            gfxFrameDrawImage(0, 0, SPRITE_SIDE, SPRITE_SIDE, image, (i * 37) % (SCREEN_WIDTH - SPRITE_SIDE),
                              (i * 23) % (SCREEN_HEIGHT - SPRITE_SIDE));
        auto built = Clock::now();
        benchmark::DoNotOptimize(gfxEndFrame());
        auto drawn = Clock::now();
        buildSeconds += std::chrono::duration<double>(built - start).count();
        engineSeconds += std::chrono::duration<double>(drawn - built).count();
    }
    auto frames = static_cast<double>(state.iterations());
    state.counters["build_us"] = buildSeconds / frames * 1e6;
    state.counters["engine_us"] = engineSeconds / frames * 1e6;
    imageFree(image);
    gfxShutdown();
}
BENCHMARK(frameOf100Sprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

void drawImage256Engine(benchmark::State &state) {
    sizeHeap();
    gfxStartup();
    screenClear(0);
    Image *image = imageCreate(BIG_SIDE, BIG_SIDE);
    if (!image) {
        state.SkipWithError("no memory for the image");
        return;
    }
    fillPattern(image);
    for (auto _ : state) gfxDrawImage(0, 0, BIG_SIDE, BIG_SIDE, image, 100, 8);
    state.SetItemsProcessed(state.iterations() * BIG_SIDE * BIG_SIDE);
    imageFree(image);
    gfxShutdown();
}
BENCHMARK(drawImage256Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void drawImage256Software(benchmark::State &state) {
    sizeHeap();
    Image *image = imageCreate(BIG_SIDE, BIG_SIDE);
    if (!image) {
        state.SkipWithError("no memory for the image");
        return;
    }
    fillPattern(image);
    Image screen{FRAME_STRIDE, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT, screenDrawBuffer(), IMAGE_FORMAT_8888, nullptr};
    for (auto _ : state) imageBlendRect(0, 0, BIG_SIDE, BIG_SIDE, image, 100, 8, &screen);
    state.SetItemsProcessed(state.iterations() * BIG_SIDE * BIG_SIDE);
    imageFree(image);
}
BENCHMARK(drawImage256Software)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
