#include "engine/texture_formats.h"

#include <algorithm>

#include "engine/pixel_format.h"

namespace mirl::emu::engine {
namespace {

constexpr uint32_t BLOCK_TEXELS = 4;  // compressed blocks are 4 x 4 texels

uint32_t lastByteOffset(const LevelShape &s) {
    const uint32_t width = 1u << s.widthLog2, height = 1u << s.heightLog2;
    if (isCompressed(s.format)) {
        uint32_t lastBlock = ((height - 1) / BLOCK_TEXELS) * blocksPerRow(s.bufferWidth) + (width - 1) / BLOCK_TEXELS;
        return lastBlock * blockBytes(s.format) + blockBytes(s.format) - 1;
    }
    const uint32_t pitch = texelPitch(s.bufferWidth, s.format);
    const uint32_t lastColumn = ((width * texelBits(s.format) + 7) / 8) - 1;
    // Both layouts grow with the row and the column, so the last byte of the
    // last row is the furthest one.
    return s.swizzled ? swizzledOffset(lastColumn, height - 1, pitch) : (height - 1) * pitch + lastColumn;
}

// Compressed colour endpoints: 5-6-5 with red on top, widened by a shift
// alone (no repetition of the top bits).
uint32_t endpoint(uint32_t c) { return rgba((c >> 11) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3, 255); }

uint32_t mix(uint32_t a, uint32_t b, uint32_t weightA, uint32_t weightB, uint32_t divisor) {
    auto channel = [&](int shift) { return ((a >> shift & 0xFF) * weightA + (b >> shift & 0xFF) * weightB) / divisor; };
    return rgba(channel(0), channel(8), channel(16), 255);
}

// The colour half of every compressed block (its first 8 bytes). With
// c0 <= c1 the block has three colours and transparent black.
uint32_t blockColour(const uint8_t *block, uint32_t x, uint32_t y) {
    const uint32_t code = (loadByte(block + y) >> (2 * x)) & 3;
    const uint32_t c0 = loadHalf(block + 4), c1 = loadHalf(block + 6);
    const uint32_t e0 = endpoint(c0), e1 = endpoint(c1);
    switch (code) {
    case 0: return e0;
    case 1: return e1;
    case 2: return c0 > c1 ? mix(e0, e1, 2, 1, 3) : mix(e0, e1, 1, 1, 2);
    default: return c0 > c1 ? mix(e0, e1, 1, 2, 3) : 0;
    }
}

}  // namespace

uint64_t levelBytes(const LevelShape &shape) { return uint64_t{lastByteOffset(shape)} + 1; }

bool PaletteMemory::load(uint32_t physical, uint32_t blocks) {
    const uint32_t length = std::min(blocks * LOAD_UNIT, BYTES);
    if (length == 0) return true;
    const auto *host = static_cast<const uint8_t *>(consoleBytes(physical, length, Access::Read));
    if (!host) return false;
    for (uint32_t i = 0; i < length; ++i) bytes_[i] = loadByte(host + i);
    return true;
}

void PaletteMemory::expand(PixelFormat format, std::array<uint32_t, 512> &out) const {
    if (format == PixelFormat::Rgba8888) {
        for (uint32_t i = 0; i < entries(format); ++i) out[i] = loadWord(bytes_.data() + 4 * i);
        return;
    }
    const int pixelFormat = static_cast<int>(format);
    for (uint32_t i = 0; i < entries(format); ++i) out[i] = decodePixel(loadHalf(bytes_.data() + 2 * i), pixelFormat, 255);
}

uint32_t dxt1Texel(const uint8_t *block, uint32_t x, uint32_t y) { return blockColour(block, x, y); }

uint32_t dxt3Texel(const uint8_t *block, uint32_t x, uint32_t y) {
    // Four 16-bit rows of 4-bit alpha, widened so that 15 is opaque.
    const uint32_t a = (loadHalf(block + 8 + 2 * y) >> (4 * x)) & 15;
    return (blockColour(block, x, y) & 0xFFFFFF) | (a * 17) << 24;
}

uint32_t dxt5Texel(const uint8_t *block, uint32_t x, uint32_t y) {
    const uint64_t codes = uint64_t{loadHalf(block + 12)} << 32 | loadWord(block + 8);
    const uint32_t code = static_cast<uint32_t>(codes >> (12 * y + 3 * x)) & 7;
    const uint32_t a0 = loadByte(block + 14), a1 = loadByte(block + 15);
    uint32_t a;
    if (code == 0) {
        a = a0;
    } else if (code == 1) {
        a = a1;
    } else if (a0 > a1) {
        const uint32_t k = code - 1;  // six values between a0 and a1
        a = ((7 - k) * a0 + k * a1) / 7;
    } else if (code < 6) {
        const uint32_t k = code - 1;  // four values between, then 0 and 255
        a = ((5 - k) * a0 + k * a1) / 5;
    } else {
        a = code == 6 ? 0 : 255;
    }
    return (blockColour(block, x, y) & 0xFFFFFF) | a << 24;
}

}  // namespace mirl::emu::engine
