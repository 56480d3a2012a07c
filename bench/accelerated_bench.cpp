// The accelerated layer: how many 32x32 sprites one frame's list and the
// engine manage, as sprites per 60 Hz frame (sprites drawn per second of
// host time / 60; the emulated engine takes no console time, so host time
// is the console time of a real-time run). Turned and tinted sprites, next
// to the 1:1 sprites of the same image and to the processor blending the
// same rectangles in software, measured in the same run.
#include <benchmark/benchmark.h>
#include <mirl/graphics.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

constexpr int SPRITE = 32;
constexpr float TURN = 0.37f;

Image *spriteImage() {
    static Image *image = [] {
        Image *made = imageCreate(SPRITE, SPRITE);
        for (int y = 0; y < SPRITE; ++y)
            for (int x = 0; x < SPRITE; ++x) imagePutPixel(0xC0000000u | (x * 8) | (y * 8) << 8 | 0x800000, x, y, made);
        return made;
    }();
    return image;
}

// Sprite i's place: spread over the screen so that they overlap little.
int spriteX(int i) { return (i * 37) % (SCREEN_WIDTH - SPRITE); }
int spriteY(int i) { return (i * 53) % (SCREEN_HEIGHT - SPRITE); }

constexpr double FRAME_SECONDS = 1.0 / 60;

// Host time of the whole loop, as the counter's base.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

void reportPerFrame(benchmark::State &state, int sprites, const Stopwatch &watch) {
    double perIteration = watch.seconds() / static_cast<double>(state.iterations());
    state.counters["sprites_per_60Hz_frame"] = static_cast<double>(sprites) * FRAME_SECONDS / perIteration;
}

// Frames of `sprites` sprites, each drawn by draw(i) inside the frame's list.
template <class Draw>
void runFrames(benchmark::State &state, Draw draw) {
    gfxStartup();
    int sprites = static_cast<int>(state.range(0));
    Stopwatch watch;
    for (auto _ : state) {
        gfxBeginFrame();
        gfxFrameClear(0xFF000000);
        for (int i = 0; i < sprites; ++i) draw(i);
        gfxEndFrame();
    }
    reportPerFrame(state, sprites, watch);
    gfxResetDrawMode();
    gfxShutdown();
}

void BM_RotatedTintedSprites(benchmark::State &state) {
    Image *image = spriteImage();
    runFrames(state, [&](int i) {
        gfxSetTint(0xFF80C0FF);  // start-up brings back the default mode
        float x = static_cast<float>(spriteX(i)), y = static_cast<float>(spriteY(i));
        gfxFrameDrawImageRotated(0, 0, SPRITE, SPRITE, image, x, y, SPRITE, SPRITE, TURN * static_cast<float>(i),
                                 x + SPRITE / 2, y + SPRITE / 2);
    });
}
BENCHMARK(BM_RotatedTintedSprites)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer on the engine: the same sprites 1:1, untinted.
void BM_UnturnedSprites(benchmark::State &state) {
    Image *image = spriteImage();
    runFrames(state, [&](int i) { gfxFrameDrawImage(0, 0, SPRITE, SPRITE, image, spriteX(i), spriteY(i)); });
}
BENCHMARK(BM_UnturnedSprites)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer on the processor: the same rectangles blended in software.
void BM_SoftwareBlendedSprites(benchmark::State &state) {
    Image *image = spriteImage();
    Image screen = {FRAME_STRIDE, 512, SCREEN_WIDTH, SCREEN_HEIGHT, screenDrawBuffer(), IMAGE_FORMAT_8888, nullptr};
    int sprites = static_cast<int>(state.range(0));
    Stopwatch watch;
    for (auto _ : state) {
        for (int i = 0; i < sprites; ++i) imageBlendRect(0, 0, SPRITE, SPRITE, image, spriteX(i), spriteY(i), &screen);
        benchmark::ClobberMemory();
    }
    reportPerFrame(state, sprites, watch);
}
BENCHMARK(BM_SoftwareBlendedSprites)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
