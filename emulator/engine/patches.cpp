/*
 * Tessellates Bezier and B-spline surfaces. For each axis, the code first builds a list of
 * samples; each sample names the first of four control points, their basis weights, the weights'
 * derivatives and the parameter there. evaluate forms each grid vertex as the tensor product of
 * one v sample and one u sample over a 4 × 4 block of control points. It accumulates every carried
 * attribute together with the two tangents. The entry functions check control-point counts and
 * grid size before building anything. surfaceIndices then turns the finished grid into point, line
 * or triangle indices.
 */
#include "engine/patches.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mirl::emu::engine {
namespace {

// One sample along an axis: four control points from `first`, their
// weights and the weights' derivatives, and the surface parameter there.
struct AxisSample {
    // Index, along this axis, of the first of the four control points the sample weights.
    int first = 0;
    std::array<float, 4> weight{}, slope{};
    float parameter = 0;
};

std::vector<AxisSample> bezierAxis(int patches, int divisions) {
    std::vector<AxisSample> samples;
    for (int patch = 0; patch < patches; ++patch) {
        // For patches = 2 and divisions = 4, patch 0 gives s = 0, .25, .5, .75 and patch 1 gives s
        // = 0 to 1. That is 9 samples, patches × divisions + 1, with parameters 0 to 2.
        int last = patch == patches - 1 ? divisions : divisions - 1;  // patches share their edges
        for (int step = 0; step <= last; ++step) {
            float s = static_cast<float>(step) / static_cast<float>(divisions), r = 1 - s;
            AxisSample sample;
            sample.first = 3 * patch;
            // Bernstein weights: (1, 0, 0, 0) at s = 0 and (0, 0, 0, 1) at s = 1, so the surface
            // passes through each patch's corner points.
            sample.weight = {r * r * r, 3 * s * r * r, 3 * s * s * r, s * s * s};
            // Derivatives of the weights with respect to s, using dr/ds = -1; for example
            // d(3sr²)/ds = 3r² - 6sr.
            sample.slope = {-3 * r * r, 3 * r * r - 6 * s * r, 6 * s * r - 3 * s * s, 3 * s * s};
            sample.parameter = static_cast<float>(patch) + s;
            samples.push_back(sample);
        }
    }
    return samples;
}

// Cubic B-spline over `count` control points: knots k_i = i - 3, clamped to
// 0 at a closed start and to count - 3 at a closed end, so the parameter
// runs over [0, count - 3], one unit per segment.
std::vector<AxisSample> splineAxis(int count, SplineEnds ends, int divisions) {
    // A cubic spline over `count` points needs count + 4 knots.
    std::vector<float> knots(static_cast<size_t>(count + 4));
    for (int i = 0; i < count + 4; ++i) {
        float k = static_cast<float>(i - 3);
        // For count = 5 with both ends closed, the raw knots -3..5 become 0,0,0,0,1,2,2,2,2,
        // covering two segments over parameters 0 to 2.
        if (ends.start == SplineEnd::Closed) k = std::max(k, 0.0f);
        if (ends.end == SplineEnd::Closed) k = std::min(k, static_cast<float>(count - 3));
        knots[static_cast<size_t>(i)] = k;
    }
    auto knot = [&](int i) { return knots[static_cast<size_t>(i)]; };
    std::vector<AxisSample> samples;
    // enoughPoints guarantees count >= 4, so there is at least one segment.
    int segments = count - 3;
    for (int segment = 0; segment < segments; ++segment) {
        int last = segment == segments - 1 ? divisions : divisions - 1;
        for (int step = 0; step <= last; ++step) {
            float t = static_cast<float>(segment) + static_cast<float>(step) / static_cast<float>(divisions);
            // With knot(span) = segment, t lies in [segment, segment + 1], also when the ends are
            // clamped.
            int span = segment + 3;  // t lies in [k_span, k_span+1]
            // The nonzero basis functions of degree 0..3 on this span
            // (N[r] is N_{span-degree+r}), keeping degree 2 for the slopes.
            std::array<float, 4> n{1, 0, 0, 0}, quadratic{};
            // Cox–de Boor recursion raises the degree from 0 to 3 on this span. A zero-width knot
            // interval, which clamped ends produce, contributes 0 instead of dividing by zero.
            for (int degree = 1; degree <= 3; ++degree) {
                std::array<float, 4> next{};
                for (int r = 0; r < degree; ++r) {
                    int i = span - degree + 1 + r;  // N_{i, degree-1} = n[r]
                    // N_{i-1+1..}: next[r] gets the right part of N_{i-1}, next[r+1] the left part of N_i.
                    float width = knot(i + degree) - knot(i);
                    float term = width > 0 ? n[static_cast<size_t>(r)] / width : 0;
                    next[static_cast<size_t>(r)] += (knot(i + degree) - t) * term;
                    next[static_cast<size_t>(r + 1)] += (t - knot(i)) * term;
                }
                // The degree-2 values are kept before the last raise, because the derivative
                // formula below needs them.
                if (degree == 3) quadratic = n;
                n = next;
            }
            AxisSample sample;
            sample.first = span - 3;
            // n[r] weights control point span - 3 + r, which is segment + r.
            sample.weight = n;
            // d/dt N_{i,3} = 3 N_{i,2} / (k_{i+3} - k_i) - 3 N_{i+1,2} / (k_{i+4} - k_{i+1}).
            for (int r = 0; r < 4; ++r) {
                int i = span - 3 + r;
                // quadratic starts at N_{span-2}. So N_{i,2} is quadratic[r - 1], and N_{i+1,2} is
                // quadratic[r]; the values off the span's ends are 0.
                float left = r > 0 ? quadratic[static_cast<size_t>(r - 1)] : 0;
                float right = r < 3 ? quadratic[static_cast<size_t>(r)] : 0;
                float a = knot(i + 3) - knot(i), b = knot(i + 4) - knot(i + 1);
                sample.slope[static_cast<size_t>(r)] = (a > 0 ? 3 * left / a : 0) - (b > 0 ? 3 * right / b : 0);
            }
            sample.parameter = t;
            samples.push_back(sample);
        }
    }
    return samples;
}

Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

SurfaceGrid evaluate(std::span<const ModelVertex> points, int uCount, const std::vector<AxisSample> &us,
                     const std::vector<AxisSample> &vs, const PatchAttributes &attributes) {
    SurfaceGrid grid;
    // One column per u sample, one row per v sample.
    grid.columns = static_cast<int>(us.size());
    grid.rows = static_cast<int>(vs.size());
    grid.vertices.reserve(us.size() * vs.size());
    for (const AxisSample &v : vs) {
        for (const AxisSample &u : us) {
            ModelVertex out;
            Vec3 alongU, alongV;
            std::array<float, 4> colour{};
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    // Control points are stored u fastest: v.first + j selects the row and u.first
                    // + i the column.
                    const ModelVertex &p = points[static_cast<size_t>((v.first + j) * uCount + u.first + i)];
                    float w = u.weight[static_cast<size_t>(i)] * v.weight[static_cast<size_t>(j)];
                    // du and dv are the partial derivatives of the product weight, used to form
                    // the two tangents.
                    float du = u.slope[static_cast<size_t>(i)] * v.weight[static_cast<size_t>(j)];
                    float dv = u.weight[static_cast<size_t>(i)] * v.slope[static_cast<size_t>(j)];
                    out.position = out.position + p.position * w;
                    alongU = alongU + p.position * du;
                    alongV = alongV + p.position * dv;
                    if (attributes.normal) out.normal = out.normal + p.normal * w;
                    if (attributes.texture) {
                        out.u += w * p.u;
                        out.v += w * p.v;
                    }
                    if (attributes.colour)
                        for (int c = 0; c < 4; ++c)
                            colour[static_cast<size_t>(c)] += w * static_cast<float>((p.colour >> (8 * c)) & 0xFF);
                    for (int k = 0; k < attributes.weights; ++k)
                        out.weights[static_cast<size_t>(k)] += w * p.weights[static_cast<size_t>(k)];
                }
            }
            if (!attributes.texture) {
                // Without stored coordinates, the surface parameter becomes u and v; for example,
                // the middle of a Bezier's second patch gives 1.5.
                out.u = u.parameter;
                out.v = v.parameter;
            }
            // The tangents' cross product is not normalised here.
            if (!attributes.normal) out.normal = cross(alongU, alongV);
            if (attributes.colour) {
                out.hasColour = true;
                for (int c = 0; c < 4; ++c)
                    out.colour |= static_cast<uint32_t>(std::clamp(std::lround(colour[static_cast<size_t>(c)]), 0L, 255L))
                                  << (8 * c);
            }
            grid.vertices.push_back(out);
        }
    }
    return grid;
}

