// The pixel pipeline's fast routines against the general arithmetic: the
// sprite row kernels, in every form this processor runs, exhaustively over
// their 8-bit domains (every source channel, destination channel and alpha
// for source-alpha-over; every alpha and reference for the alpha test;
// every buffer depth for the depth test) and over blocks of rows; and whole
// spans and sprites of the sprite, shaded and clear routines, and of the
// span kernels on random draws of every state they cover, against the
// general routine on the same state and the same memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fragment.h"
#include "engine/pixel_pipeline.h"
#include "engine/texture_sampler.h"
#include "../engine/list_builder.h"
#include "pipeline_fixture.h"

namespace {

using namespace mirl::emu::engine;
using mirl::enginetest::vram;

// Deterministic pseudo-random words.
struct Random {
    uint32_t state = 0x2545F491;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    }
};

constexpr TestFunction ALL_FUNCTIONS[] = {TestFunction::Never,     TestFunction::Always,    TestFunction::Equal,
                                          TestFunction::NotEqual,  TestFunction::Less,      TestFunction::LessEqual,
                                          TestFunction::Greater,   TestFunction::GreaterEqual};

struct NamedKernel {
    const char *name;
    fastpath::SpriteKernel kernel;
    // One row through the kernel.
    uint32_t operator()(const fastpath::SpriteRow &row, const uint32_t *texels, uint32_t *destination,
                        uint16_t *depth, int count) const {
        const uint32_t *const rows[1] = {texels};
        return kernel(row, fastpath::SpriteBlock{rows, destination, depth, 0, 0, count, 1});
    }
};
// The kernel the build uses, the plain one, and every vector form this
// processor runs.
std::vector<NamedKernel> kernels() {
    std::vector<NamedKernel> all = {{"chosen", fastpath::spriteBlock}, {"plain", fastpath::spriteBlockScalar}};
#if defined(__SSE2__)
    all.push_back({"sse2", fastpath::spriteBlockSse2});
    if (__builtin_cpu_supports("avx2")) all.push_back({"avx2", fastpath::spriteBlockAvx2});
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        all.push_back({"avx512", fastpath::spriteBlockAvx512});
#endif
    return all;
}
const std::vector<NamedKernel> KERNELS = kernels();

