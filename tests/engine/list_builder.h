// Builds engine command lists from raw words in console memory, written
// through the uncached view as the module writes its lists.
#pragma once

#include <gtest/gtest.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace mirl::enginetest {

constexpr uint32_t UNCACHED = 0x40000000;
constexpr uint32_t VRAM = 0x04000000;
constexpr uint32_t VRAM_SIZE = 0x200000;

inline uint32_t consoleAddress(const void *pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
template <class T>
T *uncached(T *pointer) {
    return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) | UNCACHED);
}
// Host pointer to video memory at an offset (uncached view).
template <class T = uint8_t>
T *vram(uint32_t offset) {
    return reinterpret_cast<T *>(uintptr_t{(VRAM | UNCACHED) + offset});
}

constexpr uint32_t word(uint32_t opcode, uint32_t argument) { return opcode << 24 | (argument & 0xFFFFFF); }

// Vertex records of the two formats in use.
struct ColourVertex {
    uint32_t colour;
    int16_t x, y, z;
    uint16_t padding;
};
static_assert(sizeof(ColourVertex) == 12);
struct TextureVertex {
    uint16_t u, v;
    int16_t x, y, z;
};
static_assert(sizeof(TextureVertex) == 10);

constexpr uint32_t COLOUR_VERTEX = 0x80011C;
constexpr uint32_t TEXTURE_VERTEX = 0x800102;

class ListBuilder {
public:
    ListBuilder(uint32_t *storage, size_t words) : begin_(uncached(storage)), cursor_(begin_), limit_(begin_ + words) {}

    uint32_t *begin() const { return begin_; }
    uint32_t *cursor() const { return cursor_; }

    ListBuilder &raw(uint32_t value) {
        EXPECT_LT(cursor_, limit_) << "list storage too small";
        if (cursor_ < limit_) *cursor_++ = value;
        return *this;
    }
    ListBuilder &command(uint32_t opcode, uint32_t argument) { return raw(word(opcode, argument)); }
    ListBuilder &finishAndEnd(uint32_t value = 0) { return command(0x0F, value).command(0x0C, 0); }

    // Inline data jumped over by the engine (address base + jump).
    void *reserve(size_t bytes) {
        uint32_t *next = cursor_ + 2 + (bytes + 3) / 4;
        uint32_t target = consoleAddress(next);
        command(0x10, (target >> 8) & 0xF0000);
        command(0x08, target & 0xFFFFFF);
        void *data = cursor_;
        cursor_ = next;
        return data;
    }

    // Every state register of the start-up list back to 0, as after it.
    ListBuilder &resetState();
    ListBuilder &drawBuffer(int format, uint32_t offset, int width) {
        command(0xD2, static_cast<uint32_t>(format));
        command(0x9C, offset);
        return command(0x9D, ((offset & 0xFF000000) >> 8) | static_cast<uint32_t>(width));
    }
    ListBuilder &depthBuffer(uint32_t offset, int width) {
        command(0x9E, offset);
        return command(0x9F, ((offset & 0xFF000000) >> 8) | static_cast<uint32_t>(width));
    }
    // Region and scissor, inclusive ends.
    ListBuilder &clip(int x0, int y0, int x1, int y1) {
        command(0x15, static_cast<uint32_t>(x0 | y0 << 10));
        command(0x16, static_cast<uint32_t>(x1 | y1 << 10));
        command(0xD4, static_cast<uint32_t>(x0 | y0 << 10));
        return command(0xD5, static_cast<uint32_t>(x1 | y1 << 10));
    }
    ListBuilder &scissor(int x0, int y0, int x1, int y1) {
        command(0xD4, static_cast<uint32_t>(x0 | y0 << 10));
        return command(0xD5, static_cast<uint32_t>(x1 | y1 << 10));
    }
    // Texture level 0 with its pixel format, enabled, function replace RGBA.
    ListBuilder &texture(const void *pixels, int format, int widthLog2, int heightLog2, int stride) {
        uint32_t address = consoleAddress(pixels);
        command(0xA0, address & 0xFFFFFF);
        command(0xA8, ((address >> 8) & 0xF0000) | static_cast<uint32_t>(stride));
        command(0xB8, static_cast<uint32_t>(heightLog2 << 8 | widthLog2));
        command(0xC3, static_cast<uint32_t>(format));
        command(0xC9, 3 | 1 << 8);
        return command(0x1E, 1);
    }
    ListBuilder &vertices(const void *data) {
        uint32_t address = consoleAddress(data);
        command(0x10, (address >> 8) & 0xF0000);
        return command(0x01, address & 0xFFFFFF);
    }
    ListBuilder &sprite(ColourVertex a, ColourVertex b) {
        auto *data = static_cast<ColourVertex *>(reserve(2 * sizeof(ColourVertex)));
        data[0] = a;
        data[1] = b;
        command(0x12, COLOUR_VERTEX);
        vertices(data);
        return command(0x04, 6 << 16 | 2);
    }
    ListBuilder &texturedSprite(TextureVertex a, TextureVertex b) {
        auto *data = static_cast<TextureVertex *>(reserve(2 * sizeof(TextureVertex)));
        data[0] = a;
        data[1] = b;
        command(0x12, TEXTURE_VERTEX);
        vertices(data);
        return command(0x04, 6 << 16 | 2);
    }
    // Clear-mode sprite over [x0, x1) x [y0, y1).
    ListBuilder &clear(int flags, uint32_t colour, uint16_t z, int x0, int y0, int x1, int y1) {
        command(0xD3, static_cast<uint32_t>(flags << 8 | 1));
        sprite({0, static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(z), 0},
               {colour, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(z), 0});
        return command(0xD3, 0);
    }

private:
    uint32_t *begin_, *cursor_, *limit_;
};

// The start-up list's opcode ranges (state registers).
struct OpcodeRange {
    uint32_t first, last;
};
inline constexpr OpcodeRange STATE_REGISTERS[] = {
    {0x01, 0x02}, {0x10, 0x10}, {0x12, 0x13}, {0x15, 0x28}, {0x2A, 0x33}, {0x36, 0x38},
    {0x3A, 0x4D}, {0x50, 0x51}, {0x53, 0x58}, {0x5B, 0xB5}, {0xB8, 0xD0}, {0xD2, 0xE9},
    {0xEB, 0xEC}, {0xEE, 0xEE}, {0xF0, 0xF9},
};

inline ListBuilder &ListBuilder::resetState() {
    for (const auto &range : STATE_REGISTERS)
        for (uint32_t opcode = range.first; opcode <= range.last; ++opcode) command(opcode, 0);
    return *this;
}

// Enqueues a list without stall or handlers and waits for it.
inline int runList(const ListBuilder &list, int callbackId = -1) {
    int id = sceGeListEnQueue(list.begin(), nullptr, callbackId, nullptr);
    EXPECT_GT(id, 0);
    EXPECT_EQ(sceGeListSync(id, 0), 0);
    return id;
}

}  // namespace mirl::enginetest
