// Texture sampling on small fixtures in video memory, without lists: texel
// formats, palettes, the swizzled layout, compressed blocks, filtering,
// wrapping, levels and the bytes a draw may read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/texture_sampler.h"
#include "../engine/list_builder.h"

namespace {

using namespace mirl::emu::engine;
using mirl::enginetest::vram;

// Offsets into video memory, as vram() takes them; the sampler is given the same places as console
// addresses, VIDEO plus the offset.
constexpr uint32_t TEXTURE_OFFSET = 0x140000;  // fixtures live here in video memory
constexpr uint32_t PALETTE_OFFSET = 0x1F0000;
constexpr uint32_t VIDEO = 0x04000000;
// One past the last byte of video memory, 2 MiB after its start; the byte-count test places levels
// so that they end exactly here.
constexpr uint32_t VIDEO_END = VIDEO + 0x200000;
// A texel centre is therefore at 16 x + 8; that is what texel() passes and what the hand-written
// coordinates below use.
constexpr int32_t TEXEL = 16;  // coordinates are in 1/16 texel

// Settings for a one-level texture at TEXTURE_OFFSET.
TextureSettings oneLevel(TexelFormat format, uint32_t widthLog2, uint32_t heightLog2, uint32_t bufferWidth) {
    // Only level 0 is filled in; every other setting keeps its default, so nearest filtering with
    // no mipmapping unless a test changes it.
    TextureSettings s;
    s.format = format;
    s.levels[0] = {VIDEO + TEXTURE_OFFSET, bufferWidth, widthLog2, heightLog2};
    return s;
}

// A refused texture is reported through EXPECT_EQ, but the sampler is still returned so that the
// test goes on and shows its later failures too.
TextureSampler prepared(const TextureSettings &s, const PaletteMemory &palette = PaletteMemory{}) {
    TextureSampler sampler;
    EXPECT_EQ(TextureSampler::prepare(s, palette, sampler), TextureSampler::Status::Ready);
    return sampler;
}

// The nearest texel (x, y) of level 0.
uint32_t texel(const TextureSampler &sampler, int x, int y) {
    return sampler.sample(x * TEXEL + TEXEL / 2, y * TEXEL + TEXEL / 2, 0);
}

template <class T>
void put(uint32_t offset, std::initializer_list<T> values) {
    T *at = vram<T>(offset);
    for (T v : values) *at++ = v;
}

TEST(TextureFormats, DirectFormatsWidenEachChannel) {
    struct Case {
        TexelFormat format;
        uint32_t raw;
        uint32_t colour;
    } cases[] = {
        {TexelFormat::Rgb565, 0x001F, 0xFF0000FF},      // red 31, opaque
        {TexelFormat::Rgb565, 0x0410, 0xFF008284},      // red 16 -> 0x84, green 32 -> 0x82
        {TexelFormat::Rgba5551, 0xFC00, 0xFFFF0000},    // blue 31 and the alpha bit
        {TexelFormat::Rgba5551, 0x7FFF, 0x00FFFFFF},    // white, transparent
        {TexelFormat::Rgba4444, 0x1234, 0x11223344},    // each nibble times 17
        {TexelFormat::Rgba8888, 0x80402010, 0x80402010},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Texel 0 is written as zero and texel 1 holds the value, so reading texel 1 also checks
        // that the sampler steps by the format's element size.
        if (c.format == TexelFormat::Rgba8888)
            put<uint32_t>(TEXTURE_OFFSET, {0, c.raw});
        else
            put<uint16_t>(TEXTURE_OFFSET, {0, static_cast<uint16_t>(c.raw)});
        // Two texels by one row, with a buffer width of 8 so that the pitch never matters.
        TextureSampler sampler = prepared(oneLevel(c.format, 1, 0, 8));
        EXPECT_EQ(texel(sampler, 1, 0), c.colour);
    }
}

TEST(TextureFormats, RowPitchIsTheBufferWidthInWhole16ByteUnits) {
    struct Case {
        uint32_t bufferWidth;  // 8888 texels
        uint32_t pitch;        // bytes between rows
    } cases[] = {{4, 16}, {8, 32}, {6, 16}, {2, 16}, {0, 16}, {12, 48}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bufferWidth);
        // Row 0 and the bytes up to the marker stay zero, so the green texel is found only if row
        // 1 begins exactly pitch bytes in.
        std::memset(vram(TEXTURE_OFFSET), 0, 128);
        put<uint32_t>(TEXTURE_OFFSET + c.pitch, {0xFF00FF00});
        TextureSampler sampler = prepared(oneLevel(TexelFormat::Rgba8888, 0, 1, c.bufferWidth));
        EXPECT_EQ(texel(sampler, 0, 1), 0xFF00FF00u);
    }
}

