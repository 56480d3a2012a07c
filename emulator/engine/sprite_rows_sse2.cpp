// The sprite row with SSE2: four pixels per vector (every x86-64 processor).
#if defined(__SSE2__)
#include <emmintrin.h>

#include "engine/sprite_row_vector.h"

namespace mirl::emu::engine::fastpath {
namespace {

// Supplies the operations that vector::VectorMasks builds the sprite row from, on 128-bit vectors
// of four 32-bit pixels.
struct Sse2Operations {
    using V = __m128i;
    static constexpr int LANES = 4;
    static V load(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
    static void store(uint32_t *p, V v) { _mm_storeu_si128(reinterpret_cast<V *>(p), v); }
    static V loadDepth(const uint16_t *p) {
        // Reads 64 bits (four 16-bit depths) and widens each to a 32-bit lane by interleaving it
        // with zeros.
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const V *>(p)), _mm_setzero_si128());
    }
    // 16-bit values through the signed pack: biased, packed, unbiased.
    static void storeDepth32(uint16_t *p, V v) {
        // SSE2 has only the signed 32-to-16 pack. Subtracting 0x8000 moves 0-65535 onto -32768 to
        // 32767, which packs exactly, and the xor restores the top bit: 65535 becomes 32767
        // (0x7FFF), then 0xFFFF, and 0 becomes -32768 (0x8000), then 0. Values outside 0-65535
        // saturate to the ends.
        const V packed = _mm_packs_epi32(_mm_sub_epi32(v, _mm_set1_epi32(0x8000)), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<V *>(p), _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000))));
    }
    static V splat32(uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }
    static V splat16(uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
    static V bitOr(V a, V b) { return _mm_or_si128(a, b); }
    static V bitAndNot(V mask, V b) { return _mm_andnot_si128(mask, b); }
    // With no blend instruction, this picks per bit: a where the mask has a one, b where it has a
    // zero.
    static V select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    static V greater32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V subtract32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V shiftRight32(V v, int n) { return _mm_srli_epi32(v, n); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V subtract16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V multiplyHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V shiftRight16(V v, int n) { return _mm_srli_epi16(v, n); }
    static V interleaveLow8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V interleaveHigh8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    // The low 16 bits of each pixel's lane in the four 16-bit lanes of its
    // channels, for the low (first two) and the high (last two) pixels.
    static V spreadLow16(V v) {
        // When each lane's top 16 bits are zero, both halves of the lane now hold its low 16 bits
        // (0x12 gives 0x00120012). Unpacking the lanes with themselves then fills four 16-bit
        // lanes per pixel.
        const V both = _mm_or_si128(v, _mm_slli_epi32(v, 16));
        return _mm_unpacklo_epi32(both, both);
    }
    static V spreadHigh16(V v) {
        const V both = _mm_or_si128(v, _mm_slli_epi32(v, 16));
        return _mm_unpackhi_epi32(both, both);
    }
    // Unsigned saturation: channels above 255 become 255, and negative ones become 0.
    static V packBytes(V low, V high) { return _mm_packus_epi16(low, high); }
    // Each equal lane becomes four 0xFF bytes, so the 16-bit byte mask is 0xFFFF only when all
    // four lanes are all ones.
    static bool allOnes(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_set1_epi32(-1))) == 0xFFFF; }
    // Lanes are added as uint32_t, so the sum wraps modulo 2^32.
    static uint32_t sum32(V v) {
        alignas(16) uint32_t lanes[LANES];
        _mm_store_si128(reinterpret_cast<V *>(lanes), v);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};
using Sse2 = vector::VectorMasks<Sse2Operations>;

}  // namespace

uint32_t spriteBlockSse2(const SpriteRow &row, const SpriteBlock &block) {
    return vector::spriteBlockChosen<Sse2>(row, block);
}

}  // namespace mirl::emu::engine::fastpath
#endif
