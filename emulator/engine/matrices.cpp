/*
 * Implements the float24 arithmetic of the transform matrices and the loader that fills them from
 * commands. A scalar dot product cuts after each product and after each running sum. Where SSE2 is
 * available, a vector path computes two output columns per double vector with the same cuts. The
 * world-view-projection product chains the scalar dot product. The ranged pointFloat24 takes the
 * mask-only vector path only when both the matrix flag and the point pass withinFloat24Range;
 * otherwise it uses the path that goes through float.
 */
#include "engine/matrices.h"

#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirl::emu::engine {
namespace {

// These values index index_, whose five entries follow this order.
enum Kind : size_t { BONES, WORLD, VIEW, PROJECTION, TEXTURE_GENERATION };

// a0·b0 + a1·b1 + a2·b2 (+ c), in float24: each product and each running sum cut.
float dotFloat24(float a0, float b0, float a1, float b1, float a2, float b2, float c) {
    // A product of two floats (24 + 24 mantissa bits) fits exactly in a double's 53 bits, so
    // float24() cuts the exact value only once.
    float sum = float24(double{a0} * b0);
    sum = float24(double{sum} + float24(double{a1} * b1));
    sum = float24(double{sum} + float24(double{a2} * b2));
    return float24(double{sum} + c);
}

}  // namespace

#if defined(__SSE2__)
namespace {

// dotFloat24 for two columns at a time in double lanes: the same exact
// products and sums, cut by the same mask and, unless every value is in
// float24 range, taken to float and back (where a float overflows or
// underflows, as float24() does).
template <bool InRange>
Vec4 columnsFloat24(const std::array<float, 16> &m, const Vec3 &p) {
    // All bits set except the dropped low mantissa bits; ANDing a double with this mask cuts it
    // toward zero as float24() does.
    const __m128d keep = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(~FLOAT24_DROPPED)));
    auto cut = [&](__m128d value) {
        const __m128d masked = _mm_and_pd(value, keep);
        // In range, the masked double is already a normal float value, so converting it to float
        // and back would change nothing.
        if constexpr (InRange)
            return masked;
        else
            return _mm_cvtps_pd(_mm_cvtpd_ps(masked));
    };
    auto columns = [&](size_t j) {
        // Loads m[i + j] and m[i + j + 1], columns j and j + 1 of one matrix row, and widens them
        // to two doubles.
        auto pair = [&](size_t i) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&m[i + j])))); };
        __m128d sum = cut(_mm_mul_pd(_mm_set1_pd(p.x), pair(0)));
        sum = cut(_mm_add_pd(sum, cut(_mm_mul_pd(_mm_set1_pd(p.y), pair(4)))));
        sum = cut(_mm_add_pd(sum, cut(_mm_mul_pd(_mm_set1_pd(p.z), pair(8)))));
        // The translation sum is masked and then narrowed to float directly, the same last step as
        // float24(sum + c).
        return _mm_cvtpd_ps(_mm_and_pd(_mm_add_pd(sum, pair(12)), keep));
    };
    alignas(16) float out[4];
    // Joins columns 0-1 and 2-3 into one four-float vector.
    _mm_store_ps(out, _mm_movelh_ps(columns(0), columns(2)));
    return {out[0], out[1], out[2], out[3]};
}

}  // namespace
#endif

Vec4 Matrix44::pointFloat24(const Vec3 &p) const {
#if defined(__SSE2__)
    return columnsFloat24<false>(m, p);
#else
    auto row = [&](size_t j) { return dotFloat24(p.x, m[j], p.y, m[4 + j], p.z, m[8 + j], m[12 + j]); };
    return {row(0), row(1), row(2), row(3)};
#endif
}

Vec4 Matrix44::pointFloat24(const Vec3 &p, bool matrixInRange) const {
#if defined(__SSE2__)
    const float point[3] = {p.x, p.y, p.z};
    if (matrixInRange && withinFloat24Range(point)) return columnsFloat24<true>(m, p);
#else
    (void)matrixInRange;
#endif
    return pointFloat24(p);
}

bool withinFloat24Range(std::span<const float> values) {
    for (float value : values) {
        const float magnitude = std::fabs(value);
        // The negated test also rejects NaN, since every comparison with NaN is false. Subnormal
        // and infinite values also fail.
        if (!(value == 0 || (magnitude >= 0x1p-40f && magnitude <= 0x1p40f))) return false;
    }
    return true;
}

Matrix44 worldViewProjection(const Matrices &matrices) {
    // World and view are 4 x 3: their fourth column is (0, 0, 0, 1), so only
    // the translation row picks up the next matrix's translation.
    const std::array<float, 12> &w = matrices.world.m, &v = matrices.view.m;
    const std::array<float, 16> &p = matrices.projection.m;
    std::array<float, 12> worldView{};
    // World and view rows have three stored columns. Only row 3, world's translation, adds view's
    // translation v[9 + c]; rows 0-2 add 0.
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 3; ++c)
            worldView[r * 3 + c] = dotFloat24(w[r * 3], v[c], w[r * 3 + 1], v[3 + c], w[r * 3 + 2], v[6 + c],
                                              r == 3 ? v[9 + c] : 0.0f);
    Matrix44 out;
    // Same scheme against the projection's four columns: p[12 + j] is added only for the
    // translation row.
    for (size_t r = 0; r < 4; ++r)
        for (size_t j = 0; j < 4; ++j)
            out.m[r * 4 + j] = dotFloat24(worldView[r * 3], p[j], worldView[r * 3 + 1], p[4 + j], worldView[r * 3 + 2],
                                          p[8 + j], r == 3 ? p[12 + j] : 0.0f);
    return out;
}

bool MatrixLoader::execute(Command command, uint32_t argument) {
    Kind kind;
    bool number = false;
    switch (command) {
    // A NUMBER command falls through to pick the same kind as its DATA command, but sets the index
    // instead of storing.
    case Command::BONE_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::BONE_MATRIX_DATA: kind = BONES; break;
    case Command::WORLD_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::WORLD_MATRIX_DATA: kind = WORLD; break;
    case Command::VIEW_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::VIEW_MATRIX_DATA: kind = VIEW; break;
    case Command::PROJECTION_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::PROJECTION_MATRIX_DATA: kind = PROJECTION; break;
    case Command::TEXTURE_MATRIX_NUMBER: number = true; [[fallthrough]];
    case Command::TEXTURE_MATRIX_DATA: kind = TEXTURE_GENERATION; break;
    default: return false;
    }
    if (number) {
        // Bone indices are decoded as BoneIndexWord, every other kind as MatrixIndexWord.
        index_[kind] = kind == BONES ? BoneIndexWord{argument}.index() : MatrixIndexWord{argument}.index();
        return true;
    }
    // The index advances even when the value is dropped. For example, world index 11 stores m[11],
    // and later data words are dropped until a number command resets the index.
    uint32_t at = index_[kind]++;
    float value = FloatWord{argument}.value();
    auto store = [&](std::span<float> values) {
        if (at < values.size()) values[at] = value;
    };
    switch (kind) {
    case BONES:
        // The bones form one flat run of 8 × 12 values: index 13 stores bones[1].m[1], and indices
        // from 96 on are dropped.
        if (at < BONE_COUNT * 12) matrices_.bones[at / 12].m[at % 12] = value;
        break;
    case WORLD: store(matrices_.world.m); break;
    case VIEW: store(matrices_.view.m); break;
    case PROJECTION: store(matrices_.projection.m); break;
    case TEXTURE_GENERATION: store(matrices_.textureGeneration.m); break;
    }
    return true;
}

}  // namespace mirl::emu::engine
