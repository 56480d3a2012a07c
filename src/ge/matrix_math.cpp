// The matrices of gematrix.h: row vectors, right-handed, clip z from -1 at
// the near plane to 1 at the far plane.
#include <mirl/gematrix.h>

#include <array>
#include <cmath>

namespace {

constexpr int N = 4;
using Matrix = std::array<float, N * N>;
using Vector = std::array<float, 3>;

// Copies the sixteen floats in row-major order, the order in which affine lays out rows and
// geMatrixMultiply indexes them.
void store(float *out, const Matrix &m) {
    for (int i = 0; i < N * N; ++i) out[i] = m[static_cast<size_t>(i)];
}

// Rows 0-2 the images of the axes, row 3 the translation.
Matrix affine(const Vector &x, const Vector &y, const Vector &z, const Vector &translation) {
    // With row vectors a point (x, y, z, 1) times this matrix gets row 3 added: translation (2, 0,
    // 0) takes (1, 1, 1) to (3, 1, 1).
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, translation[0], translation[1], translation[2], 1};
}

Vector difference(const float *a, const float *b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vector cross(const Vector &a, const Vector &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vector &a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector unit(const Vector &v) {
    float length = std::sqrt(dot(v, v.data()));
    // A zero vector has length 0 and is returned unchanged rather than divided by zero.
    return length > 0 ? Vector{v[0] / length, v[1] / length, v[2] / length} : v;
}

}  // namespace

extern "C" void geMatrixIdentity(float *out) { store(out, affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0})); }

extern "C" void geMatrixMultiply(float *out, const float *a, const float *b) {
    // The product is built in a temporary before store, so out may be the same array as a or b.
    Matrix product{};
    for (int row = 0; row < N; ++row)
        for (int column = 0; column < N; ++column) {
            float sum = 0;
            // Element (row, column) is a's row dotted with b's column; with row vectors, a point
            // times a·b is transformed by a first, then by b.
            for (int k = 0; k < N; ++k) sum += a[row * N + k] * b[k * N + column];
            product[static_cast<size_t>(row * N + column)] = sum;
        }
    store(out, product);
}

extern "C" void geMatrixTranslation(float *out, float x, float y, float z) {
    store(out, affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}));
}

extern "C" void geMatrixScaling(float *out, float x, float y, float z) {
    store(out, affine({x, 0, 0}, {0, y, 0}, {0, 0, z}, {0, 0, 0}));
}

extern "C" void geMatrixRotationX(float *out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    // The y axis goes to (0, c, s): an angle of π/2 radians takes y to z and z to -y.
    store(out, affine({1, 0, 0}, {0, c, s}, {0, -s, c}, {0, 0, 0}));
}

extern "C" void geMatrixRotationY(float *out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    store(out, affine({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0}));
}

extern "C" void geMatrixRotationZ(float *out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    store(out, affine({c, s, 0}, {-s, c, 0}, {0, 0, 1}, {0, 0, 0}));
}

extern "C" void geMatrixPerspective(float *out, float fieldOfView, float aspect, float near, float far) {
    // f is the cotangent of half the field of view: a field of π/2 gives f = 1.
    float f = 1 / std::tan(fieldOfView / 2);
    // w = -z: the distance in front of the camera.
    store(out, Matrix{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0,
                      2 * far * near / (near - far), 0});
}

extern "C" void geMatrixOrthographic(float *out, float left, float right, float bottom, float top, float near,
                                     float far) {
    float width = right - left, height = top - bottom, depth = far - near;
    // Maps left to -1 and right to 1, and z = -near to -1 and z = -far to 1.
    store(out, affine({2 / width, 0, 0}, {0, 2 / height, 0}, {0, 0, -2 / depth},
                      {-(right + left) / width, -(top + bottom) / height, -(far + near) / depth}));
}

extern "C" void geMatrixLookAt(float *out, const float *eye, const float *centre, const float *up) {
    Vector forward = unit(difference(centre, eye));
    // An up parallel to the view direction gives a zero cross product, which unit leaves as it is.
    Vector side = unit(cross(forward, Vector{up[0], up[1], up[2]}));
    Vector upward = cross(side, forward);
    // The camera's axes as the view's x, y and -z.
    store(out, affine({side[0], upward[0], -forward[0]}, {side[1], upward[1], -forward[1]},
                      {side[2], upward[2], -forward[2]}, {-dot(side, eye), -dot(upward, eye), dot(forward, eye)}));
}