TEST(EngineFastPaths, SourceAlphaOverEqualsTheGeneralBlendForEveryChannelAndAlpha) {
    // Every (source, destination, alpha): the source in all three channels,
    // the destinations split between red (0-85), green (86-171) and blue
    // (172-255), 86 pixels per row (a vector body and a plain tail).
    constexpr uint32_t ROW = 86;
    fastpath::SpriteRow row;
    row.blend = true;
    std::vector<uint32_t> texels(ROW), destination(ROW), before(ROW);
    for (const NamedKernel &k : KERNELS) {
        SCOPED_TRACE(k.name);
        int wrong = 0;
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t s = 0; s < 256; ++s) {
                for (uint32_t d = 0; d < ROW; ++d) {
                    texels[d] = rgba(s, s, s, a);
                    before[d] = destination[d] = rgba(d, d + ROW, std::min(d + 2 * ROW, 255u), d ^ 0x5A);
                }
                EXPECT_EQ(k(row, texels.data(), destination.data(), nullptr, ROW), ROW);
                for (uint32_t d = 0; d < ROW; ++d) {
                    uint32_t expected = blend::apply(BlendEquation::Add, BlendFactor::SourceAlpha,
                                                     BlendFactor::OneMinusSourceAlpha, 0, 0, texels[d], before[d]);
                    if (destination[d] != expected && wrong++ < 5)
                        ADD_FAILURE() << std::hex << "source " << texels[d] << " over " << before[d] << " gives "
                                      << destination[d] << ", expected " << expected;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(EngineFastPaths, CopyReplacesTheColourAndKeepsTheStencil) {
    fastpath::SpriteRow row;
    Random random;
    std::vector<uint32_t> texels(1000), destination(1000), before(1000);
    for (const NamedKernel &k : KERNELS) {
        for (size_t i = 0; i < texels.size(); ++i) {
            texels[i] = random.next();
            before[i] = destination[i] = random.next();
        }
        EXPECT_EQ(k(row, texels.data(), destination.data(), nullptr, 1000), 1000u);
        for (size_t i = 0; i < texels.size(); ++i)
            ASSERT_EQ(destination[i], (texels[i] & 0xFFFFFF) | (before[i] & 0xFF000000u)) << k.name << " pixel " << i;
    }
}

TEST(EngineFastPaths, AlphaTestPassesExactlyAsTheComparisonForEveryAlphaAndReference) {
    std::vector<uint32_t> texels(256), destination(256);
    for (uint32_t a = 0; a < 256; ++a) texels[a] = rgba(1, 2, 3, a);
    for (const NamedKernel &k : KERNELS)
        for (TestFunction function : ALL_FUNCTIONS)
            for (uint32_t mask : {0xFFu, 0xF0u, 0x0Fu})
                for (uint32_t reference = 0; reference < 256; ++reference) {
                    fastpath::SpriteRow row;
                    row.alphaTest = true;
                    row.alphaCompare = fastpath::CompareSet::of(function);
                    row.alphaMask = mask;
                    row.alphaReference = reference & mask;
                    std::fill(destination.begin(), destination.end(), 0xEEEEEEEEu);
                    uint32_t expectedCount = 0;
                    const uint32_t passed = k(row, texels.data(), destination.data(), nullptr, 256);
                    for (uint32_t a = 0; a < 256; ++a) {
                        bool expected = compare(function, a & mask, reference & mask);
                        expectedCount += expected;
                        ASSERT_EQ(destination[a] != 0xEEEEEEEEu, expected)
                            << k.name << " function " << static_cast<int>(function) << " mask " << mask << " reference " << reference
                            << " alpha " << a;
                    }
                    ASSERT_EQ(passed, expectedCount);
                }
}

TEST(EngineFastPaths, DepthTestAndWriteFollowTheComparisonForEveryBufferDepth) {
    constexpr int COUNT = 65536;
    std::vector<uint32_t> texels(COUNT, 0xFF102030u), destination(COUNT);
    std::vector<uint16_t> depth(COUNT);
    for (const NamedKernel &k : KERNELS)
        for (TestFunction function : ALL_FUNCTIONS)
            for (uint32_t z : {0u, 1u, 0x7FFFu, 0x8000u, 0x1234u, 0xFFFFu})
                for (bool write : {false, true}) {
                    fastpath::SpriteRow row;
                    row.depthTest = true;
                    row.depthWrite = write;
                    row.depthCompare = fastpath::CompareSet::of(function);
                    row.z = z;
                    for (int i = 0; i < COUNT; ++i) depth[i] = static_cast<uint16_t>(i);
                    std::fill(destination.begin(), destination.end(), 0u);
                    k(row, texels.data(), destination.data(), depth.data(), COUNT);
                    int wrong = 0;
                    for (uint32_t i = 0; i < COUNT; ++i) {
                        bool pass = compare(function, z, i);
                        uint32_t expectedDepth = pass && write ? z : i;
                        if ((destination[i] != 0) != pass || depth[i] != expectedDepth) ++wrong;
                    }
                    ASSERT_EQ(wrong, 0) << k.name << " function " << static_cast<int>(function) << " z " << z << " write " << write;
                }
}

// Whole spans: the routine the pipeline chooses against the general one,
// on the same state, the same texture and the same starting memory.
constexpr uint32_t FRAME = 0x100000, DEPTH = 0x180000;
constexpr int WIDTH = 64;
alignas(16) uint32_t texture[64 * 16];

void fillMemory(Random &random, int rows) {
    for (int i = 0; i < WIDTH * rows; ++i) {
        vram<uint32_t>(FRAME)[i] = random.next();
        vram<uint16_t>(DEPTH)[i] = static_cast<uint16_t>(random.next());
    }
}
std::vector<uint32_t> snapshot(int rows) {
    std::vector<uint32_t> out;
    for (int i = 0; i < WIDTH * rows; ++i) out.push_back(vram<uint32_t>(FRAME)[i]);
    for (int i = 0; i < WIDTH * rows; ++i) out.push_back(vram<uint16_t>(DEPTH)[i]);
    return out;
}

constexpr int ROWS = 12;  // rows of memory the routines may draw

// Runs `draw` on the pipeline of `state` (chosen or general) from the same
// memory; returns the memory afterwards, then the pixel count.
template <class Draw>
std::vector<uint32_t> runPipeline(const FragmentState &state, bool general, uint32_t seed, std::string &routine,
                                  Draw draw) {
    Random random{seed};
    fillMemory(random, ROWS);
    PixelPipeline pipeline = PixelPipeline::make(state, general);
    draw(pipeline);
    routine = pipeline.routineName();
    std::vector<uint32_t> memory = snapshot(ROWS);
    memory.push_back(static_cast<uint32_t>(pipeline.pixels()));
    return memory;
}

// The routine chosen for `state` is `expected` and `draw` leaves the same
// memory and pixel count with it as with the general routine.
template <class Draw>
void expectSameAsGeneral(const FragmentState &state, uint32_t seed, const char *expected, Draw draw) {
    std::string routine, general;
    std::vector<uint32_t> fastMemory = runPipeline(state, false, seed, routine, draw);
    std::vector<uint32_t> generalMemory = runPipeline(state, true, seed, general, draw);
    EXPECT_EQ(routine, expected);
    EXPECT_EQ(fastMemory, generalMemory);
}

void expectSameAsGeneral(const FragmentState &state, const std::vector<SpanInput> &spans, uint32_t seed,
                         const char *expected) {
    expectSameAsGeneral(state, seed, expected, [&](PixelPipeline &pipeline) {
        for (const SpanInput &span : spans) pipeline.span(span);
    });
}

FragmentState target(int format) {
    FragmentState s;
    s.format = format;
    s.colour = {FRAME, WIDTH, static_cast<uint32_t>(bytesPerPixel(format))};
    s.depth = {DEPTH, WIDTH, 2};
    return s;
}

// `texture` filled with random texels, half of them transparent, and a
// sampler over it (32 x 16).
bool randomTexture(Random &random, TextureSampler &sampler) {
    for (uint32_t &t : texture) t = random.next() & (random.next() & 1 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    return mirl::enginetest::directTexture(texture, 5, 4, sampler);
}

// The library's sprite state with random tests and blending.
FragmentState randomSpriteState(Random &random, const TextureSampler &sampler) {
    FragmentState s = target(FORMAT_8888);
    s.sampler = &sampler;
    s.function = TextureFunction::Replace;
    s.functionAlpha = true;
    s.blending = random.next() & 1;
    s.equation = BlendEquation::Add;
    s.sourceFactor = BlendFactor::SourceAlpha;
    s.destinationFactor = BlendFactor::OneMinusSourceAlpha;
    s.alphaTest = random.next() & 1;
    s.alphaFunction = ALL_FUNCTIONS[random.next() & 7];
    s.alphaMask = random.next() & 0xFF;
    s.alphaReference = random.next() & s.alphaMask;
    s.depthTest = random.next() & 1;
    s.depthFunction = ALL_FUNCTIONS[random.next() & 7];
    s.depthWrite = s.depthTest && (random.next() & 1);
    return s;
}

TEST(EngineFastPaths, SpriteSpansEqualTheGeneralRoutine) {
    Random random;
    TextureSampler sampler;
    ASSERT_TRUE(randomTexture(random, sampler));

    for (int trial = 0; trial < 400; ++trial) {
        const FragmentState s = randomSpriteState(random, sampler);
        std::vector<SpanInput> spans;
        for (int y = 0; y < 4; ++y) {
            SpanInput in;
            in.y = y;
            in.x0 = static_cast<int>(random.next() % 20);
            in.x1 = in.x0 + static_cast<int>(random.next() % 24);
            in.z.start = static_cast<float>(random.next() & 0xFFFF);
            in.u.start = static_cast<float>(random.next() % 12) - 1.5f;  // a few spans run off the texture: general
            in.v.start = static_cast<float>(random.next() % 20) + 0.5f;
            in.u.step = random.next() % 4 ? 1.0f : 0.5f;
            spans.push_back(in);
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expectSameAsGeneral(s, spans, random.next(), s.blending ? "sprite source-alpha-over" : "sprite copy");
        if (HasFailure()) return;
    }
}

TEST(EngineFastPaths, WholeSpritesEqualTheGeneralRoutineRowByRow) {
    // Whole sprites: 1:1 ones go to the row kernels in blocks; scaled and
    // turned ones, ones reaching past the buffer's width, and rows whose
    // texels start above the texture fall back. Each leaves what the general
    // routine leaves row by row.
    Random random;
    TextureSampler sampler;
    ASSERT_TRUE(randomTexture(random, sampler));
    for (int trial = 0; trial < 400; ++trial) {
        const FragmentState s = randomSpriteState(random, sampler);
        SpanInput first;
        first.x0 = static_cast<int>(random.next() % 20);
        first.x1 = first.x0 + 1 + static_cast<int>(random.next() % 50);  // a few reach past the 64-pixel rows
        first.z.start = static_cast<float>(random.next() & 0xFFFF);
        first.u = {static_cast<float>(random.next() % 12) + (random.next() % 8 ? 0.5f : -1.5f),
                   random.next() % 4 ? 1.0f : 0.5f};
        const int top = static_cast<int>(random.next() % 4);
        const int height = static_cast<int>(random.next() % (ROWS - top + 1));
        const float vTop = static_cast<float>(static_cast<int>(random.next() % 16) - 3);  // some start above
        const float vStep = random.next() % 4 ? 1.0f : 2.0f;
        const SpriteRows rows{top, top + height,
                              Ramp(top * SUBPIXELS, (top + height + 1) * SUBPIXELS, vTop, vTop + vStep * (height + 1)),
                              random.next() % 8 == 0};
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expectSameAsGeneral(s, random.next(), s.blending ? "sprite source-alpha-over" : "sprite copy",
                            [&](PixelPipeline &pipeline) { pipeline.sprite(first, rows); });
        if (HasFailure()) return;
    }
}

TEST(EngineFastPaths, ABlockOfRowsEqualsItsRowsOneByOne) {
    // Seven rows of 37 pixels (a vector body and a tail) with their own
    // texel rows, 50 pixels apart, in every form against the plain row.
    constexpr int COUNT = 37, BLOCK_ROWS = 7, PITCH = 50;
    Random random;
    std::vector<uint32_t> texels(BLOCK_ROWS * 40);
    for (uint32_t &t : texels) t = random.next() & (random.next() & 1 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    const uint32_t *texelRows[BLOCK_ROWS];
    for (int r = 0; r < BLOCK_ROWS; ++r) texelRows[r] = texels.data() + ((r * 3) % BLOCK_ROWS) * 40;
    for (const NamedKernel &k : KERNELS)
        for (int trial = 0; trial < 50; ++trial) {
            fastpath::SpriteRow row;
            row.blend = random.next() & 1;
            row.alphaTest = random.next() & 1;
            row.alphaCompare = fastpath::CompareSet::of(ALL_FUNCTIONS[random.next() & 7]);
            row.alphaReference = random.next() & 0xFF;
            row.depthTest = random.next() & 1;
            row.depthWrite = random.next() & 1;
            row.depthCompare = fastpath::CompareSet::of(ALL_FUNCTIONS[random.next() & 7]);
            row.z = random.next() & 0xFFFF;
            std::vector<uint32_t> destination(BLOCK_ROWS * PITCH), expected;
            std::vector<uint16_t> depth(BLOCK_ROWS * PITCH), expectedDepth;
            for (uint32_t &d : destination) d = random.next();
            for (uint16_t &z : depth) z = static_cast<uint16_t>(random.next() % 3 ? row.z : random.next());
            expected = destination;
            expectedDepth = depth;
            uint32_t expectedPasses = 0;
            uint16_t *expectedDepthRow = row.depthTest ? expectedDepth.data() : nullptr;
            for (int r = 0; r < BLOCK_ROWS; ++r)
                expectedPasses += fastpath::spriteRowScalar(row, texelRows[r], expected.data() + r * PITCH,
                                                            expectedDepthRow ? expectedDepthRow + r * PITCH : nullptr,
                                                            COUNT);
            const fastpath::SpriteBlock block{texelRows, destination.data(), row.depthTest ? depth.data() : nullptr,
                                              PITCH, PITCH, COUNT, BLOCK_ROWS};
            ASSERT_EQ(k.kernel(row, block), expectedPasses) << k.name << " trial " << trial;
            ASSERT_EQ(destination, expected) << k.name << " trial " << trial;
            ASSERT_EQ(depth, expectedDepth) << k.name << " trial " << trial;
        }
}

TEST(EngineFastPaths, ShadedSpansEqualTheGeneralRoutine) {
    Random random;
    auto ramp = [&](float low, float high) {
        const float start = low + static_cast<float>(random.next() % 1000) * (high - low) / 1000;
        return Attribute{start, static_cast<float>(static_cast<int>(random.next() % 200) - 100) / 10};
    };
    for (int format = 0; format < 4; ++format)
        for (int trial = 0; trial < 50; ++trial) {
            FragmentState s = target(format);
            std::vector<SpanInput> spans;
            for (int y = 0; y < 4; ++y) {
                SpanInput in;
                in.y = y;
                in.x0 = static_cast<int>(random.next() % 9);
                in.x1 = in.x0 + static_cast<int>(random.next() % 50);
                in.gouraud = trial % 4 != 0;
                in.colour = random.next();
                in.red = ramp(-20, 275);  // runs past both ends of 0..255
                in.green = ramp(-20, 275);
                in.blue = ramp(-20, 275);
                in.alpha = ramp(0, 255);
                in.secondary = trial % 3 == 0 ? random.next() : 0;
                spans.push_back(in);
            }
            SCOPED_TRACE(testing::Message() << "format " << format << " trial " << trial);
            expectSameAsGeneral(s, spans, random.next(), "shaded");
            if (HasFailure()) return;
        }
}

TEST(EngineFastPaths, ClearFillsEqualTheGeneralClear) {
    Random random;
    for (int format = 0; format < 4; ++format)
        for (uint32_t flags = 0; flags < 8; ++flags)
            for (int trial = 0; trial < 8; ++trial) {
                FragmentState s = target(format);
                s.clear = true;
                s.clearColour = flags & 1;
                s.clearStencil = flags & 2;
                s.clearDepth = flags & 4;
                s.keepBits = trial < 4 ? 0 : random.next() & pixelBits(format);
                std::vector<SpanInput> spans;
                for (int y = 0; y < 4; ++y) {
                    SpanInput in;
                    in.y = y;
                    in.x0 = static_cast<int>(random.next() % 9);  // odd and even starts
                    in.x1 = in.x0 + static_cast<int>(random.next() % 50);
                    in.colour = random.next();
                    in.z.start = static_cast<float>(random.next() & 0xFFFF);
                    spans.push_back(in);
                }
                SCOPED_TRACE(testing::Message() << "format " << format << " flags " << flags << " trial " << trial);
                expectSameAsGeneral(s, spans, random.next(), "clear fill");
                if (HasFailure()) return;
            }
}

TEST(EngineFastPaths, WholeClearSpritesEqualTheGeneralClearRowByRow) {
    Random random;
    for (int format = 0; format < 4; ++format)
        for (uint32_t flags = 0; flags < 8; ++flags) {
            FragmentState s = target(format);
            s.clear = true;
            s.clearColour = flags & 1;
            s.clearStencil = flags & 2;
            s.clearDepth = flags & 4;
            s.keepBits = random.next() & 1 ? 0 : random.next() & pixelBits(format);
            SpanInput first;
            first.x0 = static_cast<int>(random.next() % 9);
            first.x1 = first.x0 + static_cast<int>(random.next() % 60);  // some reach past the 64-pixel rows
            first.colour = random.next();
            first.z.start = static_cast<float>(random.next() & 0xFFFF);
            const int top = static_cast<int>(random.next() % 4);
            const SpriteRows rows{top, top + static_cast<int>(random.next() % (ROWS - top + 1)),
                                  Ramp(0, SUBPIXELS, 0, 1), false};
            SCOPED_TRACE(testing::Message() << "format " << format << " flags " << flags);
            expectSameAsGeneral(s, random.next(), "clear fill", [&](PixelPipeline &pipeline) { pipeline.sprite(first, rows); });
            if (HasFailure()) return;
        }
}

// ---- span kernels ----

// A texture over `texture` in one of the four direct formats, rows or
// swizzled, nearest or bilinear, each axis wrapped or clamped: 32 or 64 x 16
// texels of random bytes (some transparent), one level.
bool randomDirectTexture(Random &random, TextureSampler &sampler) {
    for (uint32_t &t : texture) t = random.next() & (random.next() & 1 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    TextureSettings settings;
    settings.format = static_cast<TexelFormat>(random.next() % 4);
    const uint32_t widthLog2 = random.next() % 4 == 0 ? 6 : 5;
    settings.levels[0] = {mirl::enginetest::consoleAddress(texture), 1u << widthLog2, widthLog2, 4};
    settings.swizzled = random.next() & 1;
    const bool linear = random.next() & 1;
    settings.minifying = settings.magnifying = {linear, MipMode::None};
    settings.clampU = random.next() & 1;
    settings.clampV = random.next() & 1;
    // Constant mode with a bias picks one filter for the draw whatever the
    // other one is.
    if (random.next() % 4 == 0) {
        settings.levelMode = TextureLevelMode::Constant;
        settings.bias = static_cast<int32_t>(random.next() % 64) - 32;
        (settings.bias > 0 ? settings.magnifying : settings.minifying).linear = !linear;
    }
    static const PaletteMemory palette;
    return TextureSampler::prepare(settings, palette, sampler) == TextureSampler::Status::Ready &&
           sampler.singleLevel() != nullptr;
}

// Random states of every kind the span kernels cover: textured (modulate or
// replace, texel alpha or not) or not, blending off, source-alpha-over or
// source alpha added to the destination times the fixed colour,
// depth range, alpha test, fog, depth test and write.
FragmentState randomKernelState(Random &random, const TextureSampler &sampler) {
    FragmentState s = target(FORMAT_8888);
    s.transform = random.next() & 1;
    if (random.next() % 4 != 0) {
        s.sampler = &sampler;
        s.function = random.next() & 1 ? TextureFunction::Modulate : TextureFunction::Replace;
        s.functionAlpha = random.next() % 4 != 0;
    }
    s.blending = random.next() & 1;
    s.equation = BlendEquation::Add;
    s.sourceFactor = BlendFactor::SourceAlpha;
    s.destinationFactor = random.next() & 1 ? BlendFactor::OneMinusSourceAlpha : BlendFactor::Fixed;
    s.fixedA = random.next();
    s.fixedB = random.next();
    s.alphaTest = random.next() & 1;
    s.alphaFunction = ALL_FUNCTIONS[random.next() & 7];
    s.alphaMask = random.next() & 0xFF;
    s.alphaReference = random.next() & s.alphaMask;
    s.fog = s.transform && (random.next() & 1);
    s.fogColour = random.next();
    s.depthRange = s.transform && (random.next() & 1);
    s.minimumZ = random.next() % 40000;
    s.maximumZ = s.minimumZ + random.next() % 30000;
    s.depthTest = random.next() & 1;
    s.depthFunction = ALL_FUNCTIONS[random.next() & 7];
    s.depthWrite = s.depthTest && (random.next() & 1);
    return s;
}

// A span with every attribute random: colours running past 0..255, depth
// past 0..65535, texture coordinates off the texture on either side, with
// perspective (q from 0.25 to 2) or without.
SpanInput randomKernelSpan(Random &random, int y) {
    auto ramp = [&](float low, float high, float steps) {
        const float start = low + static_cast<float>(random.next() % 1000) * (high - low) / 1000;
        return Attribute{start, static_cast<float>(static_cast<int>(random.next() % 2001) - 1000) * steps / 1000};
    };
    SpanInput in;
    in.y = y;
    in.x0 = static_cast<int>(random.next() % 9);
    in.x1 = in.x0 + static_cast<int>(random.next() % 50);  // a few reach past the 64-pixel rows
    in.gouraud = random.next() & 1;
    in.colour = random.next();
    in.red = ramp(-20, 275, 10);
    in.green = ramp(-20, 275, 10);
    in.blue = ramp(-20, 275, 10);
    in.alpha = ramp(-20, 275, 10);
    in.secondary = random.next() % 3 == 0 ? random.next() : 0;
    in.z = ramp(-1000, 66535, 2000);
    in.fog = ramp(-20, 275, 10);
    in.perspective = random.next() & 1;
    in.q = in.perspective ? ramp(0.25f, 2, 0.01f) : Attribute{1, 0};
    in.u = ramp(-40, 72, 3);
    in.v = ramp(-40, 56, 3);
    const uint32_t along = random.next() % 8;
    if (along < 2) in.v.step = 0;  // along a row of texels, as scaled sprites run
    if (along == 2) in.v.step /= 64;  // nearly along one, as 3D scenes' spans often run
    return in;
}

// Each vector form of the kernels this processor runs; the kernels are
// left at their widest.
template <class Check>
void forEachKernelWidth(Check check) {
    std::vector<KernelWidth> widths = {KernelWidth::Four};
    if (widestSpanKernels() == KernelWidth::Sixteen) widths.push_back(KernelWidth::Sixteen);
    for (KernelWidth width : widths) {
        SCOPED_TRACE(testing::Message() << (width == KernelWidth::Four ? "four" : "sixteen") << " pixels a step");
        limitSpanKernels(width);
        check();
        if (testing::Test::HasFailure()) break;
    }
    limitSpanKernels(KernelWidth::Sixteen);
}

TEST(EngineFastPaths, SpanKernelsEqualTheGeneralRoutineOnRandomDraws) {
    forEachKernelWidth([] {
        Random random;
        for (int trial = 0; trial < 1500; ++trial) {
            TextureSampler sampler;
            ASSERT_TRUE(randomDirectTexture(random, sampler));
            const FragmentState s = randomKernelState(random, sampler);
            std::vector<SpanInput> spans;
            for (int y = 0; y < 4; ++y) spans.push_back(randomKernelSpan(random, y));
            SCOPED_TRACE(testing::Message() << "trial " << trial);
            // The library's sprites and plain shaded fills keep their own routines.
            std::string routine;
            runPipeline(s, false, 1, routine, [](PixelPipeline &) {});
            if (routine.rfind("sprite", 0) == 0 || routine == "shaded") continue;
            expectSameAsGeneral(s, spans, random.next(), s.sampler ? "textured kernel" : "untextured kernel");
            if (testing::Test::HasFailure()) return;
        }
    });
}

TEST(EngineFastPaths, WholeSpritesThroughTheKernelsEqualTheGeneralRoutineRowByRow) {
    // Scaled, tinted and tested sprites: their rows in blocks through the
    // kernels, or one by one where they reach past the buffers or are
    // turned (u running down the rows).
    forEachKernelWidth([] {
        Random random;
        for (int trial = 0; trial < 600; ++trial) {
            TextureSampler sampler;
            ASSERT_TRUE(randomDirectTexture(random, sampler));
            const FragmentState s = randomKernelState(random, sampler);
            std::string routine;
            runPipeline(s, false, 1, routine, [](PixelPipeline &) {});
            if (routine.rfind("sprite", 0) == 0 || routine == "shaded") continue;
            const SpanInput first = randomKernelSpan(random, 0);
            const int top = static_cast<int>(random.next() % 4);
            const int height = static_cast<int>(random.next() % (ROWS - top + 1));
            const float vTop = static_cast<float>(static_cast<int>(random.next() % 40) - 12);
            const float vStep = static_cast<float>(random.next() % 8) * 0.25f - 0.5f;
            const SpriteRows rows{top, top + height,
                                  Ramp(top * SUBPIXELS, (top + height + 1) * SUBPIXELS, vTop, vTop + vStep * (height + 1)),
                                  random.next() % 8 == 0};
            SCOPED_TRACE(testing::Message() << "trial " << trial);
            expectSameAsGeneral(s, random.next(), s.sampler ? "textured kernel" : "untextured kernel",
                                [&](PixelPipeline &pipeline) { pipeline.sprite(first, rows); });
            if (testing::Test::HasFailure()) return;
        }
    });
}

TEST(EngineFastPaths, DrawsTheKernelsDoNotCoverTakeTheGeneralRoutine) {
    // One step outside the kernels' states each.
    Random random;
    TextureSampler sampler;
    ASSERT_TRUE(randomTexture(random, sampler));
    const std::vector<std::pair<const char *, void (*)(FragmentState &)>> outside = {
        {"5-6-5 buffer", [](FragmentState &s) { s.format = FORMAT_5650; }},
        {"colour test", [](FragmentState &s) { s.colourTest = true; }},
        {"stencil test", [](FragmentState &s) { s.stencilTest = true; }},
        {"dither", [](FragmentState &s) { s.dither = true; }},
        {"logic operation", [](FragmentState &s) { s.logic = true; }},
        {"write mask", [](FragmentState &s) { s.keepBits = 1; }},
        {"destination alpha", [](FragmentState &s) { s.destinationFactor = BlendFactor::DestinationAlpha; }},
        {"fixed source", [](FragmentState &s) { s.sourceFactor = BlendFactor::Fixed; }},
        {"subtract", [](FragmentState &s) { s.equation = BlendEquation::Subtract; }},
        {"doubling", [](FragmentState &s) { s.doubling = true; }},
        {"decal", [](FragmentState &s) { s.function = TextureFunction::Decal; }},
    };
    for (const auto &[what, change] : outside) {
        FragmentState s = target(FORMAT_8888);
        s.sampler = &sampler;
        s.function = TextureFunction::Modulate;
        s.blending = true;
        s.equation = BlendEquation::Add;
        s.sourceFactor = BlendFactor::SourceAlpha;
        s.destinationFactor = BlendFactor::OneMinusSourceAlpha;
        change(s);
        std::vector<SpanInput> spans;
        for (int y = 0; y < 4; ++y) spans.push_back(randomKernelSpan(random, y));
        SCOPED_TRACE(what);
        expectSameAsGeneral(s, spans, random.next(), "general");
    }
}

}  // namespace
