// Graphics engine: command words executed per second, and fill rates for a
// full-screen clear and for blended and opaque 64-pixel textured sprites,
// next to a plain memset / software blend or copy of the same pixels; and
// bilinear-filtered scaled sprites.
#include <benchmark/benchmark.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace {

constexpr uint32_t UNCACHED = 0x40000000;
constexpr uint32_t VRAM_UNCACHED = 0x44000000;
constexpr uint32_t DRAW_OFFSET = 0x88000;
constexpr int STRIDE = 512;
constexpr int SCREEN_WIDTH = 480;
constexpr int SCREEN_HEIGHT = 272;
constexpr int WORD_LIST_WORDS = 1 << 16;
constexpr int SPRITE = 64;
constexpr int SPRITES_ACROSS = SCREEN_WIDTH / SPRITE;  // 7 sprites of 64 x 64 per row of sprites
constexpr int SPRITES_DOWN = SCREEN_HEIGHT / SPRITE;   // 4

alignas(16) uint32_t wordList[WORD_LIST_WORDS + 2];
alignas(16) uint32_t drawList[4096];
alignas(16) uint32_t texture[SPRITE * SPRITE];

template <class T>
T *uncached(T *pointer) {
    return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) | UNCACHED);
}
uint32_t address(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
constexpr uint32_t word(uint32_t opcode, uint32_t argument) { return opcode << 24 | (argument & 0xFFFFFF); }
uint32_t *frame() { return reinterpret_cast<uint32_t *>(uintptr_t{VRAM_UNCACHED + DRAW_OFFSET}); }

void runAndWait(const uint32_t *list) {
    int id = sceGeListEnQueue(list, nullptr, -1, nullptr);
    sceGeListSync(id, 0);
}

// Appends the draw state the accelerated layer uses: 32-bit frame buffer,
// full-screen region and scissor.
uint32_t *frameState(uint32_t *p) {
    *p++ = word(0xD2, 3);
    *p++ = word(0x9C, DRAW_OFFSET);
    *p++ = word(0x9D, STRIDE);
    *p++ = word(0x15, 0);
    *p++ = word(0x16, (SCREEN_WIDTH - 1) | (SCREEN_HEIGHT - 1) << 10);
    *p++ = word(0xD4, 0);
    *p++ = word(0xD5, (SCREEN_WIDTH - 1) | (SCREEN_HEIGHT - 1) << 10);
    return p;
}

uint32_t *vertexAddress(uint32_t *p, const void *vertices) {
    *p++ = word(0x10, (address(vertices) >> 8) & 0xF0000);
    *p++ = word(0x01, address(vertices) & 0xFFFFFF);
    return p;
}

void BM_EngineCommandWords(benchmark::State &state) {
    uint32_t *list = uncached(wordList);
    for (int i = 0; i < WORD_LIST_WORDS; ++i) list[i] = word(0x42 + (i & 3), static_cast<uint32_t>(i));
    list[WORD_LIST_WORDS] = word(0x0F, 0);
    list[WORD_LIST_WORDS + 1] = word(0x0C, 0);
    for (auto _ : state) runAndWait(list);
    state.SetItemsProcessed(state.iterations() * (WORD_LIST_WORDS + 2));
}
BENCHMARK(BM_EngineCommandWords)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct ClearVertex {
    uint32_t colour;
    int16_t x, y, z, padding;
};

void BM_EngineFullScreenClear(benchmark::State &state) {
    uint32_t *list = uncached(drawList);
    uint32_t *p = frameState(list);
    auto *vertices = reinterpret_cast<ClearVertex *>(uncached(texture));  // any console memory will do
    vertices[0] = {0, 0, 0, 0, 0};
    vertices[1] = {0xFF336699, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
    *p++ = word(0xD3, 3 << 8 | 1);
    *p++ = word(0x12, 0x80011C);
    p = vertexAddress(p, vertices);
    *p++ = word(0x04, 6 << 16 | 2);
    *p++ = word(0xD3, 0);
    *p++ = word(0x0F, 0);
    *p++ = word(0x0C, 0);
    for (auto _ : state) runAndWait(list);
    state.SetItemsProcessed(state.iterations() * SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_EngineFullScreenClear)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemsetFullScreenClear(benchmark::State &state) {
    uint32_t *pixels = frame();
    for (auto _ : state) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) std::fill_n(pixels + y * STRIDE, SCREEN_WIDTH, 0xFF336699u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SCREEN_WIDTH * SCREEN_HEIGHT);
}
BENCHMARK(BM_MemsetFullScreenClear)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct TextureVertex {
    uint16_t u, v;
    int16_t x, y, z;
};

void makeTexture() {
    for (int i = 0; i < SPRITE * SPRITE; ++i)
        texture[i] = static_cast<uint32_t>(i * 2654435761u) | (i % 7 == 0 ? 0u : 0x40000000u);
}

// The texture words of the 64 x 64 texture: replace, RGBA.
uint32_t *textureState(uint32_t *p) {
    *p++ = word(0xA0, address(texture) & 0xFFFFFF);
    *p++ = word(0xA8, ((address(texture) >> 8) & 0xF0000) | SPRITE);
    *p++ = word(0xB8, 6 << 8 | 6);
    *p++ = word(0xC3, 3);
    *p++ = word(0xC9, 3 | 1 << 8);
    *p++ = word(0x1E, 1);
    return p;
}

// Sprites of `side` pixels over the screen, each showing the whole texture,
// then finish and end.
uint32_t *spritesOverTheScreen(uint32_t *p, int side) {
    *p++ = word(0x12, 0x800102);
    for (int sy = 0; sy + side <= SCREEN_HEIGHT; sy += side)
        for (int sx = 0; sx + side <= SCREEN_WIDTH; sx += side) {
            // Inline vertices behind a jump, as the module reserves them.
            uint32_t *next = p + 2 + 5;
            *p++ = word(0x10, (address(next) >> 8) & 0xF0000);
            *p++ = word(0x08, address(next) & 0xFFFFFF);
            auto *v = reinterpret_cast<TextureVertex *>(p);
            auto x = static_cast<int16_t>(sx), y = static_cast<int16_t>(sy);
            v[0] = {0, 0, x, y, 0};
            v[1] = {SPRITE, SPRITE, static_cast<int16_t>(x + side), static_cast<int16_t>(y + side), 0};
            p = next;
            p = vertexAddress(p, v);
            *p++ = word(0x04, 6 << 16 | 2);
        }
    *p++ = word(0x0F, 0);
    *p++ = word(0x0C, 0);
    return p;
}

// 64 x 64 sprites over the screen, texture replace, alpha test and blending
// as the accelerated layer sets them.
void BM_EngineBlendedSprites(benchmark::State &state) {
    makeTexture();
    uint32_t *p = textureState(frameState(uncached(drawList)));
    *p++ = word(0xDB, 6 | 0xFF << 16);
    *p++ = word(0x22, 1);
    *p++ = word(0xDF, 2 | 3 << 4);
    *p++ = word(0x21, 1);
    spritesOverTheScreen(p, SPRITE);
    for (auto _ : state) runAndWait(uncached(drawList));
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_EngineBlendedSprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same sprites drawn opaque (texture replace, no test, no blending).
void BM_EngineOpaqueSprites(benchmark::State &state) {
    makeTexture();
    spritesOverTheScreen(textureState(frameState(uncached(drawList))), SPRITE);
    for (auto _ : state) runAndWait(uncached(drawList));
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_EngineOpaqueSprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Plain code over the sprites' pixels: `row(texels, pixels)` per sprite row.
template <class Row>
void softwareSprites(Row row) {
    uint32_t *pixels = frame();
    for (int sy = 0; sy < SPRITES_DOWN; ++sy)
        for (int sx = 0; sx < SPRITES_ACROSS; ++sx)
            for (int y = 0; y < SPRITE; ++y) row(texture + y * SPRITE, pixels + (sy * SPRITE + y) * STRIDE + sx * SPRITE);
}

// The opaque sprites' pixels in plain code: the texel's colour, the
// destination's alpha (the stencil) kept.
void BM_SoftwareOpaqueSprites(benchmark::State &state) {
    makeTexture();
    for (auto _ : state) {
        softwareSprites([](const uint32_t *texels, uint32_t *row) {
            for (int x = 0; x < SPRITE; ++x) row[x] = (texels[x] & 0xFFFFFF) | (row[x] & 0xFF000000u);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_SoftwareOpaqueSprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The 64 x 64 texture scaled to 96 x 96 sprites, bilinear filtering for
// magnification, source-alpha-over blending.
void BM_EngineBilinearScaledSprites(benchmark::State &state) {
    constexpr int SCALED = 96;
    makeTexture();
    uint32_t *p = textureState(frameState(uncached(drawList)));
    *p++ = word(0xC6, 1 | 1 << 8);
    *p++ = word(0xDF, 2 | 3 << 4);
    *p++ = word(0x21, 1);
    spritesOverTheScreen(p, SCALED);
    for (auto _ : state) runAndWait(uncached(drawList));
    state.SetItemsProcessed(state.iterations() * (SCREEN_WIDTH / SCALED) * (SCREEN_HEIGHT / SCALED) * SCALED * SCALED);
}
BENCHMARK(BM_EngineBilinearScaledSprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

uint32_t term(uint32_t c, uint32_t f) { return ((2 * c + 1) * (2 * f + 1)) >> 10; }

// The same pixels blended in plain code: alpha test, source alpha and one
// minus source alpha, the destination's alpha kept.
void BM_SoftwareBlendedSprites(benchmark::State &state) {
    makeTexture();
    for (auto _ : state) {
        softwareSprites([](const uint32_t *texels, uint32_t *row) {
            for (int x = 0; x < SPRITE; ++x) {
                uint32_t s = texels[x], d = row[x], a = s >> 24;
                if (a == 0) continue;
                uint32_t out = d & 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8)
                    out |= std::min<uint32_t>(255, term(s >> shift & 0xFF, a) +
                                                       term(d >> shift & 0xFF, 255 - a))
                           << shift;
                row[x] = out;
            }
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_SoftwareBlendedSprites)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
