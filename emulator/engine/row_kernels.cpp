/*
 * Implements the row kernels: the per-pixel sprite path, the dispatch that picks a vector form
 * once per process, and the masked fill of a clear's rows. spriteRow wraps one row as a one-row
 * SpriteBlock and passes it to spriteBlock. On SSE2 builds spriteBlock calls the widest vector
 * form the processor reports; otherwise it calls spriteBlockScalar, which steps each row's
 * pointers by their pitches and runs spriteRowScalar. Every pixel and depth access goes through
 * loadWord/storeWord and loadHalf/storeHalf on byte pointers. fillRow shares no state with the
 * sprite code.
 */
#include "engine/row_kernels.h"

#include <algorithm>

#include "engine/console_access.h"
#include "engine/fragment.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirl::emu::engine {

namespace fastpath {

// Probes the function at three fixed pairs, (0,1), (0,0) and (1,0), so later tests need only the
// order of two values; for example, a function passing when left <= right gives less and equal
// true and greater false.
CompareSet CompareSet::of(TestFunction function) {
    CompareSet set;
    set.less = compare(function, 0, 1);
    set.equal = compare(function, 0, 0);
    set.greater = compare(function, 1, 0);
    return set;
}

namespace {

// Picks the set's answer from the order of the two values; for example, left 5 and right 9 take
// `less`.
bool passes(const CompareSet &set, uint32_t left, uint32_t right) {
    return left < right ? set.less : (left == right ? set.equal : set.greater);
}

// Source alpha and one minus source alpha, added, the destination's alpha kept.
uint32_t sourceAlphaOver(uint32_t source, uint32_t destination) {
    // Each product (2x+1)(2y+1)>>10 approximates x*y/255 with exact ends: a=255 gives
    // (511*511)>>10 = 255 and leaves the destination term at (2d+1)>>10 = 0, so the texel comes
    // through unchanged, and a=0 gives the destination unchanged.
    const uint32_t a = alpha(source), inverse = 255 - a;
    uint32_t out = destination & 0xFF000000u;
    // Only shifts 0, 8 and 16 are blended, the three colour channels; the top byte was already
    // taken from the destination.
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
        const uint32_t v = (((2 * s + 1) * (2 * a + 1)) >> 10) + (((2 * d + 1) * (2 * inverse + 1)) >> 10);
        // The two rounded terms can sum past 255, so the sum is held to 255 before it is placed in
        // its byte.
        out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
}

}  // namespace

MIRL_UNCHECKED_ACCESS uint32_t spriteRowScalar(const SpriteRow &row, const uint32_t *texels, uint32_t *destination,
                                               uint16_t *depth, int count) {
    const auto *t8 = reinterpret_cast<const uint8_t *>(texels);
    auto *d8 = reinterpret_cast<uint8_t *>(destination);
    auto *z8 = reinterpret_cast<uint8_t *>(depth);
    // Counts pixels that reach the colour write, after both tests.
    uint32_t passed = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t t = loadWord(t8 + size_t(i) * 4);
        // The alpha test runs before the depth test, so a pixel it rejects leaves its depth
        // untouched.
        if (row.alphaTest && !passes(row.alphaCompare, alpha(t) & row.alphaMask, row.alphaReference)) continue;
        if (row.depthTest) {
            if (!passes(row.depthCompare, row.z, loadHalf(z8 + size_t(i) * 2))) continue;
            // Depth is written only for pixels that pass the depth test, as the constant z cut to
            // 16 bits.
            if (row.depthWrite) storeHalf(z8 + size_t(i) * 2, static_cast<uint16_t>(row.z));
        }
        const uint32_t d = loadWord(d8 + size_t(i) * 4);
        // Without blending, the texel's three colour bytes replace the destination's and the
        // destination's alpha byte stays.
        storeWord(d8 + size_t(i) * 4,
                  row.blend ? sourceAlphaOver(t, d) : (t & 0xFFFFFF) | (d & 0xFF000000u));
        ++passed;
    }
    return passed;
}