bool tooLarge(int columns, int rows) {
    // The product is taken in size_t so large counts cannot overflow int.
    return static_cast<size_t>(columns) * static_cast<size_t>(rows) > MAX_SURFACE_VERTICES;
}

bool enoughPoints(std::span<const ModelVertex> points, int uCount, int vCount) {
    // At least 4 points per axis are needed; extra points in `points` are allowed.
    return uCount >= 4 && vCount >= 4 && points.size() >= static_cast<size_t>(uCount) * static_cast<size_t>(vCount);
}

}  // namespace

SurfaceGrid tessellateBezier(std::span<const ModelVertex> points, int uCount, int vCount, int divisionsU,
                             int divisionsV, const PatchAttributes &attributes) {
    if (!enoughPoints(points, uCount, vCount)) return {};
    // Control points beyond the last whole patch are not used.
    divisionsU = std::max(divisionsU, 1);
    divisionsV = std::max(divisionsV, 1);
    // uCount = 7 gives 2 patches; uCount = 8 also gives 2, and the eighth column is ignored.
    int patchesU = (uCount - 1) / 3, patchesV = (vCount - 1) / 3;
    // A refused surface has no vertices, zero columns and rows, and tooLarge set.
    if (tooLarge(patchesU * divisionsU + 1, patchesV * divisionsV + 1)) return {{}, 0, 0, true};
    return evaluate(points, uCount, bezierAxis(patchesU, divisionsU), bezierAxis(patchesV, divisionsV), attributes);
}

