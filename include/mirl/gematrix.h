/* Matrices for the graphics engine's transform mode (ge.h's geLoad...Matrix).
 *
 * A matrix is 16 floats, row by row, for row vectors: a point p = (x, y, z, 1)
 * becomes p M, so rows 0-2 are the images of the x, y and z axes and row 3
 * the translation, and geMatrixMultiply(out, a, b) applies a first, then b.
 * The coordinate system is right-handed: the camera of geMatrixLookAt looks
 * along its -z axis, and geMatrixPerspective and geMatrixOrthographic map
 * the view space in front of it to clip space, with z / w from -1 at the
 * near plane to 1 at the far plane (which geSetDepthRange(near, far) then
 * maps to depth). Angles are in radians; a positive angle turns
 * counter-clockwise when its axis points at the viewer. Every function
 * writes all 16 values of `out`, which may be one of the inputs. */
#ifndef MIRL_GEMATRIX_H
#define MIRL_GEMATRIX_H

#ifdef __cplusplus
extern "C" {
#endif

void geMatrixIdentity(float *out);
/* a, then b: out = a b. */
void geMatrixMultiply(float *out, const float *a, const float *b);
void geMatrixTranslation(float *out, float x, float y, float z);
void geMatrixScaling(float *out, float x, float y, float z);
void geMatrixRotationX(float *out, float angle);
void geMatrixRotationY(float *out, float angle);
void geMatrixRotationZ(float *out, float angle);
/* fieldOfView: the angle from the bottom to the top of the view; aspect:
 * width / height; near and far: distances in front of the camera, both
 * above 0. */
void geMatrixPerspective(float *out, float fieldOfView, float aspect, float near, float far);
/* The box left..right, bottom..top, and near..far in front of the camera. */
void geMatrixOrthographic(float *out, float left, float right, float bottom, float top, float near, float far);
/* A view matrix: the camera at eye (x, y, z) looking at centre, with up
 * (roughly) upwards on the screen. */
void geMatrixLookAt(float *out, const float *eye, const float *centre, const float *up);

#ifdef __cplusplus
}
#endif

#endif
