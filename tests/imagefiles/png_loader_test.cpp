// The PNG loader: every colour type and bit depth, transparency, interlace,
// the size limit, and bad files, each ending in a record or in null with
// the heap as it was.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "codec_fixtures.h"
#include "console.h"
#include "storage/storage.h"

extern "C" {
#include <jpeglib.h>
}

namespace mirl::test {
namespace {

// Card path that every PNG test here writes its file to and loads from; the refusal messages below
// quote it.
constexpr const char *FILE_PATH = "ms0:/PICTURE/loader.png";

class PngLoader : public ImageFileTest {};

// Listed asks makeFixture for transparency: alphas for a palette, a transparent grey or a
// transparent RGB colour. Other colour types ignore it.
enum class Transparency { None, Listed };

// One encoding to test: colorType and bitDepth take libpng's values, and name labels traces and
// failures.
struct PngCase {
    const char *name;
    int colorType;
    int bitDepth;
    bool interlaced;
    Transparency transparency;
};

// A sample of channel c at (x, y) in [0, 2^depth).
uint32_t sampleAt(int x, int y, int c, int depth) {
    // Mixing x, y, the channel and x*y keeps neighbouring samples apart; for example (2, 3,
    // channel 0) gives 58 + 141 + 6 = 205, which is 13 at depth 4. At depth 16, (1, 0, 0) gives 29
    // * 257 + 1 = 0x1D1E, so its high and low bytes differ.
    uint32_t v = static_cast<uint32_t>(x * 29 + y * 47 + c * 71 + x * y);
    if (depth == 16) return (v * 257 + static_cast<uint32_t>(x)) & 0xFFFF;
    return v & ((1u << depth) - 1);
}

// What the loader must make of a sample: 8 bits, low ones scaled up,
// 16-bit ones cut to their high byte.
uint32_t toByte(uint32_t v, int depth) {
    // For example, depth 2 sample 2 gives 2 * 255 / 3 = 170, depth 1 sample 1 gives 255, and
    // 16-bit 0x1D1E gives 0x1D. The expected pixels take the high byte of 16-bit samples, without
    // rounding.
    if (depth == 16) return v >> 8;
    return v * 255 / ((1u << depth) - 1);
}

// A colour with red in the low byte, then green, then blue, and a zero top byte; entry 0 is
// 0x00FF0307. The expected pixel puts the alpha on top.
uint32_t paletteEntry(uint32_t i) {
    return ((i * 40 + 7) & 0xFF) | ((i * 90 + 3) & 0xFF) << 8 | ((255 - i * 11) & 0xFF) << 16;
}

// picture is what gets encoded; expected holds width x height Colors row by row, with alpha in the
// top byte.
struct Fixture {
    PngPicture picture;
    std::vector<Color> expected;  // width x height
};

// Builds the rows and the pixels the loader must make of them in one pass, so both come from the
// same samples.
Fixture makeFixture(const PngCase &c, int width, int height) {
    Fixture f;
    PngPicture &p = f.picture;
    p.width = width;
    p.height = height;
    p.bitDepth = c.bitDepth;
    p.colorType = c.colorType;
    p.interlaced = c.interlaced;
    // Palette pictures have one sample per pixel: the index.
    const int channels = c.colorType == PNG_COLOR_TYPE_GRAY      ? 1
                         : c.colorType == PNG_COLOR_TYPE_GA       ? 2
                         : c.colorType == PNG_COLOR_TYPE_RGB      ? 3
                         : c.colorType == PNG_COLOR_TYPE_RGBA     ? 4
                                                                  : 1;
    // Depth 1 gives 2 entries, depth 2 gives 4, depth 4 gives 16, and depth 8 is capped at 20.
    const uint32_t paletteSize = std::min(1u << c.bitDepth, 20u);
    // With transparency listed, the alpha list is one shorter than the palette. A palette of four
    // at depth 2 gets alphas 0, 37 and 74, so entry 0 is transparent and entry 3 opaque.
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i < paletteSize; ++i) p.palette.push_back(paletteEntry(i));
        // Fewer alpha entries than colours: the rest stay opaque.
        if (c.transparency == Transparency::Listed)
            for (uint32_t i = 0; i + 1 < paletteSize || i == 0; ++i) p.paletteAlpha.push_back(i == 0 ? 0 : (i * 37) & 0xFF);
    }
    // The grey of pixel (1, 0), so at least that pixel comes out transparent. Below, it is
    // compared with raw samples, before scaling.
    if (c.transparency == Transparency::Listed && c.colorType == PNG_COLOR_TYPE_GRAY)
        p.transparentGrey = static_cast<uint16_t>(sampleAt(1, 0, 0, c.bitDepth));
    // Built at depth 8, the only RGB depth with transparency among the cases, in the same red-low
    // layout as a Color's colour part.
    if (c.transparency == Transparency::Listed && c.colorType == PNG_COLOR_TYPE_RGB)
        p.transparentRgb = sampleAt(1, 0, 0, 8) | sampleAt(1, 0, 1, 8) << 8 | sampleAt(1, 0, 2, 8) << 16;

