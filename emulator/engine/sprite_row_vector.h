// The library's sprite row (pixel_pipeline.h, SpriteRow) written once for
// any vector width: `Ops` gives the vector type, its number of 32-bit lanes
// and the few operations the kernel needs, and each instruction set's file
// (sprite_rows_sse2.cpp, sprite_rows_avx2.cpp) instantiates it with its own
// Ops, built with its own compiler flags. Everything here is a template of
// Ops, so no code is shared between those files.
//
// Lanes hold one pixel each (32 bits); the blend widens each half of the
// vector to 16-bit channels and packs it back in the same halves, so pixels
// keep their order at any width.
#pragma once

#include <cstdint>

#include "engine/console_access.h"
#include "engine/pixel_pipeline.h"

namespace mirl::emu::engine::fastpath::vector {

// Lanes where `left` compares with `right` as the set asks (32-bit lanes of
// values below 2^31).
template <class Ops, class V = typename Ops::V>
inline V comparedAs(V left, V right, V less, V equal, V greater) {
    return Ops::bitOr(Ops::bitOr(Ops::bitAnd(Ops::greater32(right, left), less),
                                 Ops::bitAnd(Ops::equal32(left, right), equal)),
                      Ops::bitAnd(Ops::greater32(left, right), greater));
}
template <class Ops, class V = typename Ops::V>
inline V select(V mask, V a, V b) {
    return Ops::bitOr(Ops::bitAnd(mask, a), Ops::bitAndNot(mask, b));
}
// ((2c + 1) * (2f + 1)) >> 10 in 16-bit lanes, c and f 0-255, as
// (c * f + ((c + f) >> 1)) >> 8, which is the same for every c and f and
// never leaves 16 bits.
template <class Ops, class V = typename Ops::V>
inline V terms(V c, V f) {
    return Ops::shiftRight16(Ops::add16(Ops::multiplyLow16(c, f), Ops::shiftRight16(Ops::add16(c, f), 1)), 8);
}
// Source-alpha-over of pixels widened to 16-bit channels.
template <class Ops, class V = typename Ops::V>
inline V overWide(V s, V d) {
    const V a = Ops::broadcastAlpha16(s);
    return Ops::add16(terms<Ops>(s, a), terms<Ops>(d, Ops::subtract16(Ops::splat16(255), a)));
}
// The pack saturates the sums at 255.
template <class Ops, class V = typename Ops::V>
inline V over(V s, V d) {
    return Ops::packBytes(overWide<Ops>(Ops::widenLow(s), Ops::widenLow(d)),
                          overWide<Ops>(Ops::widenHigh(s), Ops::widenHigh(d)));
}

template <class Ops, bool Blend, bool AlphaTest, bool DepthTest>
MIRL_UNCHECKED_ACCESS uint32_t spriteRow(const SpriteRow &row, const uint32_t *texels, uint32_t *destination,
                                         uint16_t *depth, int count) {
    using V = typename Ops::V;
    constexpr int LANES = Ops::LANES;
    const V rgb = Ops::splat32(0x00FFFFFF);
    const V ones = Ops::splat32(0xFFFFFFFF);
    auto lanes = [](bool on) { return Ops::splat32(on ? 0xFFFFFFFF : 0); };
    const V alphaReference = Ops::splat32(row.alphaReference), alphaMask = Ops::splat32(row.alphaMask);
    const V alphaLess = lanes(row.alphaCompare.less), alphaEqual = lanes(row.alphaCompare.equal),
            alphaGreater = lanes(row.alphaCompare.greater);
    const V z = Ops::splat32(row.z);
    const V depthLess = lanes(row.depthCompare.less), depthEqual = lanes(row.depthCompare.equal),
            depthGreater = lanes(row.depthCompare.greater), depthWrite = lanes(row.depthWrite);
    V passes = Ops::splat32(0);  // minus the passing pixels, per lane
    int i = 0;
    for (; i + LANES <= count; i += LANES) {
        const V t = Ops::load(texels + i);
        const V d = Ops::load(destination + i);
        V pass = ones;
        if (AlphaTest)
            pass = comparedAs<Ops>(Ops::bitAnd(Ops::shiftRight32(t, 24), alphaMask), alphaReference, alphaLess,
                                   alphaEqual, alphaGreater);
        if (DepthTest) {
            const V buffer = Ops::loadDepth(depth + i);
            pass = Ops::bitAnd(pass, comparedAs<Ops>(z, buffer, depthLess, depthEqual, depthGreater));
            Ops::storeDepth(depth + i, select<Ops>(Ops::bitAnd(pass, depthWrite), z, buffer));
        }
        V colour = t;
        // Opaque texels blend to themselves: the arithmetic is skipped when
        // all of them are.
        if (Blend && !Ops::allOnes(Ops::bitOr(t, rgb))) colour = over<Ops>(t, d);
        Ops::store(destination + i, select<Ops>(pass, select<Ops>(rgb, colour, d), d));
        passes = Ops::subtract32(passes, pass);
    }
    return Ops::sum32(passes) +
           spriteRowScalar(row, texels + i, destination + i, depth ? depth + i : nullptr, count - i);
}

// The eight forms, chosen by the row's switches.
template <class Ops>
uint32_t spriteRowChosen(const SpriteRow &row, const uint32_t *texels, uint32_t *destination, uint16_t *depth,
                         int count) {
    using Kernel = uint32_t (*)(const SpriteRow &, const uint32_t *, uint32_t *, uint16_t *, int);
    static constexpr Kernel kernels[2][2][2] = {
        {{spriteRow<Ops, false, false, false>, spriteRow<Ops, false, false, true>},
         {spriteRow<Ops, false, true, false>, spriteRow<Ops, false, true, true>}},
        {{spriteRow<Ops, true, false, false>, spriteRow<Ops, true, false, true>},
         {spriteRow<Ops, true, true, false>, spriteRow<Ops, true, true, true>}},
    };
    return kernels[row.blend][row.alphaTest][row.depthTest](row, texels, destination, depth, count);
}

}  // namespace mirl::emu::engine::fastpath::vector
