// The blend and mask rows with AVX2: eight pixels per vector. Built with
// AVX2 enabled for this file only and run only where the processor has it
// (see pixel_rows.cpp). The 256-bit unpacks and packs work within each
// 128-bit half, and since every unpack here is undone by a pack in the same
// halves, the pixels come back in their order.
#if defined(__x86_64__)
#include <immintrin.h>

#include "graphics/pixel_rows.h"
#include "graphics/pixel_rows_vector.h"

namespace {

using V = __m256i;
constexpr int LANES = 8;

inline V loadPixels(const Color *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
inline void storePixels(Color *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
inline V loadCoverage(const unsigned char *p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
inline V splat64(unsigned long long value) { return _mm256_set1_epi64x(static_cast<long long>(value)); }
inline V splat32(unsigned value) { return _mm256_set1_epi32(static_cast<int>(value)); }
inline V splat16(unsigned value) { return _mm256_set1_epi16(static_cast<short>(value)); }
inline V shiftLeft32By16(V v) { return _mm256_slli_epi32(v, 16); }
inline V equal16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V subtract16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V multiplyLow16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V multiplyHigh16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V shiftRight16By7(V v) { return _mm256_srli_epi16(v, 7); }
inline V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
inline V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
inline V bytesLow(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline V bytesHigh(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline V bytesLowShifted(V v) { return _mm256_unpacklo_epi8(_mm256_setzero_si256(), v); }
inline V bytesHighShifted(V v) { return _mm256_unpackhi_epi8(_mm256_setzero_si256(), v); }
inline V unpack32Low(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
inline V unpack32High(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
inline V packSaturated16(V low, V high) { return _mm256_packus_epi16(low, high); }
// One byte shuffle per half puts each pixel's alpha byte into its three
// colour lanes (index -1 gives zero); the alpha lane is then set to 256.
inline void alphaWeights(V s, V *low, V *high) {
    const V lowIndex = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1,  //
                                        3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const V highIndex = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1,  //
                                         11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    const V alphaLane = _mm256_set1_epi64x(256ll << 48);
    *low = _mm256_or_si256(_mm256_shuffle_epi8(s, lowIndex), alphaLane);
    *high = _mm256_or_si256(_mm256_shuffle_epi8(s, highIndex), alphaLane);
}
inline bool allSet(V v) { return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-1))) == -1; }

}  // namespace

#include "graphics/pixel_rows_kernels.h"

namespace mirl::graphics {

void blendRowAvx2(const Color *source, Color *destination, int width) { blendRowVector(source, destination, width); }

void maskRowAvx2(const unsigned char *coverage, Color color, Color *target, int width) {
    maskRowVector(coverage, color, target, width);
}

}  // namespace mirl::graphics
#endif