// Palette memory: entry i of an 8888 palette is 0xFF000000 | i * 0x010101
// before the test changes it.
class TexturePalette : public ::testing::Test {
protected:
    void SetUp() override {
        // 32 blocks of 32 bytes copy 1024 bytes, all 256 grey 8888 entries, into the palette
        // memory.
        for (uint32_t i = 0; i < 256; ++i) vram<uint32_t>(PALETTE_OFFSET)[i] = 0xFF000000 | i * 0x010101;
        ASSERT_TRUE(palette.load(VIDEO + PALETTE_OFFSET, 32));
    }
    TextureSettings indexed(TexelFormat format, PaletteLookup lookup) {
        // Four texels in a single row, with a buffer width of 32 so that each index format has
        // room for its two texels.
        TextureSettings s = oneLevel(format, 2, 0, 32);
        s.palette = lookup;
        return s;
    }
    static uint32_t grey(uint32_t i) { return 0xFF000000 | i * 0x010101; }
    PaletteMemory palette;
};

TEST_F(TexturePalette, IndexIsShiftedMaskedAndOredWithTheStart) {
    struct Case {
        TexelFormat format;
        uint32_t raw;
        PaletteLookup lookup;
        uint32_t entry;
    } cases[] = {
        {TexelFormat::Clut8, 0x35, {PixelFormat::Rgba8888, 0, 0xFF, 0}, 0x35},
        {TexelFormat::Clut8, 0x35, {PixelFormat::Rgba8888, 4, 0x0F, 2}, 0x23},  // 3 | 32
        {TexelFormat::Clut8, 0x1F, {PixelFormat::Rgba8888, 0, 0xFF, 1}, 0x1F},  // an OR, not a sum
        {TexelFormat::Clut16, 0xABCD, {PixelFormat::Rgba8888, 8, 0xFF, 0}, 0xAB},
        {TexelFormat::Clut32, 0x12345678, {PixelFormat::Rgba8888, 24, 0xFF, 0}, 0x12},
        {TexelFormat::Clut32, 0x12345678, {PixelFormat::Rgba8888, 4, 0x0F, 0}, 0x07},
        {TexelFormat::Clut8, 0x00, {PixelFormat::Rgba8888, 0, 0xFF, 31}, 0xF0},  // 496 wraps to 256 entries
    };
    // The lookup is format, shift, mask and start, and the start counts in 16 entries: start 2 is
    // 32, so 0x35 >> 4 & 0x0F = 3 gives 0x23; start 1 ORed into 0x1F leaves 0x1F where a sum would
    // give 0x2F.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // Index 0 comes first and the tested index second, matching texel 1 below.
        if (c.format == TexelFormat::Clut8) put<uint8_t>(TEXTURE_OFFSET, {0, static_cast<uint8_t>(c.raw)});
        if (c.format == TexelFormat::Clut16) put<uint16_t>(TEXTURE_OFFSET, {0, static_cast<uint16_t>(c.raw)});
        if (c.format == TexelFormat::Clut32) put<uint32_t>(TEXTURE_OFFSET, {0, c.raw});
        EXPECT_EQ(texel(prepared(indexed(c.format, c.lookup), palette), 1, 0), grey(c.entry));
    }
}