    // Each row holds its bytes: 16-bit samples high byte first, 8-bit ones as they are, and lower
    // depths packed from the most significant bit.
    for (int y = 0; y < height; ++y) {
        Bytes row;
        uint32_t bits = 0;
        int bitCount = 0;
        for (int x = 0; x < width; ++x) {
            uint32_t s[4];
            for (int ch = 0; ch < channels; ++ch) s[ch] = sampleAt(x, y, ch, c.bitDepth);
            // Keeps indices inside the palette, so at depth 8 they run from 0 to 19.
            if (c.colorType == PNG_COLOR_TYPE_PALETTE) s[0] %= paletteSize;
            for (int ch = 0; ch < channels; ++ch) {
                if (c.bitDepth == 16) {
                    row.push_back(s[ch] >> 8);
                    row.push_back(s[ch] & 0xFF);
                } else if (c.bitDepth == 8) {
                    row.push_back(s[ch]);
                } else {
                    // For example, four 2-bit samples 1, 2, 3, 0 build 0b01101100 = 0x6C. Depths
                    // 1, 2 and 4 divide 8, so bitCount reaches exactly 8.
                    bits = bits << c.bitDepth | s[ch];
                    bitCount += c.bitDepth;
                    if (bitCount == 8) {
                        row.push_back(bits);
                        bits = 0;
                        bitCount = 0;
                    }
                }
            }
            Color color = 0;
            switch (c.colorType) {
            case PNG_COLOR_TYPE_GRAY: {
                uint32_t alpha = p.transparentGrey && s[0] == *p.transparentGrey ? 0 : 0xFF;
                // Multiplying by 0x010101 puts the byte in red, green and blue, so 0x55 becomes
                // 0x555555.
                color = alpha << 24 | toByte(s[0], c.bitDepth) * 0x010101u;
                break;
            }
            case PNG_COLOR_TYPE_GA: color = toByte(s[1], c.bitDepth) << 24 | toByte(s[0], c.bitDepth) * 0x010101u; break;
            case PNG_COLOR_TYPE_RGB: {
                uint32_t rgb = toByte(s[0], c.bitDepth) | toByte(s[1], c.bitDepth) << 8 | toByte(s[2], c.bitDepth) << 16;
                // The colour is compared after scaling; for 8-bit samples that is the raw value.
                uint32_t alpha = p.transparentRgb && rgb == *p.transparentRgb ? 0 : 0xFF;
                color = alpha << 24 | rgb;
                break;
            }
            case PNG_COLOR_TYPE_RGBA:
                // The fourth sample goes to the top byte as alpha, and the first to the low byte
                // as red.
                color = toByte(s[3], c.bitDepth) << 24 | toByte(s[2], c.bitDepth) << 16 | toByte(s[1], c.bitDepth) << 8 |
                        toByte(s[0], c.bitDepth);
                break;
            default: {
                // Indices past the alpha list stay opaque.
                uint32_t alpha = s[0] < p.paletteAlpha.size() ? p.paletteAlpha[s[0]] : 0xFF;
                color = alpha << 24 | paletteEntry(s[0]);
            }
            }
            f.expected.push_back(color);
        }
        // A row that ends mid-byte is padded with zero bits; 13 pixels at depth 1 leave 5 bits,
        // which are shifted up by 3.
        if (bitCount > 0) row.push_back(bits << (8 - bitCount));
        p.rows.push_back(row);
    }
    return f;
}

// The empty check reports an encoder failure as a test failure, but the bytes are returned either
// way.
Bytes pngBytes(const PngCase &c, int width, int height) {
    Bytes file = encodePng(makeFixture(c, width, height).picture);
    EXPECT_FALSE(file.empty());
    return file;
}

// Offset of the first chunk of a type, or the file's size.
size_t chunkOffset(const Bytes &file, const char *type) {
    // Chunks start after the 8-byte signature. Each takes 4 length bytes, 4 type bytes, its data
    // and a 4-byte CRC, so IHDR at 8 with 13 data bytes puts the next chunk at 33.
    size_t offset = 8;
    // Stops once fewer than 8 bytes remain, so a cut file or an absent type gives the file's size,
    // which callers take as the end to append at. A length running past the file also ends the
    // loop here.
    while (offset + 8 <= file.size()) {
        uint32_t length = static_cast<uint32_t>(file[offset]) << 24 | file[offset + 1] << 16 | file[offset + 2] << 8 |
                          file[offset + 3];
        if (std::memcmp(&file[offset + 4], type, 4) == 0) return offset;
        offset += 12 + static_cast<size_t>(length);
    }
    return file.size();
}

