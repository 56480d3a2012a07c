// The sprite row with AVX-512 (with its byte, word and 256-bit forms):
// sixteen pixels per vector. Built with AVX-512 enabled for this file only,
// and run only where the processor has it (spriteRow in pixel_pipeline.cpp).
// Masks are mask registers: the tests compare straight into them, depths
// stay 16-bit (sixteen in a 256-bit vector), and both stores write only the
// passing pixels. The 512-bit unpacks and packs work within each 128-bit
// quarter; every unpack is undone by a pack in the same quarters.
#if defined(__AVX512BW__) && defined(__AVX512VL__)
#include <immintrin.h>

#include "engine/sprite_row_vector.h"

namespace mirl::emu::engine::fastpath {
namespace {

struct Avx512 {
    using V = __m512i;
    using Mask = __mmask16;
    using Depth = __m256i;
    using Tally = __m512i;  // the passing pixels, per lane
    static constexpr int LANES = 16;
    static constexpr int DEPTH_BITS = 16;
    static V load(const uint32_t *p) { return _mm512_loadu_si512(p); }
    static Depth loadDepth(const uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const Depth *>(p)); }
    static V splat32(uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }
    static V splat16(uint16_t value) { return _mm512_set1_epi16(static_cast<short>(value)); }
    static Depth splatDepth(uint32_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static V bitAnd(V a, V b) { return _mm512_and_si512(a, b); }
    static V bitOr(V a, V b) { return _mm512_or_si512(a, b); }
    static V shiftRight32(V v, int n) { return _mm512_srli_epi32(v, static_cast<unsigned>(n)); }
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V subtract16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V multiplyHigh16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V shiftRight16(V v, int n) { return _mm512_srli_epi16(v, static_cast<unsigned>(n)); }
    static V interleaveLow8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V interleaveHigh8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    // The low 16 bits of each pixel's lane in the four 16-bit lanes of its
    // channels, for the low and the high pixels of each 128-bit quarter.
    static V spreadLow16(V v) {
        return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5)));
    }
    static V spreadHigh16(V v) {
        return _mm512_shuffle_epi8(
            v, _mm512_broadcast_i32x4(_mm_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13)));
    }
    static V packBytes(V low, V high) { return _mm512_packus_epi16(low, high); }
    static bool allOnes(V v) { return _mm512_cmpneq_epi32_mask(v, _mm512_set1_epi32(-1)) == 0; }

    static Mask all() { return Mask{0xFFFF}; }
    // The lanes of `prior` whose value passes a range test (LaneRange),
    // inside or outside the range: one compare under `prior`.
    template <bool Inside>
    static Mask passing(Mask prior, V v, V offset, V limit) {
        const V moved = _mm512_add_epi32(v, offset);
        return Inside ? _mm512_mask_cmple_epi32_mask(prior, moved, limit)
                      : _mm512_mask_cmpgt_epi32_mask(prior, moved, limit);
    }
    template <bool Inside>
    static Mask depthPassing(Mask prior, Depth buffer, Depth offset, Depth limit) {
        const Depth moved = _mm256_add_epi16(buffer, offset);
        return Inside ? _mm256_mask_cmple_epi16_mask(prior, moved, limit)
                      : _mm256_mask_cmpgt_epi16_mask(prior, moved, limit);
    }
    static void storeDepth(uint16_t *p, Mask write, Depth, Depth z) { _mm256_mask_storeu_epi16(p, write, z); }
    // Per bit, the colour where the red-green-blue mask has a one, else d
    // (0xCA: the first operand chooses between the second and the third).
    static void storeColour(uint32_t *p, Mask pass, V colour, V d) {
        _mm512_mask_storeu_epi32(p, pass, _mm512_ternarylogic_epi32(splat32(0x00FFFFFF), colour, d, 0xCA));
    }
    static Tally tallyStart() { return _mm512_setzero_si512(); }
    static Tally tally(Tally sum, Mask pass) { return _mm512_mask_add_epi32(sum, pass, sum, _mm512_set1_epi32(1)); }
    static uint32_t total(Tally sum) { return static_cast<uint32_t>(_mm512_reduce_add_epi32(sum)); }
};

}  // namespace

uint32_t spriteBlockAvx512(const SpriteRow &row, const SpriteBlock &block) {
    return vector::spriteBlockChosen<Avx512>(row, block);
}

}  // namespace mirl::emu::engine::fastpath
#endif
