// Graphics engine: command words executed per second, and fill rates for a
// full-screen clear and for blended and opaque 64-pixel textured sprites,
// next to a plain memset / software blend or copy of the same pixels;
// bilinear-filtered scaled sprites next to pixman's bilinear scaled OVER;
// transform-mode textured triangles; and lit vertices next to the same
// float arithmetic in a plain loop.
#include <benchmark/benchmark.h>
#include <mirl/ge.h>
#include <mirl/gematrix.h>
#include <mirl/services.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "engine/engine.h"
#include "engine/registers.h"
#include "pixman.h"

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

// The same source, scale and destination through pixman: OVER with a
// bilinear scaling transform (64 texels to 96 pixels), the source repeated
// as the engine's texture wraps, one composite per sprite.
void BM_PixmanBilinearScaledOver(benchmark::State &state) {
    if (!needPixman(state)) return;
    constexpr int SCALED = 96;
    makeTexture();
    const Pixman &pixman = Pixman::get();
    void *source = pixman.createBits(Pixman::FORMAT_A8B8G8R8, SPRITE, SPRITE, texture, SPRITE * 4);
    void *destination = pixman.createBits(Pixman::FORMAT_A8B8G8R8, SCREEN_WIDTH, SCREEN_HEIGHT, frame(), STRIDE * 4);
    constexpr Pixman::Fixed ONE = 1 << 16, SCALE = (ONE * SPRITE + SCALED / 2) / SCALED;
    const Pixman::Transform scale = {{{SCALE, 0, 0}, {0, SCALE, 0}, {0, 0, ONE}}};
    pixman.setTransform(source, &scale);
    pixman.setFilter(source, Pixman::FILTER_BILINEAR, nullptr, 0);
    pixman.setRepeat(source, Pixman::REPEAT_NORMAL);
    for (auto _ : state) {
        for (int sy = 0; sy + SCALED <= SCREEN_HEIGHT; sy += SCALED)
            for (int sx = 0; sx + SCALED <= SCREEN_WIDTH; sx += SCALED)
                pixman.composite(Pixman::OP_OVER, source, nullptr, destination, 0, 0, 0, 0, sx, sy, SCALED, SCALED);
        benchmark::ClobberMemory();
    }
    pixman.unref(source);
    pixman.unref(destination);
    state.SetItemsProcessed(state.iterations() * (SCREEN_WIDTH / SCALED) * (SCREEN_HEIGHT / SCALED) * SCALED * SCALED);
}
BENCHMARK(BM_PixmanBilinearScaledOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

namespace {

// ---- transform mode ----

constexpr uint32_t DEPTH_OFFSET = 0x110000;  // after the draw buffer
alignas(16) uint32_t transformList[1 << 16];

// A deferred list built through the display-list layer: the frame state of
// the other benchmarks, a depth buffer, the screen's viewport, then what
// `draw` adds; finish and end.
template <class Draw>
const uint32_t *buildTransformList(Draw draw) {
    geInit();
    geCallbacks.firstOpenDone = 1;
    geListBegin(GE_LIST_DEFERRED, transformList);
    uint32_t words[64];
    for (uint32_t *w = words, *end = frameState(words); w < end; ++w)
        geEmit(static_cast<int>(*w >> 24), static_cast<int32_t>(*w & ARGUMENT_MASK));
    geSetDepthBuffer(DEPTH_OFFSET, STRIDE);
    geSetOffset(2048 - SCREEN_WIDTH / 2, 2048 - SCREEN_HEIGHT / 2);
    geSetViewport(2048, 2048, SCREEN_WIDTH, SCREEN_HEIGHT);
    geSetDepthRange(0, 65535);
    draw();
    geListEnd();
    return uncached(transformList);
}

// Runs `list` for each iteration and reports the pixels and primitives the
// engine drew per run, so that a change to the scene shows in the figures.
void runCounted(benchmark::State &state, const uint32_t *list) {
    const auto before = mirl::emu::console().engine().counters();
    for (auto _ : state) runAndWait(list);
    const auto after = mirl::emu::console().engine().counters();
    const auto runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["pixels_per_run"] = static_cast<double>(after.pixels - before.pixels) / runs;
    state.counters["primitives_per_run"] = static_cast<double>(after.primitives - before.primitives) / runs;
}

// Textured vertices with a colour: float texture coordinates, 8888 colour,
// float position.
struct ColouredVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
constexpr int COLOURED_VERTEX_TYPE = GE_VERTEX_TEXCOORD_32BITF | GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF;
alignas(16) ColouredVertex squareVertices[SPRITES_ACROSS * SPRITES_DOWN * 6];

// Screen pixel (px, py) at distance w: the projection below keeps x and y
// and makes w the vertex's z, so the vertex lands on that pixel whatever
// its w, and its texture coordinates are interpolated with perspective.
ColouredVertex atPixel(float px, float py, float u, float v, uint32_t colour) {
    const float w = 1.0f + px / SCREEN_WIDTH + py / (2.0f * SCREEN_HEIGHT);
    const float ndcX = (px - SCREEN_WIDTH / 2.0f) / (SCREEN_WIDTH / 2.0f);
    const float ndcY = (SCREEN_HEIGHT / 2.0f - py) / (SCREEN_HEIGHT / 2.0f);
    return {u, v, colour, ndcX * w, ndcY * w, w};
}

// Transform mode, perspective, bilinear, modulate, blended and depth-tested:
// each 64 x 64 square of the screen two triangles, its corners at different
// distances, the texture's 64 x 64 texels across each square.
void BM_EngineTexturedTriangles(benchmark::State &state) {
    makeTexture();
    ColouredVertex *v = uncached(squareVertices);
    int n = 0;
    for (int sy = 0; sy < SPRITES_DOWN; ++sy)
        for (int sx = 0; sx < SPRITES_ACROSS; ++sx) {
            const float x0 = static_cast<float>(sx * SPRITE), y0 = static_cast<float>(sy * SPRITE);
            const float x1 = x0 + SPRITE, y1 = y0 + SPRITE;
            const ColouredVertex corners[4] = {atPixel(x0, y0, 0, 0, CORNER_COLOURS[0]),
                                               atPixel(x1, y0, 1, 0, CORNER_COLOURS[1]),
                                               atPixel(x0, y1, 0, 1, CORNER_COLOURS[2]),
                                               atPixel(x1, y1, 1, 1, CORNER_COLOURS[3])};
            for (int corner : {0, 1, 2, 1, 3, 2}) v[n++] = corners[corner];
        }
    const uint32_t *list = buildTransformList([&] {
        float identity[16], projection[16] = {};
        geMatrixIdentity(identity);
        // clip = (x, y, 1, z): screen depth from 1 / w.
        projection[0] = projection[5] = projection[11] = projection[14] = 1;
        geLoadWorldMatrix(identity);
        geLoadViewMatrix(identity);
        geLoadProjectionMatrix(projection);
        geSetTexture(0, SPRITE, SPRITE, SPRITE, texture);
        geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
        geSetTextureFunction(GE_TEXTURE_MODULATE, GE_TEXTURE_RGBA);
        geSetTextureFilter(GE_FILTER_LINEAR, GE_FILTER_LINEAR);
        geSetTextureScale(1, 1);
        geSetTextureOffset(0, 0);
        geSetTextureWrap(GE_TEXTURE_REPEAT, GE_TEXTURE_REPEAT);
        geEnableState(GE_STATE_TEXTURE_2D);
        geSetShading(GE_SHADING_SMOOTH);
        geSetBlend(GE_BLEND_ADD, GE_BLEND_SOURCE_ALPHA, GE_BLEND_ONE_MINUS_SOURCE_ALPHA, 0, 0);
        geEnableState(GE_STATE_BLEND);
        geSetDepthTest(GE_TEST_GREATER_OR_EQUAL);
        geEnableState(GE_STATE_DEPTH_TEST);
        geDrawVertices(GE_PRIMITIVE_TRIANGLES, COLOURED_VERTEX_TYPE, n, nullptr, squareVertices);
    });
    runCounted(state, list);
    state.SetItemsProcessed(state.iterations() * SPRITES_ACROSS * SPRITES_DOWN * SPRITE * SPRITE);
}
BENCHMARK(BM_EngineTexturedTriangles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- lit vertices ----

// Textured, lit vertices: float texture coordinates, normal and position.
struct LitVertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};
constexpr int LIT_VERTEX_TYPE = GE_VERTEX_TEXCOORD_32BITF | GE_VERTEX_NORMAL_32BITF | GE_VERTEX_POSITION_32BITF;
constexpr int LIT_TRIANGLES = 4000;
alignas(16) LitVertex litVertices[LIT_TRIANGLES * 3];

// The four lights: a directional one, two points and a spot, each with
// ambient, diffuse and specular colours.
struct Light {
    int type;
    float position[3], direction[3];
    float attenuation[3];
    float spotExponent, spotCutoff;
    uint32_t ambient, diffuse, specular;
};
constexpr Light LIGHTS[GE_LIGHT_COUNT] = {
    {GE_LIGHT_DIRECTIONAL, {0.4f, 0.8f, 0.45f}, {0, 0, 0}, {1, 0, 0}, 0, 0, 0x101010, 0x907060, 0x404040},
    {GE_LIGHT_POINT, {-2, 1, 1}, {0, 0, 0}, {1, 0.2f, 0.05f}, 0, 0, 0x000000, 0x3060A0, 0x202020},
    {GE_LIGHT_POINT, {2, -1, 2}, {0, 0, 0}, {0.8f, 0.1f, 0.1f}, 0, 0, 0x080808, 0x20A040, 0x303030},
    {GE_LIGHT_SPOT, {0, 3, 2}, {0, -0.8f, -0.6f}, {1, 0, 0.02f}, 4, 0.5f, 0x000000, 0xA0A0A0, 0x606060},
};
constexpr uint32_t MATERIAL_AMBIENT = 0xFF383838, MATERIAL_DIFFUSE = 0xFFFFFF, MATERIAL_SPECULAR = 0xFFFFFF;
constexpr float SPECULAR_POWER = 12;

// Tiny triangles (about a pixel each) on a sphere of radius 1 in front of
// the camera, so that the work is the vertices'.
void makeLitVertices(LitVertex *v) {
    for (int t = 0; t < LIT_TRIANGLES; ++t) {
        const float a = 0.0157f * static_cast<float>(t), b = 0.37f * static_cast<float>(t);
        const float nx = std::cos(a) * std::sin(b), ny = std::sin(a), nz = std::cos(a) * std::cos(b);
        for (int k = 0; k < 3; ++k) {
            const float d = 0.004f * static_cast<float>(k);
            v[t * 3 + k] = {static_cast<float>(k & 1), static_cast<float>(k >> 1), nx, ny, nz, nx + d, ny + (k == 2 ? d : 0), nz};
        }
    }
}

void sceneMatrices(float *world, float *view, float *projection) {
    geMatrixRotationY(world, 0.3f);
    geMatrixTranslation(view, 0, 0, -4);
    geMatrixPerspective(projection, 1.0f, static_cast<float>(SCREEN_WIDTH) / SCREEN_HEIGHT, 0.5f, 40);
}

void BM_EngineLitVertices(benchmark::State &state) {
    makeTexture();
    makeLitVertices(uncached(litVertices));
    const uint32_t *list = buildTransformList([&] {
        float world[16], view[16], projection[16];
        sceneMatrices(world, view, projection);
        geLoadWorldMatrix(world);
        geLoadViewMatrix(view);
        geLoadProjectionMatrix(projection);
        geSetAmbientColor(MATERIAL_AMBIENT);
        geSetMaterialColor(MATERIAL_AMBIENT);
        geSetMaterialDiffuse(MATERIAL_DIFFUSE);
        geSetMaterialSpecular(MATERIAL_SPECULAR);
        geSetSpecularPower(SPECULAR_POWER);
        for (int i = 0; i < GE_LIGHT_COUNT; ++i) {
            const Light &l = LIGHTS[i];
            geSetLightType(i, l.type, GE_LIGHT_DIFFUSE_AND_SPECULAR);
            geSetLightPosition(i, l.position[0], l.position[1], l.position[2]);
            geSetLightDirection(i, l.direction[0], l.direction[1], l.direction[2]);
            geSetLightAttenuation(i, l.attenuation[0], l.attenuation[1], l.attenuation[2]);
            geSetLightSpot(i, l.spotExponent, l.spotCutoff);
            geSetLightColors(i, l.ambient, l.diffuse, l.specular);
            geEnableState(GE_STATE_LIGHT0 + i);
        }
        geEnableState(GE_STATE_LIGHTING);
        geSetTexture(0, SPRITE, SPRITE, SPRITE, texture);
        geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
        geSetTextureFunction(GE_TEXTURE_MODULATE, GE_TEXTURE_RGBA);
        geSetTextureFilter(GE_FILTER_NEAREST, GE_FILTER_NEAREST);
        geSetTextureScale(1, 1);
        geSetTextureOffset(0, 0);
        geEnableState(GE_STATE_TEXTURE_2D);
        geSetShading(GE_SHADING_SMOOTH);
        geDrawVertices(GE_PRIMITIVE_TRIANGLES, LIT_VERTEX_TYPE, LIT_TRIANGLES * 3, nullptr, litVertices);
    });
    runCounted(state, list);
    state.SetItemsProcessed(state.iterations() * LIT_TRIANGLES * 3);
}
BENCHMARK(BM_EngineLitVertices)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same vertices' float arithmetic in a straight loop: world position
// and normal, the combined matrix and the viewport, four lights (direction,
// attenuation, spot, diffuse and specular with the power), the colour sums
// clamped, the texture coordinates scaled.
struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalised(Vec3 a) {
    const float length = std::sqrt(dot(a, a));
    return length > 0 ? Vec3{a.x / length, a.y / length, a.z / length} : a;
}
Vec3 byMatrix(Vec3 p, const float *m, float w) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + w * m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + w * m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + w * m[14]};
}
float channelOf(uint32_t colour, int i) { return static_cast<float>((colour >> (8 * i)) & 0xFF); }