// Inserts the new chunk before the first chunk of the type named by before, or appends it when the
// file has none.
Bytes withChunkBefore(const Bytes &file, const char *before, const char *type, const Bytes &data) {
    Bytes chunk;
    // The length goes first, big-endian, as in every PNG chunk.
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<unsigned char>(data.size() >> shift));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(type[i]));
    for (unsigned char byte : data) chunk.push_back(byte);
    // The CRC covers the type and the data, starting at the chunk's fourth byte, not the length.
    uLong crc = crc32(0, &chunk[4], static_cast<uInt>(4 + data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<unsigned char>(crc >> shift));
    Bytes out(file.begin(), file.begin() + static_cast<ptrdiff_t>(chunkOffset(file, before)));
    for (unsigned char byte : chunk) out.push_back(byte);
    for (size_t i = chunkOffset(file, before); i < file.size(); ++i) out.push_back(file[i]);
    return out;
}

// The file with the data of its first chunk of a type replaced (CRC made anew).
Bytes withChunkData(const Bytes &file, const char *type, const Bytes &data) {
    // The prefix before the chunk has no IEND, so withChunkBefore appends the new chunk to it; the
    // bytes after the old chunk then follow unchanged.
    const size_t at = chunkOffset(file, type);
    const size_t length = static_cast<size_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    Bytes rest(file.begin() + static_cast<ptrdiff_t>(at + 12 + length), file.end());
    Bytes out = withChunkBefore(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(at)), "IEND", type, data);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The file with the CRC of its first chunk of a type spoilt.
Bytes withBadCrc(Bytes file, const char *type) {
    const size_t at = chunkOffset(file, type);
    const size_t length = static_cast<size_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    // The CRC follows the 8-byte header and the data; flipping its low bit makes it wrong whatever
    // its value.
    file[at + 8 + length] ^= 0x01;
    return file;
}

// Named so that tests can take these two directly.
const PngCase RGB8{"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, Transparency::None};
const PngCase RGBA8{"rgba 8", PNG_COLOR_TYPE_RGBA, 8, false, Transparency::None};

// Every case runs through the loader test below and also becomes a fuzz seed.
const PngCase ALL_CASES[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, Transparency::None},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, Transparency::None},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, Transparency::None},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, Transparency::None},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, Transparency::None},
    {"grey 2 tRNS", PNG_COLOR_TYPE_GRAY, 2, false, Transparency::Listed},
    {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, false, Transparency::Listed},
    {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, false, Transparency::Listed},
    {"grey+alpha 8", PNG_COLOR_TYPE_GA, 8, false, Transparency::None},
    {"grey+alpha 16", PNG_COLOR_TYPE_GA, 16, false, Transparency::None},
    RGB8,
    {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, Transparency::None},
    {"rgb 8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, Transparency::Listed},
    RGBA8,
    {"rgba 16", PNG_COLOR_TYPE_RGBA, 16, false, Transparency::None},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, Transparency::None},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, Transparency::None},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, Transparency::None},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, Transparency::None},
    {"palette 2 tRNS", PNG_COLOR_TYPE_PALETTE, 2, false, Transparency::Listed},
    {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, Transparency::Listed},
    {"interlaced grey 2", PNG_COLOR_TYPE_GRAY, 2, true, Transparency::None},
    {"interlaced grey+alpha 8", PNG_COLOR_TYPE_GA, 8, true, Transparency::None},
    {"interlaced rgb 8", PNG_COLOR_TYPE_RGB, 8, true, Transparency::None},
    {"interlaced rgba 16", PNG_COLOR_TYPE_RGBA, 16, true, Transparency::None},
    {"interlaced palette 4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, Transparency::Listed},
};

TEST_F(PngLoader, EveryColourTypeAndDepth) {
    struct Size {
        int width, height;
    };
    for (const PngCase &c : ALL_CASES) {
        // Widths 13 and 3 leave partial bytes at depths 1, 2 and 4, and 1 x 1 is a single sample.
        for (Size size : {Size{13, 11}, Size{1, 1}, Size{3, 17}}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << size.width << "x" << size.height);
            Fixture fixture = makeFixture(c, size.width, size.height);
            Bytes file = encodePng(fixture.picture);
            ASSERT_FALSE(file.empty());
            writeCardFile(FILE_PATH, file);
            HeapMark before = heapMark();
            testing::internal::CaptureStderr();
            Image *image = imageLoadPng(FILE_PATH);
            // A good file loads without any output.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            expectPixels(image, fixture.expected, size.width, size.height);
            imageFree(image);
            // Freeing the image returns the heap to the mark.
            EXPECT_EQ(heapMark(), before);
        }
    }
}

