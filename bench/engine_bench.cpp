// Graphics engine: command words executed per second, and fill rates for a
// full-screen clear and for blended and opaque 64-pixel textured sprites,
// next to a plain memset / software blend or copy of the same pixels; and
// bilinear-filtered scaled sprites.
#include <benchmark/benchmark.h>
#include <mirl/ge.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/registers.h"

namespace {

using namespace mirl::emu::engine;

constexpr uint32_t VRAM_UNCACHED = 0x04000000 | UNCACHED_VIEW;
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
    return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) | UNCACHED_VIEW);
}
uint32_t address(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
CoordinatesWord coordinates(int x, int y) {
    return CoordinatesWord{}.x(static_cast<uint32_t>(x)).y(static_cast<uint32_t>(y));
}
constexpr uint32_t END_OF_LIST[] = {commandWord(Command::FINISH, 0), commandWord(Command::END, 0)};
uint32_t *endList(uint32_t *p) {
    for (uint32_t w : END_OF_LIST) *p++ = w;
    return p;
}
uint32_t *frame() { return reinterpret_cast<uint32_t *>(uintptr_t{VRAM_UNCACHED + DRAW_OFFSET}); }

void runAndWait(const uint32_t *list) {
    int id = sceGeListEnQueue(list, nullptr, -1, nullptr);
    sceGeListSync(id, 0);
}

// Appends the draw state the accelerated layer uses: 32-bit frame buffer,
// full-screen region and scissor.
uint32_t *frameState(uint32_t *p) {
    *p++ = commandWord(Command::DRAW_BUFFER_FORMAT, DrawFormatWord{}.format(PixelFormat::Rgba8888));
    *p++ = commandWord(Command::DRAW_BUFFER, AddressWord{}.address(DRAW_OFFSET));
    *p++ = commandWord(Command::DRAW_BUFFER_WIDTH, BufferWidthWord{}.width(STRIDE));
    *p++ = commandWord(Command::REGION_START, coordinates(0, 0));
    *p++ = commandWord(Command::REGION_END, coordinates(SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1));
    *p++ = commandWord(Command::SCISSOR_START, coordinates(0, 0));
    *p++ = commandWord(Command::SCISSOR_END, coordinates(SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1));
    // Registers outlive a list: every stage a benchmark may have switched on
    // goes off again, so each benchmark draws what it sets up and no more.
    for (Command stage : {Command::TEXTURE_MAPPING, Command::ALPHA_TEST_ENABLE, Command::DEPTH_TEST_ENABLE,
                          Command::STENCIL_TEST_ENABLE, Command::BLENDING, Command::DITHERING, Command::COLOR_TEST,
                          Command::LOGIC_OP, Command::FOG})
        *p++ = commandWord(stage, EnableWord{}.enable(false));
    *p++ = commandWord(Command::SHADING, ShadingWord{}.model(ShadeModel::Flat));
    return p;
}

uint32_t *vertexAddress(uint32_t *p, const void *vertices) {
    *p++ = commandWord(Command::ADDRESS_BASE, AddressBaseWord{}.highBits(address(vertices) >> 24));
    *p++ = commandWord(Command::VERTEX_ADDRESS, AddressWord{}.address(address(vertices) & ARGUMENT_MASK));
    return p;
}

void BM_EngineCommandWords(benchmark::State &state) {
    uint32_t *list = uncached(wordList);
    // Viewport registers: stored, no effect.
    for (int i = 0; i < WORD_LIST_WORDS; ++i)
        list[i] = commandWord(opcode(Command::VIEWPORT_X_SCALE, i & 3), static_cast<uint32_t>(i));
    endList(list + WORD_LIST_WORDS);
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
    *p++ = commandWord(Command::CLEAR_MODE, ClearModeWord{}.enable(true).colour(true).stencil(true));
    *p++ = commandWord(Command::VERTEX_TYPE, VertexTypeWord{GE_VERTEX_TYPE_CLEAR});
    p = vertexAddress(p, vertices);
    *p++ = commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(PrimitiveType::Sprites).count(2));
    *p++ = commandWord(Command::CLEAR_MODE, ClearModeWord{});
    endList(p);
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
    *p++ = commandWord(Command::TEXTURE_ADDRESS, AddressWord{}.address(address(texture) & ARGUMENT_MASK));
    *p++ = commandWord(Command::TEXTURE_BUFFER_WIDTH, TextureBufferWidthWord{}.width(SPRITE).highBits(address(texture) >> 24));
    *p++ = commandWord(Command::TEXTURE_SIZE, TextureSizeWord{}.widthLog2(6).heightLog2(6));
    *p++ = commandWord(Command::TEXTURE_FORMAT, TextureFormatWord{}.format(TexelFormat::Rgba8888));
    *p++ = commandWord(Command::TEXTURE_FUNCTION, TextureFunctionWord{}.function(TextureFunction::Replace).alpha(true));
    *p++ = commandWord(Command::TEXTURE_FILTER,
                       TextureFilterWord{}.minify(TextureFilter::Nearest).magnify(TextureFilter::Nearest));
    *p++ = commandWord(Command::TEXTURE_MAPPING, EnableWord{}.enable(true));
    return p;
}