SurfaceGrid tessellateSpline(std::span<const ModelVertex> points, int uCount, int vCount, SplineEnds uEnds,
                             SplineEnds vEnds, int divisionsU, int divisionsV, const PatchAttributes &attributes) {
    if (!enoughPoints(points, uCount, vCount)) return {};
    divisionsU = std::max(divisionsU, 1);
    divisionsV = std::max(divisionsV, 1);
    // A spline has count - 3 segments per axis, so its grid is (count - 3) × divisions + 1 samples
    // wide.
    if (tooLarge((uCount - 3) * divisionsU + 1, (vCount - 3) * divisionsV + 1)) return {{}, 0, 0, true};
    return evaluate(points, uCount, splineAxis(uCount, uEnds, divisionsU), splineAxis(vCount, vEnds, divisionsV),
                    attributes);
}

std::vector<uint32_t> surfaceIndices(const SurfaceGrid &grid, PatchPrimitive primitive, bool reversed) {
    std::vector<uint32_t> indices;
    auto at = [&](int column, int row) { return static_cast<uint32_t>(row * grid.columns + column); };
    switch (primitive) {
    case PatchPrimitive::Points:
        for (uint32_t i = 0; i < grid.vertices.size(); ++i) indices.push_back(i);
        break;
    case PatchPrimitive::Lines:
        for (int row = 0; row < grid.rows; ++row)
            for (int column = 0; column < grid.columns; ++column) {
                // Each grid edge is emitted once: the edge to the right, then the edge downward,
                // skipping edges that would leave the grid.
                if (column + 1 < grid.columns) indices.insert(indices.end(), {at(column, row), at(column + 1, row)});
                if (row + 1 < grid.rows) indices.insert(indices.end(), {at(column, row), at(column, row + 1)});
            }
        break;
    case PatchPrimitive::Triangles:
        for (int row = 0; row + 1 < grid.rows; ++row)
            for (int column = 0; column + 1 < grid.columns; ++column) {
                // a and b lie on row `row`, c and d on the next row. (a, b, c) and (b, d, c) are
                // the default triangles; (a, c, b) and (b, c, d) wind them the other way.
                uint32_t a = at(column, row), b = at(column + 1, row), c = at(column, row + 1),
                         d = at(column + 1, row + 1);
                if (reversed)
                    indices.insert(indices.end(), {a, c, b, b, c, d});
                else
                    indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        break;
    }
    return indices;
}

}  // namespace mirl::emu::engine