TEST_F(PngLoader, PaletteTransparencyOfEntryZero) {
    // Entry 0 has alpha 0 wherever it is used, the others keep theirs.
    const PngCase palette{"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, Transparency::Listed};
    Fixture fixture = makeFixture(palette, 20, 20);
    writeCardFile(FILE_PATH, encodePng(fixture.picture));
    Image *image = imageLoadPng(FILE_PATH);
    ASSERT_NE(image, nullptr);
    int transparent = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (fixture.picture.rows[y][x] == 0) {
                // paletteEntry(0) has a zero top byte, which is the alpha 0 expected for entry 0.
                EXPECT_EQ(pixelAt(image, x, y), paletteEntry(0));
                ++transparent;
            }
    EXPECT_GT(transparent, 0);
    imageFree(image);
}

TEST_F(PngLoader, WritesOnlyThePicture) {
    // 100 x 60 in a 128 x 64 block: the margin keeps what the heap held.
    Fixture fixture = makeFixture(RGBA8, 100, 60);
    writeCardFile(FILE_PATH, encodePng(fixture.picture));
    // Fills the free heap with 0xA5 before the load, so pixels the loader never writes read
    // 0xA5A5A5A5.
    paintFreeHeap(0xA5);
    Image *image = imageLoadPng(FILE_PATH);
    expectPixels(image, fixture.expected, 100, 60);
    ASSERT_NE(image, nullptr);
    // Rows 0 to 59 are checked from x = 100 and later rows from x = 0, up to the texture's size.
    for (int y = 0; y < image->textureHeight; ++y)
        for (int x = y < 60 ? 100 : 0; x < image->textureWidth; ++x)
            ASSERT_EQ(pixelAt(image, x, y), 0xA5A5A5A5u) << x << ", " << y;
    imageFree(image);
}

TEST_F(PngLoader, SideLimitIsCheckedBeforeAnyRowWithAWord) {
    // The files end four bytes into their image data: reading any row fails
    // with libpng's message, so a null with the loader's own word alone
    // means no row was read.
    struct Case {
        int width, height;
        bool accepted;
    };
    // 960 passes the check and then fails on the rows; 961 on either side and 100000 are refused
    // first.
    for (Case c : {Case{961, 1, false}, Case{1, 961, false}, Case{100000, 1, false}, Case{960, 1, true},
                   Case{1, 960, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Bytes file = pngBytes(RGB8, c.width, c.height);
        // Keeps IDAT's length and type plus its first four data bytes, and drops the rest, IEND
        // included.
        file.resize(chunkOffset(file, "IDAT") + 12);
        writeCardFile(FILE_PATH, file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageLoadPng(FILE_PATH), nullptr);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(heapMark(), before);
        // Accepted sizes reach the rows and fail there with libpng's message.
        if (c.accepted) {
            EXPECT_EQ(message.rfind("libpng error: ", 0), 0u) << message;
        } else {
            EXPECT_EQ(message, "imageLoadPng(ms0:/PICTURE/loader.png): refused: the picture is " +
                                   std::to_string(c.width) + " x " + std::to_string(c.height) +
                                   " pixels; the PNG loader takes at most 960 x 960\n");
        }
    }
}

TEST_F(PngLoader, FullScreenDoesNotFitTheRunTimeHeapAndSaysSo) {
    // 480 x 272 needs a 1 MiB block: null, nothing held, and the reason.
    writeCardFile(FILE_PATH, pngBytes(RGB8, SCREEN_WIDTH, SCREEN_HEIGHT));
    HeapMark before = heapMark();
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoadPng(FILE_PATH), nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    // 480 x 272 rounds up to a 512 x 512 texture, and 512 * 512 * 4 = 1048576 bytes, four times
    // the 262144-byte heap. Only the prefix is checked, since the amount of free heap follows it.
    EXPECT_EQ(message.rfind("imageLoadPng(ms0:/PICTURE/loader.png): refused: no room for its pixel block of 1048576 "
                            "bytes (512 x 512 pixels): the heap of 262144 bytes has at most ",
                            0),
              0u)
        << message;
    EXPECT_EQ(heapMark(), before);
}

TEST_F(PngLoader, BadFilesGiveNullWithLibpngsMessage) {
    const Bytes good = pngBytes(RGBA8, 16, 12);
    Bytes badHeaderCrc = good;
    // The 8-byte signature, the 8-byte chunk header and IHDR's 13 data bytes put its CRC at offset
    // 29.
    badHeaderCrc[8 + 8 + 13] ^= 0x01;  // IHDR's CRC
    Bytes badDataCrc = good;
    // Corrupts the third data byte of IDAT without renewing its CRC; only libpng's prefix is
    // checked, so the exact message is left open.
    badDataCrc[chunkOffset(good, "IDAT") + 10] ^= 0x40;
    // The same length as the good file, but 'x' throughout.
    Bytes notPng(good.size(), 'x');
    // A valid 4 x 4 JPEG, which must be refused by its signature.
    Bytes jpeg = encodeJpeg(4, 4, 3, JCS_RGB, JCS_YCbCr, Bytes(48, 0x80), 90, JDCT_FLOAT);
    Bytes wrongRowLength = good;  // IHDR says 17 wide: the data is one byte short per row
    // The width is big-endian at bytes 16 to 19; its low byte goes from 16 to 17.
    wrongRowLength[8 + 8 + 3] = 17;
    // A CRC over IHDR's type and data, bytes 12 to 28, written back big-endian at 29, so that only
    // the row length is wrong.
    uLong crc = crc32(0, &wrongRowLength[12], 17);
    for (int i = 0; i < 4; ++i) wrongRowLength[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    struct Case {
        const char *name;
        const Bytes &file;
        const char *message;
    };
    for (const Case &c : {Case{"header CRC", badHeaderCrc, "libpng error: IHDR: CRC error\n"},
                          Case{"data CRC", badDataCrc, nullptr},
                          Case{"not a PNG", notPng, "libpng error: Not a PNG file\n"},
                          Case{"a JPEG", jpeg, "libpng error: Not a PNG file\n"},
                          Case{"rows too short", wrongRowLength, nullptr}, Case{"empty", Bytes(), nullptr}}) {
        SCOPED_TRACE(c.name);
        writeCardFile(FILE_PATH, c.file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageLoadPng(FILE_PATH), nullptr);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(heapMark(), before);
        // Cases without a fixed message need only start with libpng's prefix.
        if (c.message) EXPECT_EQ(message, c.message);
        else EXPECT_EQ(message.rfind("libpng error: ", 0), 0u) << message;
    }
}

TEST_F(PngLoader, DamagedFilesAreRefused) {
    // A 2-bit palette file using entries 0 to 3, with a palette of four.
    const PngCase palette2{"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, Transparency::None};
    // 9 x 7 pixels at 2 bits.
    const Bytes palette = pngBytes(palette2, 9, 7);
    // Six alphas for a palette of four.
    const Bytes sixAlphas{0, 50, 100, 150, 200, 250};
    // Four data bytes, the size a gAMA chunk has.
    const Bytes gamma{0, 1, 0x86, 0xA0};
    // A tEXt keyword, a zero separator and the text.
    const Bytes text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    struct Case {
        const char *name;
        Bytes file;
        const char *message;
    };
    const PngCase grey8{"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, Transparency::None};
    // Transparency that libpng drops: the picture would come out opaque.
    const Case cases[] = {
        {"transparency longer than the palette", withChunkBefore(palette, "IDAT", "tRNS", sixAlphas),
         "libpng error: tRNS: invalid\n"},
        {"empty transparency of a palette", withChunkBefore(palette, "IDAT", "tRNS", Bytes{}),
         "libpng error: tRNS: invalid\n"},
        {"transparency before the palette", withChunkBefore(palette, "PLTE", "tRNS", Bytes{0, 50}),
         "libpng error: tRNS: out of place\n"},
        {"transparency of the wrong size for RGB", withChunkBefore(pngBytes(RGB8, 4, 4), "IDAT", "tRNS", Bytes{1, 2}),
         "libpng error: tRNS: invalid\n"},
        {"transparency of the wrong size for grey", withChunkBefore(pngBytes(grey8, 4, 4), "IDAT", "tRNS", Bytes{1}),
         "libpng error: tRNS: invalid\n"},
        {"transparency after the data of a palette", withChunkBefore(palette, "IEND", "tRNS", Bytes{0, 50}),
         "libpng error: tRNS: out of place\n"},
        {"transparency after the data of RGB",
         withChunkBefore(pngBytes(RGB8, 4, 4), "IEND", "tRNS", Bytes{0, 1, 0, 2, 0, 3}),
         "libpng error: tRNS: out of place\n"},
        {"CRC of an ancillary chunk before the data",
         withBadCrc(withChunkBefore(palette, "IDAT", "gAMA", gamma), "gAMA"), "libpng error: gAMA: CRC error\n"},
        {"CRC of an ancillary chunk after the data",
         withBadCrc(withChunkBefore(pngBytes(RGBA8, 4, 4), "IEND", "tEXt", text), "tEXt"),
         "libpng error: tEXt: CRC error\n"},
    };
    // Every damaged file gives null, exactly libpng's message, and the heap as it was.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCardFile(FILE_PATH, c.file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        EXPECT_EQ(imageLoadPng(FILE_PATH), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(heapMark(), before);
    }
}

// Transparency chunks libpng warns about and still uses: the picture
// loads as libpng decodes it, transparency included, without a word.
TEST_F(PngLoader, TransparencyLibpngUsesWhileWarningLoadsAsLibpngDecodesIt) {
    constexpr int W = 13, H = 11;
    const PngCase grey1{"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, Transparency::None};
    const PngCase grey2{"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, Transparency::None};
    const PngCase grey8{"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, Transparency::None};
    const PngCase palette2{"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, Transparency::None};
    // Samples that the pictures use, at (1, 0) and (2, 0).
    const auto grey = [](int x) { return static_cast<unsigned char>(sampleAt(x, 0, 0, 8)); };
    const auto rgb = [](int c) { return static_cast<unsigned char>(sampleAt(1, 0, c, 8)); };
    using Alpha = std::function<uint32_t(int x, int y)>;  // the alpha a pixel must get
    // Gives alpha 0 where clear says so and 0xFF elsewhere.
    const auto transparentWhere = [](std::function<bool(int, int)> clear) {
        return Alpha([clear](int x, int y) { return clear(x, y) ? 0u : 0xFFu; });
    };
    // The index is recomputed as makeFixture does for a 2-bit palette of four, and entries past
    // the alpha list stay opaque.
    const auto paletteAlpha = [](Bytes alphas) {
        return Alpha([alphas](int x, int y) {
            const uint32_t index = sampleAt(x, y, 0, 2) % 4;
            return index < alphas.size() ? alphas[index] : 0xFFu;
        });
    };
    struct Case {
        const char *name;
        Bytes file;
        Alpha alpha;
    };
    // The expected alphas follow the case names: only a grey's low bits count, so 6 at 2 bits
    // matches samples equal to 2 (6 & 3), and the high bytes of the 8-bit values play no part.
    const Case cases[] = {
        // As Pillow writes a transparent mode "1" picture (its 1_trns.png).
        {"1-bit grey, transparent grey 255: its low bit, 1",
         withChunkBefore(pngBytes(grey1, W, H), "IDAT", "tRNS", Bytes{0x00, 0xFF}),
         transparentWhere([](int x, int y) { return sampleAt(x, y, 0, 1) == 1; })},
        {"2-bit grey, transparent grey 6: its low bits, 2",
         withChunkBefore(pngBytes(grey2, W, H), "IDAT", "tRNS", Bytes{0x00, 0x06}),
         transparentWhere([](int x, int y) { return sampleAt(x, y, 0, 2) == 2; })},
        {"8-bit grey, transparent grey with a high byte",
         withChunkBefore(pngBytes(grey8, W, H), "IDAT", "tRNS", Bytes{0x01, grey(1)}),
         transparentWhere([&](int x, int y) { return sampleAt(x, y, 0, 8) == grey(1); })},
        {"8-bit RGB, transparent colour with high bytes",
         withChunkBefore(pngBytes(RGB8, W, H), "IDAT", "tRNS", Bytes{0x01, rgb(0), 0x02, rgb(1), 0x03, rgb(2)}),
         transparentWhere([&](int x, int y) {
             return sampleAt(x, y, 0, 8) == rgb(0) && sampleAt(x, y, 1, 8) == rgb(1) && sampleAt(x, y, 2, 8) == rgb(2);
         })},
        {"grey, two transparency chunks: the first counts",
         withChunkBefore(withChunkBefore(pngBytes(grey8, W, H), "IDAT", "tRNS", Bytes{0x00, grey(1)}), "IDAT", "tRNS",
                         Bytes{0x00, grey(2)}),
         transparentWhere([&](int x, int y) { return sampleAt(x, y, 0, 8) == grey(1); })},
        {"palette, two transparency chunks: the first counts",
         withChunkBefore(withChunkBefore(pngBytes(palette2, W, H), "IDAT", "tRNS", Bytes{0, 50}), "IDAT", "tRNS",
                         Bytes{200, 10, 20}),
         paletteAlpha({0, 50})},
        {"palette, one transparency chunk before the data and one after it",
         withChunkBefore(withChunkBefore(pngBytes(palette2, W, H), "IDAT", "tRNS", Bytes{0, 50}), "IEND", "tRNS",
                         Bytes{200, 10, 20}),
         paletteAlpha({0, 50})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What a correct decoder gives: the opaque picture with the alpha of the case...
        std::optional<std::vector<Color>> opaque = decodePngPixels(c.file);
        ASSERT_TRUE(opaque);
        std::vector<Color> expected;
        int transparent = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t alpha = c.alpha(x, y);
                transparent += alpha != 0xFF;
                // Keeps libpng's colour and puts the case's alpha on top; y * W + x indexes row by
                // row.
                expected.push_back(((*opaque)[static_cast<size_t>(y) * W + x] & 0x00FFFFFF) | alpha << 24);
            }
        // At least one transparent pixel, or the case would test nothing.
        ASSERT_GT(transparent, 0);
        // ... which is libpng's own decoding, transparency and all.
        EXPECT_EQ(*opaque, expected);
        // The loader must give the same pixels, with no output.
        writeCardFile(FILE_PATH, c.file);
        HeapMark before = heapMark();
        testing::internal::CaptureStderr();
        Image *image = imageLoadPng(FILE_PATH);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expectPixels(image, expected, W, H);
        imageFree(image);
        EXPECT_EQ(heapMark(), before);
    }
}

TEST_F(PngLoader, PaletteIndicesBeyondThePaletteAreOpaqueBlack) {
    // libpng's documented handling: the file has no colour for them.
    const PngCase palette2{"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, Transparency::None};
    Fixture fixture = makeFixture(palette2, 9, 7);
    // Two RGB entries replace the four-entry PLTE, so indices 2 and 3 in the rows have no colour.
    const Bytes twoEntries{10, 20, 30, 40, 50, 60};
    writeCardFile(FILE_PATH, withChunkData(encodePng(fixture.picture), "PLTE", twoEntries));
    Image *image = imageLoadPng(FILE_PATH);
    ASSERT_NE(image, nullptr);
    int beyond = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint32_t index = sampleAt(x, y, 0, 2) % 4;
            // Entries are stored red, green, blue, so the first byte becomes the low byte of the
            // colour.
            const Color expected = index < 2 ? 0xFF000000u | twoEntries[3 * index + 2] << 16 |
                                                   twoEntries[3 * index + 1] << 8 | twoEntries[3 * index]
                                             : 0xFF000000u;
            beyond += index >= 2;
            EXPECT_EQ(pixelAt(image, x, y), expected) << x << ", " << y;
        }
    // At least one index past the palette occurs among the 63 pixels.
    EXPECT_GT(beyond, 0);
    imageFree(image);
}

TEST_F(PngLoader, SoundFilesWithOddChunksAreAccepted) {
    // The same chunks, sound: the pictures load as saved, without a word.
    const Bytes gamma{0, 1, 0x86, 0xA0};
    Fixture rgba = makeFixture(RGBA8, 6, 5);
    Fixture rgb = makeFixture(RGB8, 6, 5);
    struct Case {
        const char *name;
        Bytes file;
        const Fixture &fixture;
    };
    // Each file carries one extra chunk yet must give exactly its fixture's pixels without output.
    const Case cases[] = {
        {"a good CRC on an ancillary chunk", withChunkBefore(encodePng(rgb.picture), "IDAT", "gAMA", gamma), rgb},
        // An alpha channel of its own: libpng ignores the chunk, the picture is whole.
        {"a transparency chunk on an RGBA file", withChunkBefore(encodePng(rgba.picture), "IDAT", "tRNS", Bytes{1, 2}),
         rgba},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCardFile(FILE_PATH, c.file);
        testing::internal::CaptureStderr();
        Image *image = imageLoadPng(FILE_PATH);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expectPixels(image, c.fixture.expected, 6, 5);
        imageFree(image);
    }
}

TEST_F(PngLoader, EveryTruncationGivesNull) {
    for (const PngCase &c : {RGBA8, PngCase{"interlaced rgb 8", PNG_COLOR_TYPE_RGB, 8, true, Transparency::None}}) {
        const Bytes good = pngBytes(c, 9, 7);
        // Every length from 0, an empty file, up to one byte short of the whole.
        for (size_t length = 0; length < good.size(); ++length) {
            SCOPED_TRACE(testing::Message() << c.name << " cut at " << length);
            writeCardFile(FILE_PATH, Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(length)));
            HeapMark before = heapMark();
            testing::internal::CaptureStderr();
            Image *image = imageLoadPng(FILE_PATH);
            // Messages differ with the cut, so they are captured and dropped.
            testing::internal::GetCapturedStderr();
            // ASSERT stops at the first cut that loads or leaks.
            ASSERT_EQ(image, nullptr);
            ASSERT_EQ(heapMark(), before);
        }
    }
}

TEST_F(PngLoader, WarningsAreDropped) {
    // A gAMA chunk of the wrong length is a benign error: a warning while reading.
    Fixture fixture = makeFixture(RGB8, 8, 8);
    // Three bytes where gAMA takes four.
    writeCardFile(FILE_PATH, withChunkBefore(encodePng(fixture.picture), "IDAT", "gAMA", Bytes{1, 2, 3}));
    testing::internal::CaptureStderr();
    Image *image = imageLoadPng(FILE_PATH);
    // libpng's warning is not printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectPixels(image, fixture.expected, 8, 8);
    imageFree(image);
}

TEST_F(PngLoader, MissingOrUnreadableFile) {
    // Two missing cases: a removed file, and, through imageLoad, a folder that does not exist.
    removeCardFile(FILE_PATH);
    HeapMark before = heapMark();
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoadPng(FILE_PATH), nullptr);
    EXPECT_EQ(imageLoad("ms0:/NOFOLDER/a.png"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(heapMark(), before);

    writeCardFile(FILE_PATH, pngBytes(RGB8, 8, 8));
    emu::StorageFaults unreadable;
    unreadable.readError = true;
    // The card reports read errors from here on.
    emu::console().storage().setFaults(unreadable);
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoadPng(FILE_PATH), nullptr);
    // The message is dropped; only the null and the heap are checked.
    testing::internal::GetCapturedStderr();
    // Compared with the mark taken before the first part.
    EXPECT_EQ(heapMark(), before);
}

TEST_F(PngLoader, OutOfMemoryAtEveryAllocation) {
    // One plain case, and one interlaced palette case with transparency.
    for (const PngCase &c : {RGBA8, PngCase{"interlaced palette", PNG_COLOR_TYPE_PALETTE, 4, true, Transparency::Listed}}) {
        Fixture fixture = makeFixture(c, 21, 13);
        writeCardFile(FILE_PATH, encodePng(fixture.picture));
        Image *image = nullptr;
        auto result = failEachAllocation([&] { image = imageLoadPng(FILE_PATH); },
                                         [&](size_t n, const std::string &message) {
                                             // A null counts as a failure; the message check
                                             // applies only when n > 0.
                                             bool failed = image == nullptr;
                                             // Never a null without a word: libpng's or the loader's.
                                             if (failed && n > 0) {
                                                 EXPECT_NE(message, "");
                                             }
                                             // A picture that loads despite the failed allocation
                                             // must be exact.
                                             if (image) expectPixels(image, fixture.expected, 21, 13);
                                             imageFree(image);
                                             return failed;
                                         });
        // More than four allocations were tried, and at least half of them ended in null.
        ASSERT_GT(result.allocations, 4u);
        EXPECT_GE(result.failures, result.allocations / 2);
    }
}

TEST_F(PngLoader, LoadChoosesTheLoaderByName) {
    Fixture fixture = makeFixture(RGBA8, 10, 6);
    const Bytes png = encodePng(fixture.picture);
    // .png, .bmp and no extension all get the PNG bytes and must decode them.
    for (const char *name : {"ms0:/PICTURE/photo.png", "ms0:/PICTURE/photo.bmp", "ms0:/PICTURE/photo"}) {
        SCOPED_TRACE(name);
        writeCardFile(name, png);
        Image *image = imageLoad(name);
        expectPixels(image, fixture.expected, 10, 6);
        imageFree(image);
    }
    // A PNG under a JPEG name goes to the JPEG loader, which refuses it.
    writeCardFile("ms0:/PICTURE/photo.JPG", png);
    HeapMark before = heapMark();
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageLoad("ms0:/PICTURE/photo.JPG"), nullptr);
    // 0x89 0x50 are the first two bytes of the PNG signature, which the JPEG loader names when it
    // refuses the file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Not a JPEG file: starts with 0x89 0x50\n");
    EXPECT_EQ(heapMark(), before);
}

TEST_F(PngLoader, RoundTripThroughSaveAndLoad) {
    // Width 37 in rows of 40 pixels.
    std::vector<Color> pixels = patternPixels(37, 21, 40, 0xDEADBEEF);
    for (int hasAlpha : {0, 1}) {
        SCOPED_TRACE(hasAlpha);
        // Saves with or without alpha and then loads the file back.
        imageSave("ms0:/PICTURE/round.png", pixels.data(), 37, 21, 40, hasAlpha);
        std::vector<Color> expected;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x)
                expected.push_back(hasAlpha ? pixels[y * 40 + x] : (pixels[y * 40 + x] | 0xFF000000));
        HeapMark before = heapMark();
        Image *image = imageLoad("ms0:/PICTURE/round.png");
        expectPixels(image, expected, 37, 21);
        imageFree(image);
        EXPECT_EQ(heapMark(), before);
    }
}

// Not a check: writes the fixture files as seeds for the fuzz targets when
// MIRL_FUZZ_SEEDS names a folder.
TEST(FuzzSeeds, PngFixtures) {
    // Skipped unless the variable is set.
    const char *folder = std::getenv("MIRL_FUZZ_SEEDS");
    if (!folder) GTEST_SKIP() << "MIRL_FUZZ_SEEDS is not set";
    std::filesystem::path seeds = std::filesystem::path(folder) / "png_load_fuzz";
    // Creates png_load_fuzz under the folder, parents included.
    std::filesystem::create_directories(seeds);
    int index = 0;
    for (const PngCase &c : ALL_CASES) {
        Bytes file = encodePng(makeFixture(c, 13, 11).picture);
        // One 13 x 11 seed per case, numbered in ALL_CASES order and written as raw bytes.
        std::ofstream(seeds / ("seed" + std::to_string(index++) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    }
}

}  // namespace
}  // namespace mirl::test