// The usual blend: source alpha and one minus source alpha, added.
uint32_t *sourceAlphaOver(uint32_t *p) {
    *p++ = commandWord(Command::BLEND, BlendWord{}
                                    .source(BlendFactor::SourceAlpha)
                                    .destination(BlendFactor::OneMinusSourceAlpha)
                                    .equation(BlendEquation::Add));
    *p++ = commandWord(Command::BLENDING, EnableWord{}.enable(true));
    return p;
}

// Sprites of `side` pixels over the screen, each showing the whole texture,
// then finish and end.
uint32_t *spritesOverTheScreen(uint32_t *p, int side) {
    *p++ = commandWord(Command::VERTEX_TYPE, VertexTypeWord{GE_VERTEX_TYPE_SPRITE});
    for (int sy = 0; sy + side <= SCREEN_HEIGHT; sy += side)
        for (int sx = 0; sx + side <= SCREEN_WIDTH; sx += side) {
            // Inline vertices behind a jump, as the module reserves them.
            uint32_t *next = p + 2 + 5;
            *p++ = commandWord(Command::ADDRESS_BASE, AddressBaseWord{}.highBits(address(next) >> 24));
            *p++ = commandWord(Command::JUMP, AddressWord{}.address(address(next) & ARGUMENT_MASK));
            auto *v = reinterpret_cast<TextureVertex *>(p);
            auto x = static_cast<int16_t>(sx), y = static_cast<int16_t>(sy);
            v[0] = {0, 0, x, y, 0};
            v[1] = {SPRITE, SPRITE, static_cast<int16_t>(x + side), static_cast<int16_t>(y + side), 0};
            p = next;
            p = vertexAddress(p, v);
            *p++ = commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(PrimitiveType::Sprites).count(2));
        }
    return endList(p);
}

