// The display-list layer and accelerated drawing: how fast the encoder
// appends words, and what a frame of 100 image sprites costs to build and
// to have the engine draw.
#include <benchmark/benchmark.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <chrono>
#include <cstdint>

namespace {

constexpr int ENCODER_WORDS = 16384;
alignas(16) uint32_t encoderBuffer[ENCODER_WORDS + 16];

constexpr int FRAME_SPRITES = 100;
constexpr int SPRITE_SIDE = 32;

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
    rtHeapSetSize(1u << 20);
    gfxStartup();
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
BENCHMARK(frameOf100Sprites)->Unit(benchmark::kMicrosecond);

}  // namespace
