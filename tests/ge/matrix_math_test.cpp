// gematrix.h: each helper moves known points where it says, with row
// vectors (p M) and clip z from -1 at the near plane to 1 at the far one.
#include <gtest/gtest.h>
#include <mirl/gematrix.h>

#include <array>
#include <functional>

namespace {

using Point = std::array<float, 4>;  // x, y, z, w
// Ninety degrees in radians; at this angle each rotation case carries one unit axis onto another,
// and the float residue left in the zero entries stays far inside the 1e-5 tolerance.
constexpr float QUARTER_TURN = 1.57079633f;

// Multiplies the row vector p by m read row-major, out[column] = sum of p[row] * m[row * 4 +
// column]; with w = 1 the origin picks up row 3 alone, so a translation's offsets must sit in
// m[12..14] for the translation case to pass.
Point transformed(const float *m, Point p) {
    Point out{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) out[column] += p[row] * m[row * 4 + column];
    return out;
}

// `make` has to fill all sixteen floats of an uninitialised matrix; `from` goes through
// transformed and the result is compared with `to` after dividing by w.
struct Case {
    const char *what;
    std::function<void(float *)> make;
    Point from, to;  // `to` divided by its w
};

TEST(GeMatrix, EachHelperMovesPointsWhereItSays) {
    // In the perspective cases, a quarter-turn field of view with aspect 2 puts the top edge one
    // unit up and the right edge two units across at the near distance 1, which is why (2, 1, -1)
    // lands on (1, 1, -1).
    const Case cases[] = {
        {"identity", [](float *m) { geMatrixIdentity(m); }, {1, 2, 3, 1}, {1, 2, 3, 1}},
        {"translation", [](float *m) { geMatrixTranslation(m, 1, 2, 3); }, {0, 0, 0, 1}, {1, 2, 3, 1}},
        {"scaling", [](float *m) { geMatrixScaling(m, 2, 3, 4); }, {1, 1, 1, 1}, {2, 3, 4, 1}},
        {"about x: y turns to z", [](float *m) { geMatrixRotationX(m, QUARTER_TURN); }, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"about y: z turns to x", [](float *m) { geMatrixRotationY(m, QUARTER_TURN); }, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"about z: x turns to y", [](float *m) { geMatrixRotationZ(m, QUARTER_TURN); }, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"multiply: the first, then the second",
         [](float *m) {
             float move[16], scale[16];
             geMatrixTranslation(move, 1, 0, 0);
             geMatrixScaling(scale, 2, 2, 2);
             // With row vectors the left operand acts first: the origin moves to (1, 0, 0), then
             // scales to (2, 0, 0); the reverse order would leave it at (1, 0, 0).
             geMatrixMultiply(m, move, scale);
         },
         {0, 0, 0, 1}, {2, 0, 0, 1}},
        {"multiply into one of its inputs",
         [](float *m) {
             float turn[16];
             geMatrixTranslation(m, 1, 0, 0);
             geMatrixRotationZ(turn, QUARTER_TURN);
             // The output is also the first input, so the expected point holds only if the product
             // is formed from m's values before any is overwritten: the origin moves to (1, 0, 0),
             // then turns to (0, 1, 0).
             geMatrixMultiply(m, m, turn);
         },
         {0, 0, 0, 1}, {0, 1, 0, 1}},
        {"perspective: the near plane at -1", [](float *m) { geMatrixPerspective(m, QUARTER_TURN, 2, 1, 3); },
         {0, 0, -1, 1}, {0, 0, -1, 1}},
        {"perspective: the far plane at 1", [](float *m) { geMatrixPerspective(m, QUARTER_TURN, 2, 1, 3); },
         {0, 0, -3, 1}, {0, 0, 1, 1}},
        {"perspective: the top and right edges", [](float *m) { geMatrixPerspective(m, QUARTER_TURN, 2, 1, 3); },
         {2, 1, -1, 1}, {1, 1, -1, 1}},
        {"orthographic: a near corner", [](float *m) { geMatrixOrthographic(m, -2, 2, -1, 1, 1, 3); },
         {2, 1, -1, 1}, {1, 1, -1, 1}},
        {"orthographic: a far corner", [](float *m) { geMatrixOrthographic(m, -2, 2, -1, 1, 1, 3); },
         {-2, -1, -3, 1}, {-1, -1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float m[16];
        c.make(m);
        Point got = transformed(m, c.from);
        // Dividing by w matters only for the perspective cases, where w need not come out as 1.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i] / got[3], c.to[i], 1e-5f) << i;
    }
}

TEST(GeMatrix, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
    const float eye[3] = {1, 2, 3}, centre[3] = {1, 2, 0}, up[3] = {0, 1, 0};
    float view[16];
    // The eye looks straight down -z with y up, so the view matrix amounts to a translation by
    // minus the eye, as each expected point shows.
    geMatrixLookAt(view, eye, centre, up);
    const struct {
        Point from, to;
    } cases[] = {
        {{1, 2, 3, 1}, {0, 0, 0, 1}},   // the eye
        {{1, 2, 0, 1}, {0, 0, -3, 1}},  // what it looks at, 3 in front
        {{2, 2, 3, 1}, {1, 0, 0, 1}},   // to its right
        {{1, 3, 3, 1}, {0, 1, 0, 1}},   // above it
    };
    for (const auto &c : cases) {
        Point got = transformed(view, c.from);
        // No division by w here: the view matrix is affine, and comparing w against 1 checks that
        // as well.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.to[i], 1e-5f) << i;
    }
}

}  // namespace
