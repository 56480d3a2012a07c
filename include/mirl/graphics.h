/* The 2D graphics library: pixels, images, the two frame buffers, software
 * drawing and the accelerated drawing through the graphics engine. */
#ifndef MIRL_GRAPHICS_H
#define MIRL_GRAPHICS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One pixel, 0xAABBGGRR: red in the low byte, alpha (255 opaque) on top. */
typedef uint32_t Color;

/* An image in main memory: a power-of-two block of pixels whose rows are
 * textureWidth pixels apart; the picture is its top-left width x height. */
typedef struct Image {
    int textureWidth;
    int textureHeight;
    int width;
    int height;
    Color *pixels;
} Image;

/* An 8-bit coverage mask drawn in one colour (0 none, 255 full). */
typedef struct CoverageMask {
    int height;
    int width;
    int pitch;
    unsigned char *data;
} CoverageMask;

enum {
    SCREEN_WIDTH = 480,
    SCREEN_HEIGHT = 272,
    FRAME_STRIDE = 512,
    FRAME_BYTES = FRAME_STRIDE * SCREEN_HEIGHT * 4,
    IMAGE_STRIP_WIDTH = 64
};

/* ---- screen buffers and images ---- */
extern Color *frameBufferBase;
extern int graphicsReady;
extern int displayBufferIndex;

int imageNextPow2(int n);
Color *screenDrawBuffer(void);
Color *screenDisplayBuffer(void);
Image *imageCreate(int width, int height);
void imageFree(Image *image);
void screenClear(Color color);
void screenPresent(void);

/* ---- software drawing ---- */
void imageCopyRect(int sx, int sy, int width, int height, const Image *source, int dx, int dy, Image *destination);
void imageBlendRect(int sx, int sy, int width, int height, const Image *source, int dx, int dy, Image *destination);
void imageFill(Color color, Image *image);
void imageFillRect(Color color, int x, int y, int width, int height, Image *image);
void screenFillRect(Color color, int x, int y, int width, int height);
void screenPutPixel(Color color, int x, int y);
void imagePutPixel(Color color, int x, int y, Image *image);
Color screenGetPixel(int x, int y);
Color imageGetPixel(int x, int y, const Image *image);
void imageDrawMaskOnBuffer(const CoverageMask *mask, int x, int y, Color color, Color *pixels, int clipWidth,
                           int clipHeight, int stride);
void imageDrawMask(const CoverageMask *mask, int x, int y, Color color, Image *image);
void screenDrawMask(const CoverageMask *mask, int x, int y, Color color);
void imageDrawLineOnBuffer(int x0, int y0, int x1, int y1, Color color, Color *pixels, int stride);
void screenDrawLine(int x0, int y0, int x1, int y1, Color color);
void imageDrawLine(int x0, int y0, int x1, int y1, Color color, Image *image);
void imageDrawText(int x, int y, const char *text, Color color, Image *image);
void screenDrawText(int x, int y, const char *text, Color color);

/* ---- accelerated drawing ---- */
void gfxStartup(void);
void gfxShutdown(void);
void gfxOpenList(void);
void gfxBeginFrame(void);
int gfxEndFrame(void);
void gfxFrameClear(Color color);
void gfxDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);
void gfxFrameDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);
void gfxCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);
void gfxFrameCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);

#ifdef __cplusplus
}
#endif

#endif
