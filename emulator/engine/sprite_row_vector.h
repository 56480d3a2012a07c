// The library's sprite rows (row_kernels.h, SpriteRow and SpriteBlock)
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
#include "engine/row_kernels.h"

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
    static Mask all() { return Base::splat32(0xFFFFFFFF); }
    // The lanes of `prior` whose value passes a range test (LaneRange):
    // inside or outside the range.
    template <bool Inside>
    static Mask passing(Mask prior, V v, V offset, V limit) {
        const Mask outside = Base::greater32(Base::add32(v, offset), limit);
        return Inside ? Base::bitAndNot(outside, prior) : Base::bitAnd(outside, prior);
    }
    static Depth splatDepth(uint32_t value) { return Base::splat32(value); }
    template <bool Inside>
    static Mask depthPassing(Mask prior, Depth buffer, Depth offset, Depth limit) {
        return passing<Inside>(prior, buffer, offset, limit);
    }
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
// is one range: the values inside [low, high] pass, or those outside it, or
// none. A value is outside when value + offset > limit as signed numbers:
// the addition moves [low, high] to the bottom of the signed numbers.
enum class Passing { Inside, Outside, None };
struct LaneRange {
    uint32_t offset = 0, limit = 0;
    Passing passing = Passing::None;
};
template <class Ops>
inline LaneRange laneRange(const CompareSet &set, uint32_t reference, uint32_t maximum, int bits) {
    int64_t low = 0, high = maximum;
    Passing passing = Passing::Inside;
    if (!set.less && !set.equal && !set.greater) {
        passing = Passing::None;
    } else if (set.less && set.greater && !set.equal) {
        low = high = reference;
        passing = Passing::Outside;
    } else if (!(set.less && set.equal && set.greater)) {
        // One side of the reference, with or without it, or the reference alone.
        low = set.less ? 0 : (set.equal ? int64_t{reference} : int64_t{reference} + 1);
        high = set.greater ? int64_t{maximum} : (set.equal ? int64_t{reference} : int64_t{reference} - 1);
        if (low > high) passing = Passing::None;
    }
    const uint32_t bottom = 1u << (bits - 1);
    return {bottom - static_cast<uint32_t>(low), static_cast<uint32_t>(high - low) - bottom, passing};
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

// Which test a kernel makes: none, or a range test of one kind.
enum class Test { Off, Inside, Outside };

template <class Ops, bool Blend, Test AlphaTest, Test DepthTest>
MIRL_UNCHECKED_ACCESS uint32_t spriteBlock(const SpriteRow &row, const SpriteBlock &block, const LaneRange &alpha,
                                           const LaneRange &depthRange) {
    using V = typename Ops::V;
    using Mask = typename Ops::Mask;
    using Depth = typename Ops::Depth;
    constexpr int LANES = Ops::LANES;
    const V rgb = Ops::splat32(0x00FFFFFF);
    const V alphaMask = Ops::splat32(row.alphaMask), alphaOffset = Ops::splat32(alpha.offset),
            alphaLimit = Ops::splat32(alpha.limit);
    const Depth depthOffset = Ops::splatDepth(depthRange.offset), depthLimit = Ops::splatDepth(depthRange.limit),
                z = Ops::splatDepth(row.z);
    const bool depthWrite = row.depthWrite;  // a local: the stores cannot change it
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
            Mask pass = Ops::all();
            if (AlphaTest != Test::Off)
                pass = Ops::template passing<AlphaTest == Test::Inside>(
                    pass, Ops::bitAnd(Ops::shiftRight32(t, 24), alphaMask), alphaOffset, alphaLimit);
            if (DepthTest != Test::Off) {
                const Depth buffer = Ops::loadDepth(depth + i);
                pass = Ops::template depthPassing<DepthTest == Test::Inside>(pass, buffer, depthOffset, depthLimit);
                if (depthWrite) Ops::storeDepth(depth + i, pass, buffer, z);
            }
            V colour = t;
            // Opaque texels blend to themselves: the arithmetic is skipped
            // when all of them are.
            if (Blend && !Ops::allOnes(Ops::bitOr(t, rgb))) colour = over<Ops>(t, d);
            Ops::storeColour(destination + i, pass, colour, d);
            passes = Ops::tally(passes, pass);
        }
        if (body < block.count)
            tailPasses += spriteRowScalar(row, texels + body, destination + body,
                                          DepthTest != Test::Off ? depth + body : nullptr, block.count - body);
        destination += block.destinationPitch;
        if (DepthTest != Test::Off) depth += block.depthPitch;
    }
    return Ops::total(passes) + tailPasses;
}

// The kernel for the row's switches and the kinds of its tests. A test that
// no value passes leaves everything as it is.
template <class Ops>
uint32_t spriteBlockChosen(const SpriteRow &row, const SpriteBlock &block) {
    using Kernel = uint32_t (*)(const SpriteRow &, const SpriteBlock &, const LaneRange &, const LaneRange &);
    constexpr Test OFF = Test::Off, IN = Test::Inside, OUT = Test::Outside;
    static constexpr Kernel kernels[2][3][3] = {
        {{spriteBlock<Ops, false, OFF, OFF>, spriteBlock<Ops, false, OFF, IN>, spriteBlock<Ops, false, OFF, OUT>},
         {spriteBlock<Ops, false, IN, OFF>, spriteBlock<Ops, false, IN, IN>, spriteBlock<Ops, false, IN, OUT>},
         {spriteBlock<Ops, false, OUT, OFF>, spriteBlock<Ops, false, OUT, IN>, spriteBlock<Ops, false, OUT, OUT>}},
        {{spriteBlock<Ops, true, OFF, OFF>, spriteBlock<Ops, true, OFF, IN>, spriteBlock<Ops, true, OFF, OUT>},
         {spriteBlock<Ops, true, IN, OFF>, spriteBlock<Ops, true, IN, IN>, spriteBlock<Ops, true, IN, OUT>},
         {spriteBlock<Ops, true, OUT, OFF>, spriteBlock<Ops, true, OUT, IN>, spriteBlock<Ops, true, OUT, OUT>}},
    };
    const LaneRange alpha = laneRange<Ops>(row.alphaCompare, row.alphaReference, 0xFF, 32);
    // The depth test compares z with the buffer; the range is of buffer
    // values, so the comparison is turned round.
    const CompareSet depthCompare{row.depthCompare.greater, row.depthCompare.equal, row.depthCompare.less};
    const LaneRange depth = laneRange<Ops>(depthCompare, row.z, 0xFFFF, Ops::DEPTH_BITS);
    if ((row.alphaTest && alpha.passing == Passing::None) || (row.depthTest && depth.passing == Passing::None))
        return 0;
    auto kind = [](bool on, const LaneRange &range) { return on ? (range.passing == Passing::Inside ? 1 : 2) : 0; };
    return kernels[row.blend][kind(row.alphaTest, alpha)][kind(row.depthTest, depth)](row, block, alpha, depth);
}

}  // namespace mirl::emu::engine::fastpath::vector