// 64 x 64 sprites over the screen, texture replace, alpha test and blending
// as the accelerated layer sets them.
void BM_EngineBlendedSprites(benchmark::State &state) {
    makeTexture();
    uint32_t *p = textureState(frameState(uncached(drawList)));
    *p++ = commandWord(Command::ALPHA_TEST, AlphaTestWord{}.function(TestFunction::Greater).mask(0xFF));
    *p++ = commandWord(Command::ALPHA_TEST_ENABLE, EnableWord{}.enable(true));
    spritesOverTheScreen(sourceAlphaOver(p), SPRITE);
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
    *p++ = commandWord(Command::TEXTURE_FILTER,
                       TextureFilterWord{}.minify(TextureFilter::Linear).magnify(TextureFilter::Linear));
    spritesOverTheScreen(sourceAlphaOver(p), SCALED);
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

namespace {

// Gouraud-shaded triangles over the screen: each 64 x 64 square a strip of
// two triangles with a colour at each corner, as a program's own module
// draws them through the display-list layer.
constexpr uint32_t CORNER_COLOURS[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};

void BM_EngineGouraudTriangles(benchmark::State &state) {
    uint32_t *p = frameState(uncached(drawList));
    *p++ = commandWord(Command::SHADING, ShadingWord{}.model(ShadeModel::Gouraud));
    *p++ = commandWord(Command::VERTEX_TYPE, VertexTypeWord{GE_VERTEX_TYPE_CLEAR});
    for (int sy = 0; sy < SPRITES_DOWN; ++sy)
        for (int sx = 0; sx < SPRITES_ACROSS; ++sx) {
            uint32_t *next = p + 2 + 4 * sizeof(ClearVertex) / 4;
            *p++ = commandWord(Command::ADDRESS_BASE, AddressBaseWord{}.highBits(address(next) >> 24));
            *p++ = commandWord(Command::JUMP, AddressWord{}.address(address(next) & ARGUMENT_MASK));
            auto *v = reinterpret_cast<ClearVertex *>(p);
            for (int corner = 0; corner < 4; ++corner)
                v[corner] = {CORNER_COLOURS[corner], static_cast<int16_t>(sx * SPRITE + (corner & 1) * SPRITE),
                             static_cast<int16_t>(sy * SPRITE + (corner >> 1) * SPRITE), 0, 0};
            p = vertexAddress(next, v);
            *p++ = commandWord(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(PrimitiveType::TriangleStrip).count(4));
        }
    endList(p);
    for (auto _ : state) runAndWait(uncached(drawList));
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_EngineGouraudTriangles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same squares in plain code: each pixel's colour from the plane of
// its triangle (upper left of the diagonal from the first, else the
// second), channels floored, the destination's alpha kept.
void BM_SoftwareGouraudTriangles(benchmark::State &state) {
    auto channel = [](uint32_t colour, int i) { return static_cast<float>((colour >> (8 * i)) & 0xFF); };
    float start[2][3], dx[2][3], dy[2][3];
    for (int i = 0; i < 3; ++i) {
        const float c0 = channel(CORNER_COLOURS[0], i), c1 = channel(CORNER_COLOURS[1], i),
                    c2 = channel(CORNER_COLOURS[2], i), c3 = channel(CORNER_COLOURS[3], i);
        // (0,0) c0, (64,0) c1, (0,64) c2; and (64,0) c1, (0,64) c2, (64,64) c3.
        dx[0][i] = (c1 - c0) / SPRITE;
        dy[0][i] = (c2 - c0) / SPRITE;
        start[0][i] = c0;
        dx[1][i] = (c3 - c2) / SPRITE;
        dy[1][i] = (c3 - c1) / SPRITE;
        start[1][i] = c1 - dx[1][i] * SPRITE;
    }
    uint32_t *pixels = frame();
    for (auto _ : state) {
        for (int sy = 0; sy < SPRITES_DOWN; ++sy)
            for (int sx = 0; sx < SPRITES_ACROSS; ++sx)
                for (int y = 0; y < SPRITE; ++y) {
                    uint32_t *row = pixels + (sy * SPRITE + y) * STRIDE + sx * SPRITE;
                    for (int x = 0; x < SPRITE; ++x) {
                        const int t = x + y + 1 < SPRITE ? 0 : 1;
                        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
                        uint32_t out = row[x] & 0xFF000000u;
                        for (int i = 0; i < 3; ++i)
                            out |= static_cast<uint32_t>(std::clamp(start[t][i] + dx[t][i] * fx + dy[t][i] * fy, 0.0f,
                                                                    255.0f))
                                   << (8 * i);
                        row[x] = out;
                    }
                }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_SoftwareGouraudTriangles)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
