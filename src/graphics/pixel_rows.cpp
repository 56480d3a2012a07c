// The portable row loops (the blend and mask formulas as plain integer
// code) and the choice of row form for the processor the module runs on.
#include "graphics/pixel_rows.h"

#include <algorithm>

#include "graphics/pixel_rows_vector.h"

namespace mirl::graphics {

namespace {

constexpr Color ALPHA_MASK = 0xFF000000u;
constexpr Color RED_BLUE_MASK = 0x00FF00FFu;  // two 16-bit lanes, one channel each
constexpr Color GREEN_MASK = 0x0000FF00u;
constexpr unsigned OPAQUE = 255;

// Rows are worked in groups of a fixed number of pixels, then the rest one
// by one: a fixed group is what lets the compiler use vector registers
// without further checks.
constexpr int GROUP = 8;

// One pixel of the blend: an opaque source replaces the destination; any
// other source is weighted by sa and the destination by 255 - sa, each
// product shifted down by 8 on its own. Red and blue are worked in two 16-bit
// lanes of one word: each product is at most 255 * 255 and so stays in its
// lane, and each lane's sum is at most 254, so nothing carries across.
inline Color blendTranslucent(Color s, Color d) {
    unsigned sa = s >> 24;
    unsigned da = d >> 24;
    unsigned dw = OPAQUE - sa;
    Color rb = ((((s & RED_BLUE_MASK) * sa) >> 8) & RED_BLUE_MASK) + ((((d & RED_BLUE_MASK) * dw) >> 8) & RED_BLUE_MASK);
    Color g = ((((s & GREEN_MASK) * sa) >> 8) & GREEN_MASK) + ((((d & GREEN_MASK) * dw) >> 8) & GREEN_MASK);
    unsigned alpha = std::min(da + sa, OPAQUE);
    return rb | g | alpha << 24;
}

inline Color blendPixel(Color s, Color d) { return (s >> 24) == OPAQUE ? s : blendTranslucent(s, d); }

// floor(x / 255) for 0 <= x <= 255 * 255, worked on two 16-bit lanes at once:
// (x + 1 + (x >> 8)) >> 8 equals x / 255 over that range, and no lane
// reaches 2^16 on the way, so the lanes never carry into each other.
constexpr Color divide255Lanes(Color lanes) {
    return ((lanes + 0x00010001u + ((lanes >> 8) & RED_BLUE_MASK)) >> 8) & RED_BLUE_MASK;
}

constexpr bool divide255Exact() {
    for (Color x = 0; x <= 255 * 255; ++x) {
        if (divide255Lanes(x) != x / 255) return false;
        if (divide255Lanes(x << 16) != (x / 255) << 16) return false;
    }
    return true;
}
static_assert(divide255Exact(), "the lane division by 255 must be exact for every product of two bytes");

// out_c = d_c * (255 - m) / 255 + k_c * m / 255 for red, green and blue, each
// quotient taken on its own; the target keeps its alpha.
inline Color maskPixel(Color d, Color k, unsigned m) {
    unsigned dw = OPAQUE - m;
    Color rb = divide255Lanes((d & RED_BLUE_MASK) * dw) + divide255Lanes((k & RED_BLUE_MASK) * m);
    Color g = divide255Lanes(((d >> 8) & 0xFFu) * dw) + divide255Lanes(((k >> 8) & 0xFFu) * m);
    return rb | g << 8 | (d & ALPHA_MASK);
}

}  // namespace

void blendRowPortable(const Color *__restrict source, Color *__restrict destination, int width) {
    int i = 0;
    for (; i + GROUP <= width; i += GROUP) {
        Color opaque = ALPHA_MASK;
        for (int k = 0; k < GROUP; ++k) opaque &= source[i + k];
        if (opaque == ALPHA_MASK) {
            // A run of opaque pixels is a plain copy.
            for (int k = 0; k < GROUP; ++k) destination[i + k] = source[i + k];
        } else {
            // Worked as a group; opaque pixels among them still take the
            // source unchanged.
            for (int k = 0; k < GROUP; ++k) {
                Color s = source[i + k];
                Color blended = blendTranslucent(s, destination[i + k]);
                destination[i + k] = (s >> 24) == OPAQUE ? s : blended;
            }
        }
    }
    for (; i < width; ++i) destination[i] = blendPixel(source[i], destination[i]);
}

void blendRowInOrder(const Color *source, Color *destination, int width) {
    for (int i = 0; i < width; ++i) destination[i] = blendPixel(source[i], destination[i]);
}

void maskRowPortable(const unsigned char *coverage, Color color, Color *target, int width) {
    // The formula itself keeps the pixel at coverage 0 and gives the colour
    // at 255, so every value takes the same path: no branches for
    // anti-aliased edges to mispredict.
    int c = 0;
    for (; c + GROUP <= width; c += GROUP)
        for (int k = 0; k < GROUP; ++k) target[c + k] = maskPixel(target[c + k], color, coverage[c + k]);
    for (; c < width; ++c) target[c] = maskPixel(target[c], color, coverage[c]);
}

namespace {

struct Choice {
    PixelRows forms[3];
    int count = 0;
};

Choice chooseForms() {
    Choice choice;
    choice.forms[choice.count++] = {"portable", blendRowPortable, maskRowPortable};
#if defined(__x86_64__)
    choice.forms[choice.count++] = {"sse2", blendRowSse2, maskRowSse2};
    // The AVX2 form only where the processor and the system both have it.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) choice.forms[choice.count++] = {"avx2", blendRowAvx2, maskRowAvx2};
#endif
    return choice;
}

const Choice &forms() {
    static const Choice choice = chooseForms();
    return choice;
}

}  // namespace

const PixelRows *pixelRowsAvailable(int *count) {
    *count = forms().count;
    return forms().forms;
}

const PixelRows &pixelRows() { return forms().forms[forms().count - 1]; }

}  // namespace mirl::graphics
