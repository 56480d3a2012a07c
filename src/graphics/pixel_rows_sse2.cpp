// The blend and mask rows with SSE2, which every x86-64 processor has: four
// pixels per vector.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

#include "graphics/pixel_rows.h"
#include "graphics/pixel_rows_vector.h"

namespace {

using V = __m128i;
constexpr int LANES = 4;

inline V loadPixels(const Color *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
inline void storePixels(Color *p, V v) { _mm_storeu_si128(reinterpret_cast<V *>(p), v); }
// loadCoverage reads exactly four bytes, so the kernel calls it only when four pixels remain.
// memcpy reads them without any alignment rule, and the two zero unpacks widen each byte into its
// own 32-bit lane.
inline V loadCoverage(const unsigned char *p) {
    int bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const V zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
}
inline V splat64(unsigned long long value) { return _mm_set1_epi64x(static_cast<long long>(value)); }
inline V splat32(unsigned value) { return _mm_set1_epi32(static_cast<int>(value)); }
inline V splat16(unsigned value) { return _mm_set1_epi16(static_cast<short>(value)); }
inline V shiftLeft32By16(V v) { return _mm_slli_epi32(v, 16); }
inline V equal16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V subtract16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V multiplyLow16(V a, V b) { return _mm_mullo_epi16(a, b); }
// The multiply is unsigned because the kernels multiply c * 256, which reaches 65280 and is past
// the signed 16-bit range.
inline V multiplyHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V shiftRight16By7(V v) { return _mm_srli_epi16(v, 7); }
inline V bitOr(V a, V b) { return _mm_or_si128(a, b); }
inline V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
inline V bytesLow(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline V bytesHigh(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline V bytesLowShifted(V v) { return _mm_unpacklo_epi8(_mm_setzero_si128(), v); }
inline V bytesHighShifted(V v) { return _mm_unpackhi_epi8(_mm_setzero_si128(), v); }
inline V unpack32Low(V a, V b) { return _mm_unpacklo_epi32(a, b); }
inline V unpack32High(V a, V b) { return _mm_unpackhi_epi32(a, b); }
inline V packSaturated16(V low, V high) { return _mm_packus_epi16(low, high); }
// SSE2 has no byte shuffle, so the alpha is shifted down to each lane's low byte instead. pair
// holds (sa, sa) and last holds (sa, 256), and the 32-bit unpacks give (sa, sa, sa, 256) for
// pixels 0 and 1 in low and for pixels 2 and 3 in high.
inline void alphaWeights(V s, V *low, V *high) {
    V alpha = _mm_srli_epi32(s, 24);
    V pair = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    V last = _mm_or_si128(alpha, _mm_set1_epi32(256 << 16));
    *low = _mm_unpacklo_epi32(pair, last);
    *high = _mm_unpackhi_epi32(pair, last);
}
// movemask gives one bit per byte, so all sixteen bytes equal to 0xFF gives 0xFFFF.
inline bool allSet(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) == 0xFFFF; }

}  // namespace

#include "graphics/pixel_rows_kernels.h"

namespace mirl::graphics {

// The kernels header is included after these helpers because it calls them by their plain names.
void blendRowSse2(const Color *source, Color *destination, int width) { blendRowVector(source, destination, width); }

void maskRowSse2(const unsigned char *coverage, Color color, Color *target, int width) {
    maskRowVector(coverage, color, target, width);
}

}  // namespace mirl::graphics
#endif
