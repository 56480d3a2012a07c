/* Image files: JPEG and PNG writers, saving by file name, and loading PNG
 * and JPEG files into images.
 *
 * The writers take a plain block of pixels with a row stride (a frame buffer
 * or an image's pixel block alike) and report nothing: a file that cannot be
 * written is simply not (completely) written. The loaders return a new
 * Image, released with imageFree, or null when the picture cannot be
 * loaded. The codecs' own messages go to the standard error stream, and so
 * does the reason for each refusal of the loaders' own: a PNG wider or
 * taller than IMAGE_PNG_MAX_SIDE, a JPEG that is neither colour nor grey
 * (CMYK, YCCK, ...), a pixel block that does not fit the heap. */
#ifndef MIRL_IMAGEFILES_H
#define MIRL_IMAGEFILES_H

#include "graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest width and the largest height the PNG loader accepts. */
enum { IMAGE_PNG_MAX_SIDE = 960 };

/* Baseline JPEG, three components, quality 100. */
void imageSaveJpeg(const char *path, const Color *pixels, int width, int height, int stride);
/* 8-bit RGB, or RGBA when hasAlpha is nonzero; not interlaced. */
void imageSavePng(const char *path, const Color *pixels, int width, int height, int stride, int hasAlpha);
/* 1 when the text from the name's last '.' is ".jpg" or ".jpeg" (letters
 * A-Z in either case), else 0. */
int imageIsJpegName(const char *name);
/* JPEG for JPEG names (hasAlpha has no effect there), PNG for every other. */
void imageSave(const char *path, const Color *pixels, int width, int height, int stride, int hasAlpha);

Image *imageLoadJpeg(const char *path);
Image *imageLoadPng(const char *path);
/* The JPEG loader for JPEG names, the PNG loader for every other. */
Image *imageLoad(const char *path);
/* libpng warning handler of the PNG loader: drops the warning. The first
 * argument is the libpng read structure (libpng's png_structp). */
struct png_struct_def;
void imagePngIgnoreWarning(struct png_struct_def *png, const char *message);

#ifdef __cplusplus
}
#endif

#endif