// 0x21 gives indices 1 then 2, and 0x43 gives 3 then 4.
TEST_F(TexturePalette, FourBitIndicesTakeTheLowNibbleFirst) {
    put<uint8_t>(TEXTURE_OFFSET, {0x21, 0x43});
    TextureSampler sampler = prepared(indexed(TexelFormat::Clut4, {PixelFormat::Rgba8888, 0, 0xFF, 0}), palette);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(texel(sampler, x, 0), grey(static_cast<uint32_t>(x + 1)));
}

TEST_F(TexturePalette, SixteenBitPalettesHave512EntriesInTheirOwnFormat) {
    // Entry 496 as 4-4-4-4: bytes 992-993 of the palette memory.
    vram<uint16_t>(PALETTE_OFFSET)[496] = 0x01F0;
    // The palette memory is a copy, so the write above is seen only after this load.
    ASSERT_TRUE(palette.load(VIDEO + PALETTE_OFFSET, 32));
    put<uint8_t>(TEXTURE_OFFSET, {0});
    // 0x01F0 read as 4-4-4-4 has nibbles red 0, green 0xF, blue 1, alpha 0, each times 17, giving
    // 0x0011FF00.
    EXPECT_EQ(texel(prepared(indexed(TexelFormat::Clut8, {PixelFormat::Rgba4444, 0, 0xFF, 31}), palette), 0, 0),
              0x0011FF00u);
    vram<uint16_t>(PALETTE_OFFSET)[5] = 0x001F;
    // One block is 16 of the 16-bit entries, enough to reach entry 5; 0x001F as 5-6-5 is red 31,
    // widened to 0xFF and opaque.
    ASSERT_TRUE(palette.load(VIDEO + PALETTE_OFFSET, 1));
    put<uint8_t>(TEXTURE_OFFSET, {5});
    EXPECT_EQ(texel(prepared(indexed(TexelFormat::Clut8, {PixelFormat::Rgb565, 0, 0xFF, 0}), palette), 0, 0),
              0xFF0000FFu);
}

TEST_F(TexturePalette, TheLoadedCopyIsUsedUntilTheNextLoad) {
    put<uint8_t>(TEXTURE_OFFSET, {3, 12});
    TextureSettings s = indexed(TexelFormat::Clut8, {PixelFormat::Rgba8888, 0, 0xFF, 0});
    for (uint32_t i = 0; i < 16; ++i) vram<uint32_t>(PALETTE_OFFSET)[i] = 0xFFFFFFFF;
    // The white written to video memory is not yet loaded, so entry 3 is still the grey copied in
    // SetUp.
    EXPECT_EQ(texel(prepared(s, palette), 0, 0), grey(3));
    // One block is 32 bytes: eight 8888 entries change, the rest are kept.
    ASSERT_TRUE(palette.load(VIDEO + PALETTE_OFFSET, 1));
    TextureSampler sampler = prepared(s, palette);
    EXPECT_EQ(texel(sampler, 0, 0), 0xFFFFFFFFu);
    // Entry 12 lies past the eight entries the one-block load replaced.
    EXPECT_EQ(texel(sampler, 1, 0), grey(12));
    // A load from outside console memory fails and changes nothing.
    EXPECT_FALSE(palette.load(0x00010000, 1));
    // The failed load leaves entry 3 at the white of the last good load.
    EXPECT_EQ(texel(prepared(s, palette), 0, 0), 0xFFFFFFFFu);
}

// Level 1's indices use entries 16 to 31, so index 2 reads grey(18); detail 16 passed to sample()
// selects level 1.
TEST_F(TexturePalette, EachLevelCanHaveItsOwnSixteenEntries) {
    TextureSettings s = indexed(TexelFormat::Clut4, {PixelFormat::Rgba8888, 0, 0xFF, 0});
    s.paletteEachLevel = true;
    s.maxLevel = 1;
    s.levelMode = TextureLevelMode::Constant;
    s.bias = 16;  // level 1
    s.minifying = {false, MipMode::Nearest};
    // Level 1 is two texels wide and sits 64 bytes after level 0.
    s.levels[1] = {VIDEO + TEXTURE_OFFSET + 64, 32, 1, 0};
    put<uint8_t>(TEXTURE_OFFSET + 64, {0x02});
    EXPECT_EQ(prepared(s, palette).sample(0, 0, 16), grey(2 + 16));
}

