// Texels as they lie in console memory: the eleven texture formats (four
// direct colour formats, four palette-index formats, three compressed block
// formats), the swizzled layout, the palette memory the engine latches at a
// palette load, and the bytes one texture level occupies.
//
// Everything here works on one level whose host bytes have been checked
// once per draw; a texel fetch never touches memory outside those bytes
// (coordinates are wrapped or clamped into the level first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/console_access.h"
#include "engine/registers.h"

namespace mirl::emu::engine {

constexpr uint32_t TEXEL_FORMAT_COUNT = 11;  // the values of TexelFormat (registers.h)

constexpr bool isIndexed(TexelFormat f) { return f >= TexelFormat::Clut4 && f <= TexelFormat::Clut32; }
constexpr bool isCompressed(TexelFormat f) { return f >= TexelFormat::Dxt1; }
// Bits one texel takes in memory (a compressed block is 4 x 4 texels).
constexpr uint32_t texelBits(TexelFormat f) {
    switch (f) {
    case TexelFormat::Clut4:
    case TexelFormat::Dxt1: return 4;
    case TexelFormat::Clut8:
    case TexelFormat::Dxt3:
    case TexelFormat::Dxt5: return 8;
    case TexelFormat::Rgba8888:
    case TexelFormat::Clut32: return 32;
    default: return 16;
    }
}
constexpr uint32_t blockBytes(TexelFormat f) { return f == TexelFormat::Dxt1 ? 8 : 16; }

// Row pitch in bytes of a level of a direct or indexed format: the buffer
// width in texels, rounded down to whole 16-byte units, at least one unit.
constexpr uint32_t PITCH_UNIT = 16;
constexpr uint32_t texelPitch(uint32_t bufferWidth, TexelFormat f) {
    uint32_t bytes = (bufferWidth * texelBits(f) / 8) & ~(PITCH_UNIT - 1);
    return bytes ? bytes : PITCH_UNIT;
}
// Compressed levels: blocks per row of blocks (buffer width / 4).
constexpr uint32_t blocksPerRow(uint32_t bufferWidth) { return bufferWidth / 4; }

// Swizzled layout: the image is cut into blocks 16 bytes wide and 8 rows
// tall, each stored as 128 contiguous bytes, blocks left to right, then
// block row by block row. Offset of byte `column` of row `y`.
constexpr uint32_t SWIZZLE_BLOCK_WIDTH = 16;
constexpr uint32_t SWIZZLE_BLOCK_ROWS = 8;
constexpr uint32_t swizzledOffset(uint32_t column, uint32_t y, uint32_t pitch) {
    uint32_t blocks = pitch / SWIZZLE_BLOCK_WIDTH;
    return ((y / SWIZZLE_BLOCK_ROWS) * blocks + column / SWIZZLE_BLOCK_WIDTH) *
               (SWIZZLE_BLOCK_WIDTH * SWIZZLE_BLOCK_ROWS) +
           (y % SWIZZLE_BLOCK_ROWS) * SWIZZLE_BLOCK_WIDTH + column % SWIZZLE_BLOCK_WIDTH;
}

// Where one level lies: its size (powers of two), the pitch of its rows
// (bytes; for compressed formats, blocks per row) and its layout.
struct LevelShape {
    TexelFormat format = TexelFormat::Rgba8888;
    uint32_t widthLog2 = 0, heightLog2 = 0;
    uint32_t bufferWidth = 0;  // texels, as the buffer-width register gives it
    bool swizzled = false;     // ignored by compressed formats
};
// Bytes from the level's address to one past the last byte any texel of
// the level reads.
uint64_t levelBytes(const LevelShape &shape);

// The index arithmetic of the palette formats, and the palette's own format.
struct PaletteLookup {
    PixelFormat format = PixelFormat::Rgb565;
    uint32_t shift = 0;  // 0-31
    uint32_t mask = 0;   // 0-255
    uint32_t start = 0;  // in units of 16 entries, 0-31
    // index = ((raw >> shift) & mask) | start * 16
    uint32_t index(uint32_t raw) const { return ((raw >> shift) & mask) | (start << 4); }
};

// The engine's own palette memory: a palette load copies console memory
// into it when the load command executes; textures read the copy, so later
// changes to the console memory have no effect until the next load.
class PaletteMemory {
public:
    static constexpr uint32_t BYTES = 1024;
    static constexpr uint32_t LOAD_UNIT = 32;  // a load counts 32-byte blocks

    // Copies `blocks` x 32 bytes (at most the memory's size) from a
    // physical address. False, and the memory unchanged, when they are not
    // all readable console memory.
    bool load(uint32_t physical, uint32_t blocks);

    // Entries widened to 8-8-8-8, `count` of them from entry 0.
    static constexpr uint32_t entries(PixelFormat f) { return f == PixelFormat::Rgba8888 ? 256 : 512; }
    void expand(PixelFormat format, std::array<uint32_t, 512> &out) const;

    const std::array<uint8_t, BYTES> &bytes() const { return bytes_; }

private:
    std::array<uint8_t, BYTES> bytes_{};
};

// Decoding of compressed blocks: the texel at (x, y) (0-3) of the block at
// `block`, as an 8-8-8-8 colour.
uint32_t dxt1Texel(const uint8_t *block, uint32_t x, uint32_t y);
uint32_t dxt3Texel(const uint8_t *block, uint32_t x, uint32_t y);
uint32_t dxt5Texel(const uint8_t *block, uint32_t x, uint32_t y);

}  // namespace mirl::emu::engine