// Row r starts r pitches after row 0, counted in elements of each pointer (32-bit pixels, 16-bit
// depths); a null depth pointer stays null for every row.
uint32_t spriteBlockScalar(const SpriteRow &row, const SpriteBlock &block) {
    uint32_t passed = 0;
    for (int r = 0; r < block.rows; ++r)
        passed += spriteRowScalar(row, block.texels[r], block.destination + r * block.destinationPitch,
                                  block.depth ? block.depth + r * block.depthPitch : nullptr, block.count);
    return passed;
}

// On SSE2 builds the choice is a function-local static, so the processor is queried only on the
// first call. AVX-512 is taken only when both bw and vl are present, then AVX2, then SSE2; builds
// without SSE2 always take the scalar block.
uint32_t spriteBlock(const SpriteRow &row, const SpriteBlock &block) {
#if defined(__SSE2__)
    // Chosen once: the widest form the processor has.
    static const SpriteKernel chosen = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
                                           ? spriteBlockAvx512
                                           : __builtin_cpu_supports("avx2") ? spriteBlockAvx2 : spriteBlockSse2;
    return chosen(row, block);
#else
    return spriteBlockScalar(row, block);
#endif
}

// Wraps the row as a one-row block with zero pitches; the one-entry texel-pointer array only has
// to outlive this call.
uint32_t spriteRow(const SpriteRow &row, const uint32_t *texels, uint32_t *destination, uint16_t *depth, int count) {
    const uint32_t *const rows[1] = {texels};
    return spriteBlock(row, SpriteBlock{rows, destination, depth, 0, 0, count, 1});
}

// Each pixel becomes (old & keep) | (value & ~keep); for example, 4-byte pixels with keep
// 0xFF000000 get new colour bytes and keep their top byte.
MIRL_UNCHECKED_ACCESS void fillRow(uint8_t *destination, int bytes, int count, uint32_t value, uint32_t keep) {
    uint8_t *p = destination;
    uint8_t *const end = destination + size_t(count) * bytes;
    auto half = [&](uint8_t *at) { storeHalf(at, static_cast<uint16_t>((loadHalf(at) & keep) | (value & ~keep))); };
    // 2-byte pixels: one pixel up to a 4-byte boundary, then pairs as words.
    if (bytes == 2 && p < end && (reinterpret_cast<uintptr_t>(p) & 2)) {
        half(p);
        p += 2;
    }
    // For 2-byte pixels, value and keep are repeated in both halves of a word; for example, 0x1234
    // * 0x10001 = 0x12341234.
    const uint32_t pattern = bytes == 4 ? value : (value & 0xFFFF) * 0x10001u;
    const uint32_t keepPattern = bytes == 4 ? keep : (keep & 0xFFFF) * 0x10001u;
    // A 2-byte row can leave one pixel after the whole words; a 4-byte row never does.
    const size_t words = size_t(end - p) / 4;
    size_t w = 0;
#if defined(__SSE2__)
    // The vector stores are used only when nothing is kept, so they need not read the old pixels;
    // they write 64 bytes per pass, then 16.
    if (keepPattern == 0) {
        const __m128i v = _mm_set1_epi32(static_cast<int>(pattern));
        for (; w + 16 <= words; w += 16) {
            auto *at = reinterpret_cast<__m128i *>(p + w * 4);
            _mm_storeu_si128(at, v);
            _mm_storeu_si128(at + 1, v);
            _mm_storeu_si128(at + 2, v);
            _mm_storeu_si128(at + 3, v);
        }
        for (; w + 4 <= words; w += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + w * 4), v);
    }
#endif
    // Finishes the words the vector loop left and does every word when bits are kept, reading each
    // word, merging and writing it back.
    for (; w < words; ++w) storeWord(p + w * 4, (loadWord(p + w * 4) & keepPattern) | (pattern & ~keepPattern));
    p += words * 4;
    // The trailing odd 2-byte pixel, if any.
    if (p < end) half(p);
}

}  // namespace fastpath

}  // namespace mirl::emu::engine
