// The part of a software line inside a rectangle, for lines that reach
// outside it (line_walk.h).
//
// After n steps the error rule has moved the minor axis
//     k(n) = floor((2 minor n + major) / (2 major))
// pixels: minor x n / major rounded to the nearest, halves up. k never falls
// as n grows, and neither coordinate walks back, so the pixels inside a
// rectangle are one run of steps, whose ends follow from k by a division.
#include "graphics/line_walk.h"

#include <algorithm>
#include <cstdint>

namespace mirl::graphics {
namespace {

// Values v of `start + sign * v` that fall in 0..length-1.
struct Range {
    long long first, last;
};

Range inside(int start, int sign, int length) {
    const long long s = start, l = length;
    return sign > 0 ? Range{-s, l - 1 - s} : Range{s - (l - 1), s};
}

// The fewest steps after which the minor axis has moved `moves` pixels;
// major + 1 when the walk never gets that far.
long long firstStepReaching(long long moves, const LineWalk &walk) {
    if (moves <= 0) return 0;
    if (moves > walk.minor) return walk.major + 1;
    // k(n) >= moves  <=>  2 minor n >= 2 major moves - major
    //                <=>  minor n >= major moves - floor(major / 2).
    // Unsigned: major and minor are below 2^32, so is moves, and the product fits.
    const uint64_t needed = static_cast<uint64_t>(walk.major) * static_cast<uint64_t>(moves) -
                            static_cast<uint64_t>(walk.major / 2);
    const auto minor = static_cast<uint64_t>(walk.minor);
    return static_cast<long long>(needed / minor + (needed % minor != 0));
}

}  // namespace

bool clipLineWalkAtEdges(LineWalk &walk, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const int majorStart = walk.xMajor ? walk.x : walk.y, minorStart = walk.xMajor ? walk.y : walk.x;
    const int majorSign = walk.xMajor ? walk.signX : walk.signY, minorSign = walk.xMajor ? walk.signY : walk.signX;
    const Range steps = inside(majorStart, majorSign, walk.xMajor ? width : height);
    const Range moves = inside(minorStart, minorSign, walk.xMajor ? height : width);
    const long long first = std::max({0LL, steps.first, firstStepReaching(moves.first, walk)});
    const long long last = std::min({walk.major, steps.last, firstStepReaching(moves.last + 1, walk) - 1});
    if (first > last) return false;

    // The walk's state after `first` steps, from minor x first = q major + r:
    // k = q + (2r >= major), error = 2 minor (first + 1) - major - 2 major k,
    // which is 2r + 2 minor - major - 2 major (2r >= major): no large products.
    long long moved = 0;
    if (walk.major > 0) {
        const uint64_t product = static_cast<uint64_t>(walk.minor) * static_cast<uint64_t>(first);
        const auto major = static_cast<uint64_t>(walk.major);
        const auto remainder = static_cast<long long>(product % major);
        const bool rounded = 2 * remainder >= walk.major;
        moved = static_cast<long long>(product / major) + rounded;
        walk.error = 2 * remainder + 2 * walk.minor - walk.major - (rounded ? 2 * walk.major : 0);
    }
    const auto majorAt = static_cast<int>(majorStart + majorSign * first);
    const auto minorAt = static_cast<int>(minorStart + minorSign * moved);
    walk.x = walk.xMajor ? majorAt : minorAt;
    walk.y = walk.xMajor ? minorAt : majorAt;
    walk.steps = last - first;
    return true;
}

}  // namespace mirl::graphics
