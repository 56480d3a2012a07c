// Texel formats of images: sizes, layout and decoding.
#include "graphics/image_formats.h"

#include <mirl/ge.h>

#include <algorithm>
#include <cstring>

namespace mirl::formats {
namespace {

// Widens an n-bit channel to 8 bits by repeating its top bits, so that full
// scale stays full scale (as the engine widens texels).
constexpr uint32_t widen(uint32_t value, int bits) {
    // At 5 bits, 31 becomes 248, and 248 | 7 = 255. At 4 bits, 8 becomes 128 | 8 = 136, and 0
    // stays 0.
    value &= (1u << bits) - 1;
    uint32_t wide = value << (8 - bits);
    return (wide | (wide >> bits)) & 0xFF;
}

// The nearest n-bit value of an 8-bit channel, for the widening above.
constexpr uint32_t narrow(uint32_t channel, int bits) {
    // bestDistance starts above any possible distance (at most 255), so the first candidate always
    // wins once.
    uint32_t best = 0, bestDistance = 256;
    // The candidates are the top bits v and its neighbours, clamped to the format's range. For 136
    // at 4 bits, v = 8, and widened 7, 8 and 9 are 119, 136 and 153, so 8 wins.
    for (uint32_t v = channel >> (8 - bits), k = v > 0 ? v - 1 : 0; k <= v + 1 && k < (1u << bits); ++k) {
        uint32_t wide = widen(k, bits), distance = wide > channel ? wide - channel : channel - wide;
        // With strict <, a tie keeps the lower value.
        if (distance < bestDistance) best = k, bestDistance = distance;
    }
    return best;
}
// Every 8-bit channel comes back from its narrowed form as close as the bits allow.
static_assert(widen(narrow(255, 5), 5) == 255 && widen(narrow(0, 4), 4) == 0 && widen(narrow(136, 4), 4) == 136);

// Red is the low byte and alpha the top byte, the same order that encode16 unpacks.
constexpr Color rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

}  // namespace

// Every value from IMAGE_FORMAT_8888 to IMAGE_FORMAT_PALETTE8 counts as known.
bool known(int format) { return format >= IMAGE_FORMAT_8888 && format <= IMAGE_FORMAT_PALETTE8; }
bool compact(int format) { return format != IMAGE_FORMAT_8888; }
bool paletted(int format) { return format == IMAGE_FORMAT_PALETTE4 || format == IMAGE_FORMAT_PALETTE8; }

int texelBits(int format) {
    switch (format) {
    case IMAGE_FORMAT_PALETTE4: return 4;
    case IMAGE_FORMAT_PALETTE8: return 8;
    case IMAGE_FORMAT_8888: return 32;
    // The default of 16 bits covers 5-6-5, 5-5-5-1 and 4-4-4-4, and also any value known()
    // rejects.
    default: return 16;
    }
}

int paletteEntries(int format) {
    return format == IMAGE_FORMAT_PALETTE4 ? 16 : format == IMAGE_FORMAT_PALETTE8 ? 256 : 0;
}

int engineFormat(int format) {
    switch (format) {
    case IMAGE_FORMAT_5650: return GE_PIXEL_5650;
    case IMAGE_FORMAT_5551: return GE_PIXEL_5551;
    case IMAGE_FORMAT_4444: return GE_PIXEL_4444;
    case IMAGE_FORMAT_PALETTE4: return 4;  // the engine's 4-bit palette texels
    case IMAGE_FORMAT_PALETTE8: return 5;  // and 8-bit ones
    // Any other value, including an unknown one, maps to GE_PIXEL_8888.
    default: return GE_PIXEL_8888;
    }
}

const char *name(int format) {
    switch (format) {
    case IMAGE_FORMAT_8888: return "8-8-8-8";
    case IMAGE_FORMAT_5650: return "5-6-5";
    case IMAGE_FORMAT_5551: return "5-5-5-1";
    case IMAGE_FORMAT_4444: return "4-4-4-4";
    case IMAGE_FORMAT_PALETTE4: return "4-bit palette";
    case IMAGE_FORMAT_PALETTE8: return "8-bit palette";
    default: return "unknown";
    }
}

int blockWidth(int width, int format) {
    // The floor is 128 bits divided by the texel size: 32 texels at 4 bits, 16 at 8 bits and 8 at
    // 16 bits. 8888 is given a floor of 1.
    int minimum = static_cast<int>(ROW_UNIT_BYTES * 8 / static_cast<size_t>(texelBits(format)));
    return std::max(imageNextPow2(width), format == IMAGE_FORMAT_8888 ? 1 : minimum);
}

size_t blockBytes(int textureWidth, int textureHeight, int format) {
    if (textureWidth <= 0 || textureHeight <= 0) return 0;
    // The product is taken in 64 bits and rounded up to whole bytes: a 1 x 1 block at 4 bits takes
    // 1 byte.
    const uint64_t bits = static_cast<uint64_t>(textureWidth) * static_cast<uint64_t>(textureHeight) *
                          static_cast<uint64_t>(texelBits(format));
    const uint64_t bytes = (bits + 7) / 8;
    return bytes > SIZE_MAX ? 0 : static_cast<size_t>(bytes);
}

size_t rowBytes(const Image *image) {
    // Rounded up as well, so a 1-texel row at 4 bits takes 1 byte; the rows are rowBytes apart in
    // texel and convertTexels.
    return (static_cast<size_t>(image->textureWidth) * static_cast<size_t>(texelBits(image->format)) + 7) / 8;
}

uint32_t encode16(Color color, int format) {
    const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF, a = color >> 24;
    switch (format) {
    case IMAGE_FORMAT_5650: return narrow(r, 5) | narrow(g, 6) << 5 | narrow(b, 5) << 11;
    // Alpha at or above 128 sets the single alpha bit.
    case IMAGE_FORMAT_5551: return narrow(r, 5) | narrow(g, 5) << 5 | narrow(b, 5) << 10 | (a >= 128 ? 0x8000u : 0);
    default: return narrow(r, 4) | narrow(g, 4) << 4 | narrow(b, 4) << 8 | narrow(a, 4) << 12;
    }
}

Color decode16(uint32_t raw, int format) {
    switch (format) {
    // 5-6-5 has no alpha, so it decodes opaque.
    case IMAGE_FORMAT_5650: return rgba(widen(raw, 5), widen(raw >> 5, 6), widen(raw >> 11, 5), 255);
    case IMAGE_FORMAT_5551:
        return rgba(widen(raw, 5), widen(raw >> 5, 5), widen(raw >> 10, 5), (raw & 0x8000) ? 255 : 0);
    default: return rgba(widen(raw, 4), widen(raw >> 4, 4), widen(raw >> 8, 4), widen(raw >> 12, 4));
    }
}

Color texel(const Image *image, int x, int y) {
    const auto *row = reinterpret_cast<const uint8_t *>(image->pixels) + static_cast<size_t>(y) * rowBytes(image);
    switch (image->format) {
    case IMAGE_FORMAT_8888: {
        Color c;
        std::memcpy(&c, row + 4 * static_cast<size_t>(x), sizeof c);
        return c;
    }
    // The even-low, odd-high nibble order matches the one convertTexels writes.
    case IMAGE_FORMAT_PALETTE4: return image->palette[(row[x / 2] >> ((x & 1) * 4)) & 15];
    case IMAGE_FORMAT_PALETTE8: return image->palette[row[x]];
    default: {
        uint16_t raw;
        std::memcpy(&raw, row + 2 * static_cast<size_t>(x), sizeof raw);
        return decode16(raw, image->format);
    }
    }
}

void readRow(const Image *image, int x, int y, int count, Color *out) {
    // There is no bounds check; x + count must stay within the block row.
    for (int i = 0; i < count; ++i) out[i] = texel(image, x + i, y);
}

}  // namespace mirl::formats
