// The library's sprite rows (pixel_pipeline.h, SpriteRow and SpriteBlock)
// written once for any vector width: `Ops` gives the vector type, its number
// of 32-bit lanes, its kind of lane mask and the few operations the kernel
// needs, and each instruction set's file (sprite_rows_sse2.cpp,
// sprite_rows_avx2.cpp, sprite_rows_avx512.cpp) instantiates it with its own
// Ops, built with its own compiler flags. Everything here is a template of
// Ops, so no code is shared between those files.
//
// Nothing in it may be an ordinary inline function: the linker keeps one
// copy of those, perhaps one built for a wider instruction set.
//
// Lanes hold one pixel each (32 bits); the blend widens each half of the
// vector to 16-bit channels and packs it back in the same halves, so pixels
// keep their order at any width. A mask says which pixels pass: a vector of
// all-ones lanes (VectorMasks below) or a mask register.
#pragma once

#include <cstdint>

#include "engine/console_access.h"
#include "engine/pixel_pipeline.h"

namespace mirl::emu::engine::fastpath::vector {

// Masks as vectors of all-ones and all-zero lanes, for instruction sets
// without mask registers: `Base` gives the vector operations, this adds the
// mask operations the kernel uses on top of them. Depths are widened to
// 32-bit lanes, one per pixel.
template <class Base>
struct VectorMasks : Base {
    using V = typename Base::V;
    using Mask = V;
    using Depth = V;
    using Tally = V;  // minus the passing pixels, per lane
    static constexpr int DEPTH_BITS = 32;
    static Mask maskOf(bool on) { return Base::splat32(on ? 0xFFFFFFFF : 0); }
    static Mask maskAnd(Mask a, Mask b) { return Base::bitAnd(a, b); }
    static Mask maskXor(Mask a, Mask b) { return Base::bitXor(a, b); }
    static Mask outside(V v, V offset, V limit) { return Base::greater32(Base::add32(v, offset), limit); }
    static Depth splatDepth(uint32_t value) { return Base::splat32(value); }
    static Mask depthOutside(Depth buffer, Depth offset, Depth limit) { return outside(buffer, offset, limit); }
    static void storeDepth(uint16_t *p, Mask write, Depth buffer, Depth z) {
        Base::storeDepth32(p, Base::select(write, z, buffer));
    }
    // The colour's red, green and blue where `pass`; the rest of `d`.
    static void storeColour(uint32_t *p, Mask pass, V colour, V d) {
        Base::store(p, Base::select(Base::bitAnd(pass, Base::splat32(0x00FFFFFF)), colour, d));
    }
    static Tally tallyStart() { return Base::splat32(0); }
    static Tally tally(Tally sum, Mask pass) { return Base::subtract32(sum, pass); }
    static uint32_t total(Tally sum) { return Base::sum32(sum); }
};

// The values 0..maximum that pass `value compared with reference` under a
// compare set, as one range test in lanes of `bits` bits. Every compare set
// is one range: the values inside [low, high] pass, or (`inside` false)
// those outside it. A value is outside when value + offset > limit as
// signed numbers: the addition moves [low, high] to the bottom of the
// signed numbers.
struct LaneRange {
    uint32_t offset, limit;
    bool inside;
};
template <class Ops>
inline LaneRange laneRange(const CompareSet &set, uint32_t reference, uint32_t maximum, int bits) {
    int64_t low = 0, high = maximum;
    bool inside = true;
    if (!set.less && !set.equal && !set.greater) {
        inside = false;
    } else if (set.less && set.greater && !set.equal) {
        low = high = reference;
        inside = false;
    } else if (!(set.less && set.equal && set.greater)) {
        // One side of the reference, with or without it, or the reference alone.
        low = set.less ? 0 : (set.equal ? int64_t{reference} : int64_t{reference} + 1);
        high = set.greater ? int64_t{maximum} : (set.equal ? int64_t{reference} : int64_t{reference} - 1);
        if (low > high) low = 0, high = maximum, inside = false;
    }
    const uint32_t bottom = 1u << (bits - 1);
    return {bottom - static_cast<uint32_t>(low), static_cast<uint32_t>(high - low) - bottom, inside};
}

// floor((2c + 1) * (2f + 1) / 1024) in 16-bit lanes, from c * 256 + 128
// (the byte c unpacked above the byte 128) and 2f + 1: the high half of the
// product is floor((2c + 1) * (2f + 1) / 512).
template <class Ops, class V = typename Ops::V>
inline V term(V biased, V factor) {
    return Ops::shiftRight16(Ops::multiplyHigh16(biased, factor), 1);
}
// Source-alpha-over of each channel: term(s, a) + term(d, 255 - a); the
// pack saturates the sums at 255. The alpha channel is computed too and
// left out by the store.
template <class Ops, class V = typename Ops::V>
inline V over(V s, V d) {
    // 2a + 1 in each pixel's lane, spread to the pixel's four channels in
    // the low and the high half's pixels.
    const V a = Ops::bitOr(Ops::shiftRight32(s, 23), Ops::splat32(1));
    const V aLow = Ops::spreadLow16(a), aHigh = Ops::spreadHigh16(a);
    // 2 (255 - a) + 1 = 512 - (2a + 1).
    const V whole = Ops::splat16(512);
    const V bias = Ops::splat32(0x80808080);
    const V low = Ops::add16(term<Ops>(Ops::interleaveLow8(bias, s), aLow),
                             term<Ops>(Ops::interleaveLow8(bias, d), Ops::subtract16(whole, aLow)));
    const V high = Ops::add16(term<Ops>(Ops::interleaveHigh8(bias, s), aHigh),
                              term<Ops>(Ops::interleaveHigh8(bias, d), Ops::subtract16(whole, aHigh)));
    return Ops::packBytes(low, high);
}

template <class Ops, bool Blend, bool AlphaTest, bool DepthTest>
MIRL_UNCHECKED_ACCESS uint32_t spriteBlock(const SpriteRow &row, const SpriteBlock &block) {
    using V = typename Ops::V;
    using Mask = typename Ops::Mask;
    using Depth = typename Ops::Depth;
    constexpr int LANES = Ops::LANES;
    const V rgb = Ops::splat32(0x00FFFFFF);
    const LaneRange alpha = laneRange<Ops>(row.alphaCompare, row.alphaReference, 0xFF, 32);
    const V alphaMask = Ops::splat32(row.alphaMask), alphaOffset = Ops::splat32(alpha.offset),
            alphaLimit = Ops::splat32(alpha.limit);
    const Mask alphaInside = Ops::maskOf(alpha.inside);
    // The depth test compares z with the buffer; the range is of buffer
    // values, so the comparison is turned round.
    const CompareSet depthCompare{row.depthCompare.greater, row.depthCompare.equal, row.depthCompare.less};
    const LaneRange depthRange = laneRange<Ops>(depthCompare, row.z, 0xFFFF, Ops::DEPTH_BITS);
    const Depth depthOffset = Ops::splatDepth(depthRange.offset), depthLimit = Ops::splatDepth(depthRange.limit),
                z = Ops::splatDepth(row.z);
    const Mask depthInside = Ops::maskOf(depthRange.inside), depthWrite = Ops::maskOf(row.depthWrite);
    typename Ops::Tally passes = Ops::tallyStart();
    uint32_t tailPasses = 0;
    const int body = block.count - block.count % LANES;
    uint32_t *destination = block.destination;
    uint16_t *depth = block.depth;
    for (int r = 0; r < block.rows; ++r) {
        const uint32_t *texels = block.texels[r];
        for (int i = 0; i < body; i += LANES) {
            const V t = Ops::load(texels + i);
            const V d = Ops::load(destination + i);
            Mask pass = Ops::maskOf(true);
            if (AlphaTest)
                pass = Ops::maskXor(
                    Ops::outside(Ops::bitAnd(Ops::shiftRight32(t, 24), alphaMask), alphaOffset, alphaLimit),
                    alphaInside);
            if (DepthTest) {
                const Depth buffer = Ops::loadDepth(depth + i);
                pass = Ops::maskAnd(pass,
                                    Ops::maskXor(Ops::depthOutside(buffer, depthOffset, depthLimit), depthInside));
                Ops::storeDepth(depth + i, Ops::maskAnd(pass, depthWrite), buffer, z);
            }
            V colour = t;
            // Opaque texels blend to themselves: the arithmetic is skipped
            // when all of them are.
            if (Blend && !Ops::allOnes(Ops::bitOr(t, rgb))) colour = over<Ops>(t, d);
            Ops::storeColour(destination + i, pass, colour, d);
            passes = Ops::tally(passes, pass);
        }
        if (body < block.count)
            tailPasses += spriteRowScalar(row, texels + body, destination + body, DepthTest ? depth + body : nullptr,
                                          block.count - body);
        destination += block.destinationPitch;
        if (DepthTest) depth += block.depthPitch;
    }
    return Ops::total(passes) + tailPasses;
}

// The eight forms, chosen by the row's switches.
template <class Ops>
uint32_t spriteBlockChosen(const SpriteRow &row, const SpriteBlock &block) {
    static constexpr SpriteKernel kernels[2][2][2] = {
        {{spriteBlock<Ops, false, false, false>, spriteBlock<Ops, false, false, true>},
         {spriteBlock<Ops, false, true, false>, spriteBlock<Ops, false, true, true>}},
        {{spriteBlock<Ops, true, false, false>, spriteBlock<Ops, true, false, true>},
         {spriteBlock<Ops, true, true, false>, spriteBlock<Ops, true, true, true>}},
    };
    return kernels[row.blend][row.alphaTest][row.depthTest](row, block);
}

}  // namespace mirl::emu::engine::fastpath::vector
