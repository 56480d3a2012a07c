// The transform matrices (world, view, projection, texture generation and
// the eight bone matrices), loaded one float24 at a time: a "number" command
// sets the write index, each "data" command stores one value and moves the
// index on. They are engine state, not registers: a register holds only the
// last word written, a matrix holds every value sent.
//
// The engine takes a vertex to clip space through one matrix, world x view
// x projection, combined first; it computes that product and the vertex's
// in float24 (float32 without the low 8 bits of its mantissa), each product
// and each sum cut toward zero, with no guard bits.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/registers.h"

namespace mirl::emu::engine {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3 &a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline float dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(const Vec3 &a) { return std::sqrt(dot(a, a)); }
// The zero vector stays zero.
inline Vec3 normalised(const Vec3 &a) {
    float l = length(a);
    return l > 0 ? a * (1 / l) : Vec3{};
}

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// `value` as a float24: the low 8 bits of a float's mantissa cleared, toward
// zero. Taken from the double, in which a product of two floats and a sum of
// two float24s are exact, so the value is cut once.
constexpr uint64_t FLOAT24_DROPPED = (uint64_t{1} << (52 - 15)) - 1;  // a float24 keeps 15 mantissa bits
inline float float24(double value) {
    return static_cast<float>(std::bit_cast<double>(std::bit_cast<uint64_t>(value) & ~FLOAT24_DROPPED));
}

// 4 rows x 3 columns applied to the row vector (x, y, z, 1):
// out.x = x*m[0] + y*m[3] + z*m[6] + m[9], and so on.
struct Matrix43 {
    std::array<float, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    Vec3 point(const Vec3 &p) const {
        return {p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10],
                p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
    }
    Vec3 direction(const Vec3 &d) const {
        return {d.x * m[0] + d.y * m[3] + d.z * m[6], d.x * m[1] + d.y * m[4] + d.z * m[7],
                d.x * m[2] + d.y * m[5] + d.z * m[8]};
    }
};

// 4 x 4, out_j = x*p[j] + y*p[4+j] + z*p[8+j] + p[12+j].
struct Matrix44 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    Vec4 point(const Vec3 &p) const {
        return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15]};
    }
    // The same in float24, as the engine takes a vertex to clip space: x, y
    // and z products summed in that order, then the translation.
    Vec4 pointFloat24(const Vec3 &p) const;
    // The same, bit for bit, for a matrix whose values are all within
    // float24 range (below): where the point's are too, no product or sum
    // can leave float's normal numbers, and the cuts skip their trip
    // through float.
    Vec4 pointFloat24(const Vec3 &p, bool matrixInRange) const;
};

// True when each value is 0 or of magnitude 2^-40 to 2^40. Products of two
// such values lie within 2^-80 to 2^80, and their float24 sums (multiples
// of 2^-94, at most 2^82) stay among float's normal numbers.
bool withinFloat24Range(std::span<const float> values);

constexpr int BONE_COUNT = 8;

struct Matrices {
    Matrix43 world, view, textureGeneration;
    Matrix44 projection;
    std::array<Matrix43, BONE_COUNT> bones;
};

// (W·V)·P, the matrix the engine takes a vertex to clip space with, in
// float24 arithmetic.
Matrix44 worldViewProjection(const Matrices &matrices);

// Receives the number and data commands. The index keeps counting past the
// end of a matrix; values written there are dropped.
class MatrixLoader {
public:
    // True when `command` is one of the ten matrix commands (and was applied).
    bool execute(Command command, uint32_t argument);
    const Matrices &matrices() const { return matrices_; }

private:
    Matrices matrices_;
    std::array<uint32_t, 5> index_{};  // write index per matrix kind
};

}  // namespace mirl::emu::engine