TEST(TextureLayout, SwizzledBlocksAre16BytesBy8Rows) {
    // 8 x 16 texels of 8888: rows of 32 bytes, two blocks across, two down.
    constexpr int W = 8, H = 16, PITCH = W * 4;
    // Every byte differs from its neighbours, so a block moved by whole 16-byte units would show
    // as a mismatch.
    std::vector<uint8_t> linear(PITCH * H);
    for (size_t i = 0; i < linear.size(); ++i) linear[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t *swizzled = vram(TEXTURE_OFFSET);
    int next = 0;
    // Blocks are written in order: block rows down, blocks across each block row, then the eight
    // 16-byte rows of each block.
    for (int blockRow = 0; blockRow < H / 8; ++blockRow)
        for (int block = 0; block < PITCH / 16; ++block)
            for (int row = 0; row < 8; ++row, next += 16)
                std::memcpy(swizzled + next, &linear[(blockRow * 8 + row) * PITCH + block * 16], 16);
    for (TexelFormat format : {TexelFormat::Rgba8888, TexelFormat::Rgba4444}) {
        const int bytes = format == TexelFormat::Rgba8888 ? 4 : 2;
        // The same bytes are read as 8 texels of 8888 or 16 texels of 4444 per 32-byte row, with
        // the buffer width in that format's texels.
        TextureSettings s = oneLevel(format, format == TexelFormat::Rgba8888 ? 3 : 4, 4, PITCH / bytes);
        s.swizzled = true;
        TextureSampler sampler = prepared(s);
        s.swizzled = false;
        // A linear copy of the same image is the reference, and every texel of the swizzled
        // sampler must match it.
        s.levels[0].address = VIDEO + TEXTURE_OFFSET + 0x1000;
        std::memcpy(vram(TEXTURE_OFFSET + 0x1000), linear.data(), linear.size());
        TextureSampler plain = prepared(s);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < PITCH / bytes; ++x) ASSERT_EQ(texel(sampler, x, y), texel(plain, x, y)) << x << "," << y;
    }
}

