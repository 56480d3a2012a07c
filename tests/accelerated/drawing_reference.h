// Straightforward software references for the accelerated draws, written
// from the engine's documented arithmetic rather than from the library:
// - the tint multiplies each channel as ((tint + 1) * texel) >> 8;
// - a blend term is ((2c + 1) * (2f + 1)) >> 10, the sum clamped once;
// - pixels whose alpha is 0 are not drawn (the alpha test), except opaque;
// - drawing keeps the frame buffer's alpha byte (its stencil);
// - nearest sampling takes floor(u) for u = u0 + (x + 0.5 - x0) * du / dx;
// - bilinear sampling takes k = trunc(16u) - 8, taps k >> 4 and the next
//   (clamped to the texture), weight k & 15, two row lerps then one column
//   lerp, each >> 4.
#pragma once

#include <mirl/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mirl::test::reference {

inline int channel(Color c, int i) { return static_cast<int>(c >> (8 * i) & 0xFF); }

inline Color pack(const int channels[4]) {
    Color c = 0;
    for (int i = 0; i < 4; ++i) c |= static_cast<Color>(std::clamp(channels[i], 0, 255)) << (8 * i);
    return c;
}

inline Color modulate(Color tint, Color texel) {
    int out[4];
    for (int i = 0; i < 4; ++i) out[i] = ((channel(tint, i) + 1) * channel(texel, i)) >> 8;
    return pack(out);
}

inline int term(int c, int f) { return ((2 * c + 1) * (2 * f + 1)) >> 10; }

// The frame-buffer pixel after drawing `source` over `destination`.
inline Color blend(int mode, Color source, Color destination) {
    int alpha = channel(source, 3);
    if (mode != GFX_BLEND_OPAQUE && alpha == 0) return destination;
    int out[4];
    for (int i = 0; i < 3; ++i) {
        int s = channel(source, i), d = channel(destination, i);
        switch (mode) {
        case GFX_BLEND_ALPHA: out[i] = term(s, alpha) + term(d, 255 - alpha); break;
        case GFX_BLEND_ADD: out[i] = term(s, alpha) + term(d, 255); break;
        case GFX_BLEND_MULTIPLY: out[i] = term(s, d) + term(d, 0); break;
        case GFX_BLEND_SUBTRACT: out[i] = term(d, 255) - term(s, alpha); break;
        default: out[i] = s; break;
        }
    }
    out[3] = channel(destination, 3);
    return pack(out);
}

inline Color texel(const Image *image, int u, int v) { return image->pixels[v * image->textureWidth + u]; }

// u = u0 + (x + 0.5 - x0) * (u1 - u0) / (x1 - x0), at pixel x.
inline double along(int x, double x0, double x1, double u0, double u1) {
    return u0 + (x + 0.5 - x0) * (u1 - u0) / (x1 - x0);
}

inline Color nearest(const Image *image, double u, double v) {
    return texel(image, static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
}

inline Color bilinear(const Image *image, double u, double v, int width, int height) {
    auto taps = [](double coordinate, int size, int &first, int &second, int &weight) {
        int k = static_cast<int>(std::trunc(coordinate * 16)) - 8;
        first = std::clamp(k >> 4, 0, size - 1);
        second = std::clamp((k >> 4) + 1, 0, size - 1);
        weight = k & 15;
    };
    int u0, u1, fu, v0, v1, fv;
    taps(u, width, u0, u1, fu);
    taps(v, height, v0, v1, fv);
    int out[4];
    for (int i = 0; i < 4; ++i) {
        int top = (channel(texel(image, u0, v0), i) * (16 - fu) + channel(texel(image, u1, v0), i) * fu) >> 4;
        int bottom = (channel(texel(image, u0, v1), i) * (16 - fu) + channel(texel(image, u1, v1), i) * fu) >> 4;
        out[i] = (top * (16 - fv) + bottom * fv) >> 4;
    }
    return pack(out);
}

// Largest difference of the colour channels.
inline int distance(Color a, Color b) {
    int largest = 0;
    for (int i = 0; i < 3; ++i) largest = std::max(largest, std::abs(channel(a, i) - channel(b, i)));
    return largest;
}

}  // namespace mirl::test::reference
