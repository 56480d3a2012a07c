// Shared helpers of the console tests: reading and poisoning the console's
// buffer in video memory in any pixel mode.
#pragma once

#include <mirl/console.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace console_test {

constexpr uintptr_t VRAM_CACHED = 0x04000000;
constexpr uintptr_t VRAM_UNCACHED = 0x44000000;
constexpr size_t VRAM_BYTES = 0x200000;
constexpr int BUFFER_PIXELS = 0x22000;
constexpr uint32_t POISON = 0xA5A5A5A5;

inline int pixelBytes(uint32_t mode) { return mode == 3 ? 4 : 2; }

// Fills all of video memory with the poison pattern.
inline void poisonVideoMemory() {
    std::memset(reinterpret_cast<void *>(VRAM_UNCACHED), 0xA5, VRAM_BYTES);
}

inline std::vector<uint8_t> snapshotVideoMemory() {
    const auto *bytes = reinterpret_cast<const uint8_t *>(VRAM_UNCACHED);
    return std::vector<uint8_t>(bytes, bytes + VRAM_BYTES);
}

inline uint32_t poisonPixel(uint32_t mode) { return mode == 3 ? POISON : POISON & 0xFFFF; }

// A buffer of 512-pixel rows at `base` in one pixel mode.
struct BufferView {
    uintptr_t base = VRAM_UNCACHED;
    uint32_t mode = 3;

    uintptr_t address(int x, int y) const {
        return base + static_cast<uintptr_t>(static_cast<intptr_t>(x + y * 512) * pixelBytes(mode));
    }
    uint32_t get(int x, int y) const {
        if (mode == 3) return *reinterpret_cast<const uint32_t *>(address(x, y));
        return *reinterpret_cast<const uint16_t *>(address(x, y));
    }
    void set(int x, int y, uint32_t value) const {
        if (mode == 3)
            *reinterpret_cast<uint32_t *>(address(x, y)) = value;
        else
            *reinterpret_cast<uint16_t *>(address(x, y)) = static_cast<uint16_t>(value);
    }
    // Sets the pixels of the rectangle to `value`.
    void paint(int x0, int y0, int width, int height, uint32_t value) const {
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x) set(x, y, value);
    }
    // Number of pixels of the rectangle that differ from `value`.
    int countOther(int x0, int y0, int width, int height, uint32_t value) const {
        int count = 0;
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x) count += get(x, y) != value;
        return count;
    }
};

// Colours whose converted forms are known, by mode 0..3.
struct KnownColor {
    Color color;
    uint32_t converted[4];
};
constexpr KnownColor RED{0xFF0000FF, {0x001F, 0x801F, 0xF00F, 0xFF0000FF}};
constexpr KnownColor MIXED{0x40C08020, {0xC404, 0xE204, 0x4C82, 0x40C08020}};
constexpr KnownColor WHITE{0xFFFFFFFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF}};
constexpr KnownColor BLACK_CLEAR{0x00000000, {0x0000, 0x0000, 0x0000, 0x00000000}};

inline bool glyphBit(int code, int row, int column) {
    return (FONT_8X8[code * 8 + row] & (0x80 >> column)) != 0;
}

}  // namespace console_test