struct PlainOutput {
    float x, y, z, u, v;
    uint32_t colour;
};
alignas(16) PlainOutput plainOutput[LIT_TRIANGLES * 3];

void BM_PlainLitVertices(benchmark::State &state) {
    static LitVertex vertices[LIT_TRIANGLES * 3];
    makeLitVertices(vertices);
    float world[16], view[16], projection[16], worldView[16], combined[16];
    sceneMatrices(world, view, projection);
    geMatrixMultiply(worldView, world, view);
    geMatrixMultiply(combined, worldView, projection);
    for (auto _ : state) {
        for (int i = 0; i < LIT_TRIANGLES * 3; ++i) {
            const LitVertex &in = vertices[i];
            const Vec3 p{in.x, in.y, in.z};
            const Vec3 position = byMatrix(p, world, 1), normal = normalised(byMatrix({in.nx, in.ny, in.nz}, world, 0));
            const float m[4] = {p.x * combined[0] + p.y * combined[4] + p.z * combined[8] + combined[12],
                                p.x * combined[1] + p.y * combined[5] + p.z * combined[9] + combined[13],
                                p.x * combined[2] + p.y * combined[6] + p.z * combined[10] + combined[14],
                                p.x * combined[3] + p.y * combined[7] + p.z * combined[11] + combined[15]};
            float sum[3];
            for (int c = 0; c < 3; ++c) sum[c] = channelOf(MATERIAL_AMBIENT, c) * channelOf(MATERIAL_AMBIENT, c) / 255;
            for (const Light &l : LIGHTS) {
                Vec3 toLight{l.position[0], l.position[1], l.position[2]};
                float factor = 1;
                if (l.type != GE_LIGHT_DIRECTIONAL) {
                    toLight = toLight - position;
                    const float d = std::sqrt(dot(toLight, toLight));
                    factor = 1 / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
                }
                toLight = normalised(toLight);
                if (l.type == GE_LIGHT_SPOT) {
                    const float spot = -dot(toLight, normalised({l.direction[0], l.direction[1], l.direction[2]}));
                    factor *= spot > l.spotCutoff ? std::pow(spot, l.spotExponent) : 0;
                }
                const float diffuse = std::max(0.0f, dot(normal, toLight));
                const Vec3 half = normalised(toLight + Vec3{0, 0, 1});
                const float specular = diffuse > 0 ? std::pow(std::max(0.0f, dot(normal, half)), SPECULAR_POWER) : 0;
                for (int c = 0; c < 3; ++c)
                    sum[c] += factor * (channelOf(l.ambient, c) * channelOf(MATERIAL_AMBIENT, c) / 255 +
                                        diffuse * channelOf(l.diffuse, c) * channelOf(MATERIAL_DIFFUSE, c) / 255 +
                                        specular * channelOf(l.specular, c) * channelOf(MATERIAL_SPECULAR, c) / 255);
            }
            uint32_t colour = 0xFF000000u;
            for (int c = 0; c < 3; ++c) colour |= static_cast<uint32_t>(std::min(sum[c], 255.0f)) << (8 * c);
            plainOutput[i] = {m[0] / m[3] * (SCREEN_WIDTH / 2) + 2048, m[1] / m[3] * -(SCREEN_HEIGHT / 2) + 2048,
                              m[2] / m[3] * 32767 + 32767, in.u, in.v, colour};
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * LIT_TRIANGLES * 3);
}
BENCHMARK(BM_PlainLitVertices)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
