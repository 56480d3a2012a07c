// The blend and mask rows written once over a vector of pixels, for the
// files that build them with one instruction set each. The including file
// first defines, for its vector type V of LANES pixels: loadPixels,
// storePixels, loadCoverage (one byte per 32-bit lane), alphaWeights (16-bit
// lanes sa, sa, sa, 256 per pixel, for the low and the high half of the
// pixels), splat64, splat32, splat16, shiftLeft32By16, the 16-bit operations
// add16, subtract16, equal16, multiplyLow16, multiplyHigh16,
// shiftRight16By7, bitOr, bitAnd, the unpacks of bytes into 16-bit lanes
// (bytesLow/bytesHigh: value in the low byte; bytesLowShifted/
// bytesHighShifted: value times 256), unpack32Low/unpack32High,
// packSaturated16 and allSet (every bit of the vector is one).
//
// The kernels work on 16-bit lanes, one per channel, and give the formulas'
// exact integers:
// - blend: floor(c * w / 256) is the high half of (c * 256) * w, so each
//   channel takes two high multiplies and one add. The alpha lane is weighted
//   256 on both sides, which gives sa + da, and the final pack saturates it to
//   255: min(sa + da, 255). An opaque source is weighted 256 against 0, which
//   gives the source unchanged.
// - mask: floor(x / 255) for a product x of two bytes is
//   ((x * 0x8081) >> 16) >> 7. The alpha lane is weighted 255 against 0,
//   which keeps the target's alpha.
// Everything lives in an unnamed namespace: nothing built with a wider
// instruction set may be shared with, or chosen by the linker for, code that
// runs on every processor.
#pragma once

namespace {

constexpr bool divide255ByMultiplyExact() {
    for (unsigned x = 0; x <= 255 * 255; ++x)
        if (((x * 0x8081u) >> 16) >> 7 != x / 255) return false;
    return true;
}
static_assert(divide255ByMultiplyExact(), "the division by 255 through a high multiply must be exact");

constexpr int GROUP = 2 * LANES;  // pixels checked together for an opaque run

// Per pixel, 16-bit lanes (w, w, w, alpha) from a weight in each 32-bit lane
// and the alpha lane's value in the high half of `alphaLane`.
inline void spreadWeights(V weight, V alphaLane, V *low, V *high) {
    V pair = bitOr(weight, shiftLeft32By16(weight));
    V last = bitOr(weight, alphaLane);
    *low = unpack32Low(pair, last);
    *high = unpack32High(pair, last);
}

inline V blendVector(V s, V d) {
    // (sa, sa, sa, 256) per pixel, from the including file.
    V low, high;
    alphaWeights(s, &low, &high);
    // The destination's weights (255 - sa, ..., 256); the source's become
    // 256 where sa is 255, against the destination's 0.
    const V destinationFrom = splat64(0x0200'00FF'00FF'00FFull);
    const V opaque = splat16(255);
    V sLow = subtract16(low, equal16(low, opaque));
    V sHigh = subtract16(high, equal16(high, opaque));
    V dLow = subtract16(destinationFrom, low);
    V dHigh = subtract16(destinationFrom, high);
    V lowSum = add16(multiplyHigh16(bytesLowShifted(s), sLow), multiplyHigh16(bytesLowShifted(d), dLow));
    V highSum = add16(multiplyHigh16(bytesHighShifted(s), sHigh), multiplyHigh16(bytesHighShifted(d), dHigh));
    return packSaturated16(lowSum, highSum);
}

void blendRowVector(const Color *source, Color *destination, int width) {
    const V alpha = splat32(0xFF000000u);
    int i = 0;
    for (; i + GROUP <= width; i += GROUP) {
        V s0 = loadPixels(source + i);
        V s1 = loadPixels(source + i + LANES);
        if (allSet(bitOr(bitAnd(bitAnd(s0, s1), alpha), splat32(0x00FFFFFFu)))) {
            // A run of opaque pixels is a plain copy.
            storePixels(destination + i, s0);
            storePixels(destination + i + LANES, s1);
            continue;
        }
        storePixels(destination + i, blendVector(s0, loadPixels(destination + i)));
        storePixels(destination + i + LANES, blendVector(s1, loadPixels(destination + i + LANES)));
    }
    for (; i + LANES <= width; i += LANES)
        storePixels(destination + i, blendVector(loadPixels(source + i), loadPixels(destination + i)));
    mirl::graphics::blendRowPortable(source + i, destination + i, width - i);
}

inline V divide255(V products) { return shiftRight16By7(multiplyHigh16(products, splat16(0x8081))); }

inline V maskVector(V d, V coverage, V colorLanes) {
    V mLow, mHigh;
    spreadWeights(coverage, splat32(0), &mLow, &mHigh);  // (m, m, m, 0)
    const V full = splat16(255);
    V low = add16(divide255(multiplyLow16(bytesLow(d), subtract16(full, mLow))),
                  divide255(multiplyLow16(colorLanes, mLow)));
    V high = add16(divide255(multiplyLow16(bytesHigh(d), subtract16(full, mHigh))),
                   divide255(multiplyLow16(colorLanes, mHigh)));
    return packSaturated16(low, high);
}

void maskRowVector(const unsigned char *coverage, Color color, Color *target, int width) {
    const V colorLanes = bytesLow(splat32(color & 0x00FFFFFFu));  // (r, g, b, 0) per pixel
    int i = 0;
    for (; i + LANES <= width; i += LANES)
        storePixels(target + i, maskVector(loadPixels(target + i), loadCoverage(coverage + i), colorLanes));
    mirl::graphics::maskRowPortable(coverage + i, color, target + i, width - i);
}

}  // namespace