TEST(TextureLayout, CompressedBlocksDecodeAsTheEngineStoresThem) {
    // DXT1, c0 > c1: four colours. Indices row 0 = texels 0-3 codes 0, 1, 2, 3.
    // c0 = red 31 (on top), c1 = blue 31; widened by shifting only.
    uint8_t *at = vram(TEXTURE_OFFSET);
    // Bytes 0 to 3 are the 2-bit codes, low bits first, so 0xE4 gives row 0 the codes 0, 1, 2, 3;
    // bytes 4 to 7 are c0 then c1, little-endian.
    const uint8_t fourColours[8] = {0xE4, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00};
    const uint8_t threeColours[8] = {0xE4, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8};
    std::memcpy(at, fourColours, 8);
    std::memcpy(at + 8, threeColours, 8);
    TextureSampler dxt1 = prepared(oneLevel(TexelFormat::Dxt1, 3, 2, 8));  // two blocks across
    // c0 = 0xF800 is greater than c1 = 0x001F, so code 2 is (2 c0 + c1) / 3: red 2 * 248 / 3 = 165
    // = 0xA5, blue 248 / 3 = 82 = 0x52; code 3 swaps them.
    const uint32_t four[] = {0xFF0000F8, 0xFFF80000, 0xFF5200A5, 0xFFA50052};
    // With c0 = 0x001F not above c1 = 0xF800, code 2 is the mean 0x7C per channel and code 3 is
    // transparent black.
    const uint32_t three[] = {0xFFF80000, 0xFF0000F8, 0xFF7C007C, 0x00000000};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(texel(dxt1, x, 0), four[x]) << x;
        EXPECT_EQ(texel(dxt1, x + 4, 0), three[x]) << x;
    }
    // Green has six bits: 63 -> 252.
    const uint8_t green[8] = {0, 0, 0, 0, 0xE0, 0x07, 0, 0};
    std::memcpy(at, green, 8);
    // All codes are zero, so texel (3, 3) of the single 4 x 4 block is c0 = 0x07E0, green 63
    // shifted left by two.
    EXPECT_EQ(texel(prepared(oneLevel(TexelFormat::Dxt1, 2, 2, 4)), 3, 3), 0xFF00FC00u);

    // DXT3: the colour block, then 4-bit alpha rows (row 1: 0, 1, 15, 8).
    uint8_t dxt3[16] = {0, 0xE4, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0x10, 0x8F, 0, 0, 0, 0};
    std::memcpy(at, dxt3, 16);
    TextureSampler three3 = prepared(oneLevel(TexelFormat::Dxt3, 2, 2, 4));
    // Row 1's alpha bytes 0x10 and 0x8F give nibbles 0, 1, 15, 8, low nibble first, each times 17.
    const uint32_t alphas3[] = {0, 17, 255, 136};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(texel(three3, x, 1), (four[x] & 0xFFFFFF) | alphas3[x] << 24) << x;

    // DXT5: 3-bit codes at bit 12 y + 3 x of a 48-bit field, then a0 and a1.
    auto dxt5 = [&](uint8_t a0, uint8_t a1, const uint32_t (&codes)[4]) {
        uint64_t field = 0;
        for (int x = 0; x < 4; ++x) field |= uint64_t{codes[x]} << (12 * 2 + 3 * x);  // row 2
        // Both colours are 0xF800, so every texel is red and only alpha varies.
        uint8_t block[16] = {0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8};
        std::memcpy(block + 8, &field, 6);
        block[14] = a0;
        block[15] = a1;
        std::memcpy(at, block, 16);
        TextureSampler sampler = prepared(oneLevel(TexelFormat::Dxt5, 2, 2, 4));
        std::vector<uint32_t> out;
        // Only the alpha byte of each texel is kept.
        for (int x = 0; x < 4; ++x) out.push_back(texel(sampler, x, 2) >> 24);
        return out;
    };
    // a0 > a1 gives eight levels: code 2 is (6 * 255 + 0) / 7 = 218 and code 7 is 255 / 7 = 36.
    EXPECT_EQ(dxt5(255, 0, {0, 1, 2, 7}), (std::vector<uint32_t>{255, 0, 218, 36}));
    // a0 <= a1 gives six levels plus fixed ones: code 2 is (4 * 0 + 255) / 5 = 51, code 5 is 204,
    // code 6 is 0 and code 7 is 255.
    EXPECT_EQ(dxt5(0, 255, {2, 5, 6, 7}), (std::vector<uint32_t>{51, 204, 0, 255}));
}

// A 2 x 2 texture of reds 0, 160 / 32, 255 (other channels 0, opaque).
class TextureFilter2x2 : public ::testing::Test {
protected:
    // The two zeros pad row 0 to the 16-byte pitch of a buffer width of 4, so the reds 32 and 255
    // are row 1.
    void SetUp() override { put<uint32_t>(TEXTURE_OFFSET, {0xFF000000, 0xFF0000A0, 0, 0, 0xFF000020, 0xFF0000FF}); }
    TextureSampler sampler(bool clamp) {
        TextureSettings s = oneLevel(TexelFormat::Rgba8888, 1, 1, 4);
        // Level 0 is magnified here, so this linear setting is the one that applies.
        s.magnifying.linear = true;
        s.clampU = s.clampV = clamp;
        return prepared(s);
    }
};

