// The four pixel formats of draw buffers, textures and transfers, red always
// in the lowest bits: 0 = 5-6-5, 1 = 5-5-5-1, 2 = 4-4-4-4, 3 = 8-8-8-8.
// Colours inside the engine are 0xAABBGGRR words.
#pragma once

#include <cstdint>

namespace mirl::emu::engine {

constexpr int FORMAT_5650 = 0;
constexpr int FORMAT_5551 = 1;
constexpr int FORMAT_4444 = 2;
constexpr int FORMAT_8888 = 3;

constexpr int bytesPerPixel(int format) { return format == FORMAT_8888 ? 4 : 2; }

// Widens an n-bit channel to 8 bits by repeating its top bits, so full
// scale stays full scale.
constexpr uint32_t widen(uint32_t value, int bits) {
    value &= (1u << bits) - 1;
    uint32_t wide = value << (8 - bits);
    return (wide | (wide >> bits)) & 0xFF;
}

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
constexpr uint32_t red(uint32_t colour) { return colour & 0xFF; }
constexpr uint32_t green(uint32_t colour) { return (colour >> 8) & 0xFF; }
constexpr uint32_t blue(uint32_t colour) { return (colour >> 16) & 0xFF; }
constexpr uint32_t alpha(uint32_t colour) { return colour >> 24; }

// A stored pixel as a colour. `noAlpha` is the alpha a 5-6-5 pixel gets:
// 255 for a texel (opaque), 0 for a draw-buffer pixel (no stencil bits).
constexpr uint32_t decodePixel(uint32_t raw, int format, uint32_t noAlpha) {
    switch (format) {
    case FORMAT_5650: return rgba(widen(raw, 5), widen(raw >> 5, 6), widen(raw >> 11, 5), noAlpha);
    case FORMAT_5551: return rgba(widen(raw, 5), widen(raw >> 5, 5), widen(raw >> 10, 5), (raw & 0x8000) ? 255 : 0);
    case FORMAT_4444: return rgba(widen(raw, 4), widen(raw >> 4, 4), widen(raw >> 8, 4), widen(raw >> 12, 4));
    default: return raw;
    }
}

// A colour in a format; channels are truncated to the format's bits.
constexpr uint32_t encodePixel(uint32_t colour, int format) {
    uint32_t r = red(colour), g = green(colour), b = blue(colour), a = alpha(colour);
    switch (format) {
    case FORMAT_5650: return (r >> 3) | (g >> 2) << 5 | (b >> 3) << 11;
    case FORMAT_5551: return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
    case FORMAT_4444: return (r >> 4) | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12;
    default: return colour;
    }
}

// The bits of a stored pixel that hold the stencil (the alpha bits).
constexpr uint32_t stencilBits(int format) {
    switch (format) {
    case FORMAT_5650: return 0;
    case FORMAT_5551: return 0x8000;
    case FORMAT_4444: return 0xF000;
    default: return 0xFF000000u;
    }
}

constexpr uint32_t pixelBits(int format) { return format == FORMAT_8888 ? 0xFFFFFFFFu : 0xFFFFu; }

}  // namespace mirl::emu::engine
