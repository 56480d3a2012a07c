// Builds engine command lists in console memory, written through the
// uncached view as the module writes its lists, with the engine's named
// commands and register fields.
#pragma once

#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/registers.h"

namespace mirl::enginetest {

using namespace mirl::emu::engine;

constexpr uint32_t VRAM = 0x04000000;
constexpr uint32_t VRAM_SIZE = 0x200000;

inline uint32_t consoleAddress(const void *pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
template <class T>
T *uncached(T *pointer) {
    return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(pointer) | UNCACHED_VIEW);
}
// Host pointer to video memory at an offset (uncached view).
template <class T = uint8_t>
T *vram(uint32_t offset) {
    return reinterpret_cast<T *>(uintptr_t{(VRAM | UNCACHED_VIEW) + offset});
}

inline uint32_t word(Command command, uint32_t argument) { return commandWord(command, argument); }
template <RegisterWord Word>
uint32_t word(Command command, Word fields) {
    return commandWord(command, fields.word);
}
// Address base word and low 24 bits of a console address.
inline AddressBaseWord baseOf(uint32_t address) { return addressBase(address); }
inline AddressBaseWord baseOf(const void *pointer) { return baseOf(consoleAddress(pointer)); }
inline AddressWord lowOf(uint32_t address) { return lowAddress(address); }
inline AddressWord lowOf(const void *pointer) { return lowOf(consoleAddress(pointer)); }

// The records of the module's two vertex types.
using ColourVertex = GeClearVertex;
using TextureVertex = GeSpriteVertex;
static_assert(sizeof(ColourVertex) == 12);
static_assert(sizeof(TextureVertex) == 10);

constexpr VertexTypeWord COLOUR_VERTEX =
    VertexTypeWord{}.colour(ColourFormat::Rgba8888).position(NumberFormat::Int16).through(true);
constexpr VertexTypeWord TEXTURE_VERTEX =
    VertexTypeWord{}.texcoord(NumberFormat::Int16).position(NumberFormat::Int16).through(true);
static_assert(COLOUR_VERTEX.word == GE_VERTEX_TYPE_CLEAR && TEXTURE_VERTEX.word == GE_VERTEX_TYPE_SPRITE);

inline CoordinatesWord coordinates(int x, int y) {
    return CoordinatesWord{}.x(static_cast<uint32_t>(x)).y(static_cast<uint32_t>(y));
}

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
    ListBuilder &command(Command command, uint32_t argument) { return raw(word(command, argument)); }
    template <RegisterWord Word>
    ListBuilder &command(Command command, Word fields) {
        return raw(word(command, fields));
    }
    ListBuilder &enable(Command command, bool on = true) { return this->command(command, EnableWord{}.enable(on)); }
    ListBuilder &finishAndEnd(uint32_t value = 0) {
        return command(Command::FINISH, HandlerWord{}.value(value)).command(Command::END, 0);
    }
    // Address base and a jump or call to `target`.
    ListBuilder &go(Command command, const void *target) {
        return this->command(Command::ADDRESS_BASE, baseOf(target)).command(command, lowOf(target));
    }

    // Inline data jumped over by the engine (address base + jump).
    void *reserve(size_t bytes) {
        uint32_t *next = cursor_ + 2 + (bytes + 3) / 4;
        go(Command::JUMP, next);
        void *data = cursor_;
        cursor_ = next;
        return data;
    }