TEST_F(TextureFilter2x2, BilinearLerpsRowsThenColumnsWith4BitWeights) {
    // The weight is the offset from the left or top texel centre in sixteenths: u = 17 is 9 past
    // the centre at 8, giving (0 * 7 + 160 * 9) >> 4 = 90.
    struct Case {
        int32_t u, v;
        uint32_t red;
    } cases[] = {
        {8, 8, 0},         // texel centre: one texel
        {24, 24, 255},
        {16, 8, 80},       // halfway across the top row: (0 + 160) / 2
        {12, 8, 40},       // a quarter: (0 * 12 + 160 * 4) >> 4
        {16, 16, 111},     // rows 80 and 143 (287 / 2 truncated), then 223 / 2 truncated
        {17, 16, 123},     // weights move in steps of 1/16 texel: top 90, bottom 157, then 123
    };
    TextureSampler s = sampler(true);
    for (const Case &c : cases) EXPECT_EQ(s.sample(c.u, c.v, 0) & 0xFF, c.red) << c.u << "," << c.v;
}

TEST_F(TextureFilter2x2, EachTapWrapsOrClampsOnItsOwn) {
    // At u = 0 the taps are texels -1 and 0: repeat takes texel 1 for -1.
    EXPECT_EQ(sampler(false).sample(0, 8, 0) & 0xFF, 80u);
    EXPECT_EQ(sampler(true).sample(0, 8, 0) & 0xFF, 0u);
    // Past the far corner: repeat blends all four, clamp keeps the corner.
    EXPECT_EQ(sampler(false).sample(32, 32, 0) & 0xFF, 111u);
    EXPECT_EQ(sampler(true).sample(32, 32, 0) & 0xFF, 255u);
}

TEST(TextureSampling, NearestTakesTheTexelUnderTheTruncatedCoordinate) {
    // 4 x 1 texels 0..3, repeat and clamp, coordinates on both sides of 0.
    put<uint32_t>(TEXTURE_OFFSET, {0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003});
    struct Case {
        float u;
        bool clamp;
        uint32_t texel;
    } cases[] = {
        {0.5f, false, 0}, {3.99f, false, 3}, {4.0f, false, 0},  {-1.0f, false, 3}, {-0.5f, false, 3},
        {-0.03f, false, 0},  // within 1/16 of zero truncates to 0
        {9.0f, true, 3},  {-7.0f, true, 0},
    };
    // 4.0 wraps to texel 0 and -0.5, which is -8 sixteenths, lies in texel -1 and repeats to 3;
    // clamped, 9.0 holds at 3 and -7.0 at 0.
    for (const Case &c : cases) {
        TextureSettings s = oneLevel(TexelFormat::Rgba8888, 2, 0, 4);
        s.clampU = c.clamp;
        EXPECT_EQ(prepared(s).sample(TextureSampler::toFixed(c.u), 0, 0) & 0xFF, c.texel) << c.u;
    }
}

TEST(TextureSampling, DirectRowsGiveTheSameTexelsAsTheGeneralPath) {
    // Multiplying by a large odd constant gives each of the 64 words a different pattern.
    for (uint32_t i = 0; i < 64; ++i) vram<uint32_t>(TEXTURE_OFFSET)[i] = i * 0x9E3779B9u;
    // The first four TexelFormat values, each with all four combinations of clampU (bit 0) and
    // clampV (bit 1).
    for (int format = 0; format < 4; ++format)
        for (int clamp = 0; clamp < 4; ++clamp) {
            TextureSettings s = oneLevel(static_cast<TexelFormat>(format), 2, 3, 8);
            s.clampU = clamp & 1;
            s.clampV = clamp & 2;
            TextureSampler sampler = prepared(s);
            const DirectRows *rows = sampler.directRows();
            ASSERT_NE(rows, nullptr);
            // The texture is 4 x 8 texels, 64 x 128 sixteenths, so these ranges cross every edge
            // several times.
            for (int32_t v = -200; v < 200; ++v)
                for (int32_t u = -100; u < 100; ++u)
                    ASSERT_EQ(rows->texel(rows->rowAt(v), u), sampler.sample(u, v, 0)) << format << " " << u << "," << v;
        }
    TextureSettings s = oneLevel(TexelFormat::Rgba8888, 2, 3, 8);
    s.magnifying.linear = true;
    // With linear filtering the sampler offers no direct rows.
    EXPECT_EQ(prepared(s).directRows(), nullptr);
}

