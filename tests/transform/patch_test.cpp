// Curved-surface tessellation: Bezier patches and B-spline surfaces
// evaluated at the patch division, with their generated coordinates and
// normals, and the grid's triangles, lines and points.
#include <gtest/gtest.h>

#include <vector>

#include "engine/patches.h"

namespace mirl::emu::engine {
namespace {

// A columns x rows grid of control points at (i, j, height(i, j)).
template <class Height>
std::vector<ModelVertex> controlGrid(int columns, int rows, Height height) {
    std::vector<ModelVertex> points;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            ModelVertex p;
            p.position = {static_cast<float>(i), static_cast<float>(j), height(i, j)};
            p.colour = i == 0 ? 0xFF000000 : 0xFFFFFFFF;
            points.push_back(p);
        }
    return points;
}

TEST(BezierPatch, EvenlySpacedControlPointsGiveAnEvenGrid) {
    auto points = controlGrid(7, 4, [](int, int) { return 0.0f; });  // two patches side by side
    SurfaceGrid grid = tessellateBezier(points, 7, 4, 3, 3, {});
    ASSERT_EQ(grid.columns, 7);  // the shared edge appears once
    ASSERT_EQ(grid.rows, 4);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i) {
            const ModelVertex &v = grid.vertices[static_cast<size_t>(j * 7 + i)];
            EXPECT_NEAR(v.position.x, i, 1e-5) << i << "," << j;
            EXPECT_NEAR(v.position.y, j, 1e-5) << i << "," << j;
            // Generated coordinates: one unit per patch.
            EXPECT_NEAR(v.u, i / 3.0f, 1e-5);
            EXPECT_NEAR(v.v, j / 3.0f, 1e-5);
            // Made from the tangents: facing +z.
            EXPECT_GT(v.normal.z, 0);
            EXPECT_NEAR(v.normal.x, 0, 1e-5);
        }
}

TEST(BezierPatch, RaisedInnerPointsAndInterpolatedColours) {
    auto points = controlGrid(4, 4, [](int i, int j) { return (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0f : 0.0f; });
    PatchAttributes attributes;
    attributes.colour = true;
    SurfaceGrid grid = tessellateBezier(points, 4, 4, 2, 2, attributes);
    ASSERT_EQ(grid.vertices.size(), 9u);
    const ModelVertex &centre = grid.vertices[4];
    // (B1(1/2) + B2(1/2))^2 = 0.75^2.
    EXPECT_FLOAT_EQ(centre.position.z, 0.5625f);
    EXPECT_FLOAT_EQ(grid.vertices[0].position.z, 0);
    // Colour: the first column is black, the rest white: 1 - B0(1/2) = 7/8 of 255.
    EXPECT_TRUE(centre.hasColour);
    EXPECT_EQ(centre.colour, 0xFFDFDFDFu);
    // Too few control points: nothing.
    EXPECT_TRUE(tessellateBezier(points, 3, 4, 2, 2, {}).vertices.empty());
    EXPECT_TRUE(tessellateBezier(std::span(points).first(12), 4, 4, 2, 2, {}).vertices.empty());
    // A division that would make a grid too large to hold: refused.
    SurfaceGrid huge = tessellateBezier(points, 4, 4, 255, 255, {});
    EXPECT_FALSE(huge.tooLarge) << "256 x 256 vertices still fit";
    std::vector<ModelVertex> many(static_cast<size_t>(40 * 40));
    huge = tessellateSpline(many, 40, 40, {}, {}, 255, 255, {});
    EXPECT_TRUE(huge.tooLarge);
    EXPECT_TRUE(huge.vertices.empty());
}

TEST(SplineSurface, ClosedEndsPassThroughTheEndPointsOpenEndsDoNot) {
    auto height = [](int i, int j) { return static_cast<float>(i * i + j); };
    auto points = controlGrid(4, 4, height);
    // Closed at both ends, four points: the same surface as the Bezier patch.
    SurfaceGrid spline = tessellateSpline(points, 4, 4, {}, {}, 4, 4, {});
    SurfaceGrid bezier = tessellateBezier(points, 4, 4, 4, 4, {});
    ASSERT_EQ(spline.vertices.size(), bezier.vertices.size());
    for (size_t k = 0; k < spline.vertices.size(); ++k) {
        EXPECT_NEAR(spline.vertices[k].position.z, bezier.vertices[k].position.z, 1e-4) << k;
        EXPECT_NEAR(spline.vertices[k].normal.z, bezier.vertices[k].normal.z, 1e-3) << k;
    }
    // Open along u: starts at (P0 + 4 P1 + P2) / 6 and ends at (P1 + 4 P2 + P3) / 6.
    SplineEnds open{SplineEnd::Open, SplineEnd::Open};
    SurfaceGrid openU = tessellateSpline(points, 4, 4, open, {}, 1, 1, {});
    ASSERT_EQ(openU.columns, 2);
    EXPECT_NEAR(openU.vertices[0].position.x, 1, 1e-5);
    EXPECT_NEAR(openU.vertices[0].position.z, (0 + 4 * 1 + 4) / 6.0f, 1e-5);
    EXPECT_NEAR(openU.vertices[1].position.z, (1 + 4 * 4 + 9) / 6.0f, 1e-5);
    // Six points: three segments, each divided in two.
    auto wide = controlGrid(6, 4, height);
    SurfaceGrid segments = tessellateSpline(wide, 6, 4, {}, {}, 2, 1, {});
    EXPECT_EQ(segments.columns, 7);
    EXPECT_NEAR(segments.vertices[6].position.x, 5, 1e-5);
    EXPECT_NEAR(segments.vertices[6].u, 3, 1e-5);
}

TEST(SurfaceIndices, TrianglesLinesAndPointsOfTheGrid) {
    SurfaceGrid grid;
    grid.columns = 3;
    grid.rows = 2;
    grid.vertices.resize(6);
    EXPECT_EQ(surfaceIndices(grid, PatchPrimitive::Triangles, false),
              (std::vector<uint32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
    EXPECT_EQ(surfaceIndices(grid, PatchPrimitive::Triangles, true),
              (std::vector<uint32_t>{0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5}));
    EXPECT_EQ(surfaceIndices(grid, PatchPrimitive::Lines, false).size(), 2u * 7);
    EXPECT_EQ(surfaceIndices(grid, PatchPrimitive::Points, false).size(), 6u);
}

}  // namespace
}  // namespace mirl::emu::engine