    // Every state register reset by the module's start-up list.
    ListBuilder &resetState() {
        for (size_t i = 0; i + 2 < GE_STARTUP_LIST_WORDS; ++i) raw(geStartupList[i]);
        return *this;
    }
    ListBuilder &drawBuffer(int format, uint32_t offset, int width) {
        command(Command::DRAW_BUFFER_FORMAT, DrawFormatWord{}.format(static_cast<PixelFormat>(format)));
        command(Command::DRAW_BUFFER, lowOf(offset));
        return command(Command::DRAW_BUFFER_WIDTH,
                       BufferWidthWord{}.width(static_cast<uint32_t>(width)).highBits(offset >> 24));
    }
    ListBuilder &depthBuffer(uint32_t offset, int width) {
        command(Command::DEPTH_BUFFER, lowOf(offset));
        return command(Command::DEPTH_BUFFER_WIDTH,
                       BufferWidthWord{}.width(static_cast<uint32_t>(width)).highBits(offset >> 24));
    }
    // Region and scissor, inclusive ends.
    ListBuilder &region(int x0, int y0, int x1, int y1) {
        command(Command::REGION_START, coordinates(x0, y0));
        return command(Command::REGION_END, coordinates(x1, y1));
    }
    ListBuilder &scissor(int x0, int y0, int x1, int y1) {
        command(Command::SCISSOR_START, coordinates(x0, y0));
        return command(Command::SCISSOR_END, coordinates(x1, y1));
    }
    ListBuilder &clip(int x0, int y0, int x1, int y1) { return region(x0, y0, x1, y1).scissor(x0, y0, x1, y1); }
    // Texture level 0 with its pixel format, enabled, function replace RGBA.
    ListBuilder &texture(const void *pixels, int format, int widthLog2, int heightLog2, int stride) {
        uint32_t address = consoleAddress(pixels);
        command(Command::TEXTURE_ADDRESS, lowOf(address));
        command(Command::TEXTURE_BUFFER_WIDTH,
                TextureBufferWidthWord{}.width(static_cast<uint32_t>(stride)).highBits(address >> 24));
        command(Command::TEXTURE_SIZE, TextureSizeWord{}
                                           .widthLog2(static_cast<uint32_t>(widthLog2))
                                           .heightLog2(static_cast<uint32_t>(heightLog2)));
        command(Command::TEXTURE_FORMAT, TextureFormatWord{}.format(static_cast<TexelFormat>(format)));
        command(Command::TEXTURE_FUNCTION, TextureFunctionWord{}.function(TextureFunction::Replace).alpha(true));
        return enable(Command::TEXTURE_MAPPING);
    }
    ListBuilder &vertices(const void *data) { return go(Command::VERTEX_ADDRESS, data); }
    ListBuilder &primitive(PrimitiveType type, uint32_t count) {
        return command(Command::DRAW_PRIMITIVES, PrimitiveWord{}.type(type).count(count));
    }
    ListBuilder &sprite(ColourVertex a, ColourVertex b) {
        auto *data = static_cast<ColourVertex *>(reserve(2 * sizeof(ColourVertex)));
        data[0] = a;
        data[1] = b;
        command(Command::VERTEX_TYPE, COLOUR_VERTEX);
        vertices(data);
        return primitive(PrimitiveType::Sprites, 2);
    }
    ListBuilder &texturedSprite(TextureVertex a, TextureVertex b) {
        auto *data = static_cast<TextureVertex *>(reserve(2 * sizeof(TextureVertex)));
        data[0] = a;
        data[1] = b;
        command(Command::VERTEX_TYPE, TEXTURE_VERTEX);
        vertices(data);
        return primitive(PrimitiveType::Sprites, 2);
    }
    // A block transfer of `width` x `height` pixels of 4 bytes (else 2) from
    // (sx, sy) of `source` to (dx, dy) of `destination`, strides in pixels.
    ListBuilder &copyRect(const void *source, int sourceStride, int sx, int sy, const void *destination,
                          int destinationStride, int dx, int dy, int width, int height, bool fourBytes) {
        const uint32_t from = consoleAddress(source), to = consoleAddress(destination);
        auto stride = [](uint32_t address, int pixels) {
            return BufferWidthWord{}.width(static_cast<uint32_t>(pixels)).highBits(address >> 24);
        };
        command(Command::TRANSFER_SOURCE, lowOf(from)).command(Command::TRANSFER_SOURCE_WIDTH, stride(from, sourceStride));
        command(Command::TRANSFER_SOURCE_POSITION, coordinates(sx, sy));
        command(Command::TRANSFER_DESTINATION, lowOf(to))
            .command(Command::TRANSFER_DESTINATION_WIDTH, stride(to, destinationStride));
        command(Command::TRANSFER_DESTINATION_POSITION, coordinates(dx, dy));
        command(Command::TRANSFER_SIZE,
                SizeWord{}.width(static_cast<uint32_t>(width)).height(static_cast<uint32_t>(height)));
        return command(Command::TRANSFER_START, TransferStartWord{}.fourBytes(fourBytes));
    }
    // Clear-mode sprite over [x0, x1) x [y0, y1); flags: colour 1, stencil 2, depth 4.
    ListBuilder &clear(int flags, uint32_t colour, uint16_t z, int x0, int y0, int x1, int y1) {
        command(Command::CLEAR_MODE,
                ClearModeWord{}.enable(true).colour(flags & 1).stencil(flags & 2).depth(flags & 4));
        sprite({0, static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(z), 0},
               {colour, static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(z), 0});
        return command(Command::CLEAR_MODE, 0);
    }

private:
    uint32_t *begin_, *cursor_, *limit_;
};

// Lists written with the module's own encoder: opens the immediate list
// with every register at its start-up value (the display-list layer reset
// first, with mirl::test::freshGeLayer).
inline void beginStartupList(uint32_t *buffer) {
    geListBegin(GE_LIST_IMMEDIATE, buffer);
    for (int i = 0; i + 2 < GE_STARTUP_LIST_WORDS; ++i)
        geEmit(static_cast<int>(opcodeOf(geStartupList[i])), static_cast<int32_t>(argumentOf(geStartupList[i])));
}

// Enqueues a list without stall or handlers and waits for it.
inline int runList(const ListBuilder &list, int callbackId = -1) {
    int id = sceGeListEnQueue(list.begin(), nullptr, callbackId, nullptr);
    EXPECT_GT(id, 0);
    EXPECT_EQ(sceGeListSync(id, 0), 0);
    return id;
}

}  // namespace mirl::enginetest