// Levels 0-2: 4 x 4 red, 2 x 2 of four greens, 1 x 1 blue.
class TextureLevels : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 16; ++i) vram<uint32_t>(TEXTURE_OFFSET)[i] = RED;
        // Level 1 is 2 x 2 with a 16-byte pitch, so its second row starts four words in; each
        // texel's green differs.
        put<uint32_t>(TEXTURE_OFFSET + 0x100, {0xFF00F000, 0xFF00F100, 0, 0, 0xFF00F200, 0xFF00F300});
        put<uint32_t>(TEXTURE_OFFSET + 0x200, {BLUE});
    }
    TextureSettings settings(MipMode mip, TextureLevelMode mode, int32_t bias) {
        TextureSettings s = oneLevel(TexelFormat::Rgba8888, 2, 2, 4);
        s.levels[1] = {VIDEO + TEXTURE_OFFSET + 0x100, 4, 1, 1};
        s.levels[2] = {VIDEO + TEXTURE_OFFSET + 0x200, 4, 0, 0};
        s.maxLevel = 2;
        s.minifying = {false, mip};
        s.levelMode = mode;
        s.bias = bias;
        return s;
    }
    // GREEN is level 1's texel (0, 0), the one that the centre of level-0 texel (0, 0) maps to.
    static constexpr uint32_t RED = 0xFF0000FF, GREEN = 0xFF00F000, BLUE = 0xFFFF0000;
};

TEST_F(TextureLevels, ConstantModeTakesTheLevelFromTheBias) {
    struct Case {
        MipMode mip;
        int32_t bias;
        uint32_t colour;
    } cases[] = {
        {MipMode::Nearest, -40, RED},      {MipMode::Nearest, 0, RED},  // magnifying: level 0
        {MipMode::Nearest, 7, RED},        {MipMode::Nearest, 8, GREEN},
        {MipMode::Nearest, 24, BLUE},      {MipMode::Nearest, 200, BLUE},  // held to the last level
        {MipMode::Linear, 16, GREEN},      {MipMode::Linear, 24, 0xFF7F7800},  // green 0xF0 and blue 0xFF halved
        {MipMode::Linear, 20, 0xFF3FB400}, // a quarter of the way to blue
        {MipMode::None, 40, RED},          // no mipmapping: level 0 always
    };
    for (const Case &c : cases) {
        TextureSampler sampler = prepared(settings(c.mip, TextureLevelMode::Constant, c.bias));
        int32_t d = sampler.levelOfDetail(123.0f, 0.25f);  // gradient and q play no part
        // Nearest rounds halfway up: bias 8 selects level 1 and bias 24 selects level 2. Linear 20
        // is a quarter of the way: green 0xF0 * 12 / 16 = 0xB4, blue 0xFF * 4 / 16 = 0x3F.
        EXPECT_EQ(sampler.sample(8, 8, d), c.colour) << c.bias;
    }
}

TEST_F(TextureLevels, AutomaticAndSlopeModesUseGradientAndQ) {
    struct Case {
        TextureLevelMode mode;
        float slope, texelsPerPixel, q;
        int32_t bias;
        int32_t detail;
    } cases[] = {
        {TextureLevelMode::Auto, 0, 1.0f, 1.0f, 0, 0},
        {TextureLevelMode::Auto, 0, 2.0f, 1.0f, 0, 16},
        {TextureLevelMode::Auto, 0, 3.0f, 1.0f, 0, 24},  // log2 from the float's bits: 1 + 8/16
        {TextureLevelMode::Auto, 0, 4.0f, 2.0f, 0, 16},
        {TextureLevelMode::Auto, 0, 2.0f, 1.0f, -4, 12},
        {TextureLevelMode::Slope, 0.5f, 99.0f, 1.0f, 0, 0},
        {TextureLevelMode::Slope, 2.0f, 99.0f, 1.0f, 0, 32},
        {TextureLevelMode::Slope, 2.0f, 99.0f, 4.0f, 3, 3},
    };
    for (const Case &c : cases) {
        TextureSettings s = settings(MipMode::Nearest, c.mode, c.bias);
        s.slope = c.slope;
        // In auto mode 4 texels per pixel at q 2 gives the same 16 as 2 at q 1; a bias of -4
        // subtracts from 16 to give 12. The texelsPerPixel of 99 in slope mode does not show in
        // the result.
        EXPECT_EQ(prepared(s).levelOfDetail(c.texelsPerPixel, c.q), c.detail) << c.texelsPerPixel << " " << c.slope;
    }
}

