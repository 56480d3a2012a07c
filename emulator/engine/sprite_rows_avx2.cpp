// The sprite row with AVX2: eight pixels per vector. Built with AVX2 enabled
// for this file only, and run only where the processor has it (spriteRow in
// pixel_pipeline.cpp). The 256-bit unpacks and packs work within each
// 128-bit half; every unpack is undone by a pack in the same halves.
#if defined(__AVX2__)
#include <immintrin.h>

#include "engine/sprite_row_vector.h"

namespace mirl::emu::engine::fastpath {
namespace {

struct Avx2Operations {
    using V = __m256i;
    static constexpr int LANES = 8;
    static V load(const uint32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static void store(uint32_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
    static V loadDepth(const uint16_t *p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    // Values of 0-65535 pack exactly; the pack interleaves the halves, the
    // permute puts the eight depths back in order in the low half.
    static void storeDepth32(uint16_t *p, V v) {
        const V packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(packed));
    }
    static V splat32(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
    static V splat16(uint16_t value) { return _mm256_set1_epi16(static_cast<short>(value)); }
    static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
    static V bitAndNot(V mask, V b) { return _mm256_andnot_si256(mask, b); }
    // Masks are whole lanes of ones or zeros, so a byte blend selects them.
    static V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    static V greater32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V subtract32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V shiftRight32(V v, int n) { return _mm256_srli_epi32(v, n); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V subtract16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V multiplyHigh16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V shiftRight16(V v, int n) { return _mm256_srli_epi16(v, n); }
    static V interleaveLow8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V interleaveHigh8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    // The low 16 bits of each pixel's lane in the four 16-bit lanes of its
    // channels, for the low and the high pixels of each 128-bit half.
    static V spreadLow16(V v) {
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1,
                                                       0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
    }
    static V spreadHigh16(V v) {
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8,
                                                       9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
    }
    static V packBytes(V low, V high) { return _mm256_packus_epi16(low, high); }
    static bool allOnes(V v) { return _mm256_movemask_epi8(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(-1))) == -1; }
    static uint32_t sum32(V v) {
        const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), half);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};
using Avx2 = vector::VectorMasks<Avx2Operations>;

}  // namespace

uint32_t spriteBlockAvx2(const SpriteRow &row, const SpriteBlock &block) {
    return vector::spriteBlockChosen<Avx2>(row, block);
}

}  // namespace mirl::emu::engine::fastpath
#endif