TEST_F(TextureLevels, EachLevelScalesLevelZeroCoordinatesToItsOwnSize) {
    TextureSampler sampler = prepared(settings(MipMode::Nearest, TextureLevelMode::Auto, 0));
    // Level-0 texel (3, 0) is level-1 texel (1, 0); (1, 2) is (0, 1).
    EXPECT_EQ(sampler.sample(3 * TEXEL + 8, 8, 16), 0xFF00F100u);
    EXPECT_EQ(sampler.sample(1 * TEXEL + 8, 2 * TEXEL + 8, 16), 0xFF00F200u);
}

TEST_F(TextureLevels, OnlyTheLevelsADrawCanReachMustBeConsoleMemory) {
    constexpr uint32_t NOWHERE = 0x00010000;  // not console memory
    TextureSampler sampler;
    PaletteMemory palette;
    TextureSettings s = settings(MipMode::Nearest, TextureLevelMode::Constant, 16);
    s.levels[0].address = NOWHERE;
    s.levels[2].address = NOWHERE;
    // A constant bias of 16 can reach only level 1, so the bad addresses of levels 0 and 2 are
    // accepted and sampling reads level 1.
    EXPECT_EQ(TextureSampler::prepare(s, palette, sampler), TextureSampler::Status::Ready);
    EXPECT_EQ(sampler.sample(8, 8, sampler.levelOfDetail(1, 1)), GREEN);
    s.levelMode = TextureLevelMode::Auto;  // any level may be reached
    EXPECT_EQ(TextureSampler::prepare(s, palette, sampler), TextureSampler::Status::Fault);
    s = settings(MipMode::None, TextureLevelMode::Auto, 0);
    s.levels[1].address = NOWHERE;
    // Without mipmapping only level 0 is read, so level 1's address is not checked.
    EXPECT_EQ(TextureSampler::prepare(s, palette, sampler), TextureSampler::Status::Ready);
}

TEST(TextureBytes, ALevelMayEndExactlyAtTheEndOfVideoMemory) {
    struct Case {
        TexelFormat format;
        uint32_t widthLog2, heightLog2, bufferWidth;
        bool swizzled;
        uint32_t bytes;  // what the level reads
    } cases[] = {
        {TexelFormat::Rgba8888, 2, 2, 4, false, 64},   {TexelFormat::Rgba8888, 1, 2, 8, false, 3 * 32 + 8},
        {TexelFormat::Clut4, 3, 1, 32, false, 16 + 4}, {TexelFormat::Rgba8888, 2, 3, 4, true, 128},
        {TexelFormat::Rgba8888, 3, 2, 8, true, 128 + 4 * 16}, {TexelFormat::Dxt1, 3, 3, 8, false, 32},
        {TexelFormat::Dxt5, 2, 3, 4, false, 32},
    };
    PaletteMemory palette;
    TextureSampler sampler;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TextureSettings s;
        s.format = c.format;
        s.swizzled = c.swizzled;
        // The level's last byte is the last byte of video memory; one byte later it runs past the
        // end, and prepare faults.
        s.levels[0] = {VIDEO_END - c.bytes, c.bufferWidth, c.widthLog2, c.heightLog2};
        EXPECT_EQ(TextureSampler::prepare(s, palette, sampler), TextureSampler::Status::Ready);
        s.levels[0].address += 1;
        EXPECT_EQ(TextureSampler::prepare(s, palette, sampler), TextureSampler::Status::Fault);
    }
}

}  // namespace
