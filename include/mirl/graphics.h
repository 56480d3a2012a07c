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

/* The formats of an image's texels. imageCreate and the loaders make 32-bit
 * images (IMAGE_FORMAT_8888, 0); imageConvert makes compact copies. Channels
 * lie as the graphics engine reads them, red in the lowest bits: 5-6-5 is
 * opaque, 5-5-5-1 has one bit of alpha, 4-4-4-4 four. A palette image holds
 * 4-bit (two texels a byte, the left one in the low half) or 8-bit indices
 * into its palette of 16 or 256 colours. */
enum {
    IMAGE_FORMAT_8888 = 0,
    IMAGE_FORMAT_5650 = 1,
    IMAGE_FORMAT_5551 = 2,
    IMAGE_FORMAT_4444 = 3,
    IMAGE_FORMAT_PALETTE4 = 4,
    IMAGE_FORMAT_PALETTE8 = 5
};

/* An image in main memory: a power-of-two block of texels whose rows are
 * textureWidth texels apart; the picture is its top-left width x height.
 * `pixels` points at the block whatever its format (for a compact image,
 * at its packed texels). A compact image's rows are at least 16 bytes, so
 * its textureWidth may be more than the power of two above its width. An
 * Image record filled in by hand is zeroed first: format 0, no palette. */
typedef struct Image {
    int textureWidth;
    int textureHeight;
    int width;
    int height;
    Color *pixels;
    int format;     /* IMAGE_FORMAT_* */
    Color *palette; /* palette images: 16 or 256 colours; otherwise null */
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
/* Frees the record, its texels (in main or video memory) and its palette. */
void imageFree(Image *image);
/* A compact copy of an image (of any format) in IMAGE_FORMAT_*, on the heap;
 * null, with the reason on the standard error stream, when the format is
 * unknown or the heap has no room. Colours are rounded to the nearest the
 * format holds. For the palette formats, `palette` gives the colours
 * (paletteSize of them, at most 16 or 256, each texel taking the nearest), or
 * null has a palette computed: the image's own colours when it has no more
 * than the palette holds (the copy is then exact), otherwise a median cut of
 * them. The source stays as it is. */
Image *imageConvert(const Image *source, int format, const Color *palette, int paletteSize);
/* Clears the drawn frame buffer (once gfxStartup has run) to the colour with
 * alpha 0, and the depth buffer. */
void screenClear(Color color);
void screenPresent(void);

/* ---- software drawing ----
 * Nothing is drawn outside the target, wherever the coordinates point:
 * rectangles, single pixels and lines are clipped to the image's pixel block
 * (textureWidth x textureHeight, so the margin stays drawable) or to the
 * 512 x 272 of the drawn frame buffer; a copy or blend moves only the pixels
 * whose source and destination both lie in their blocks. Masks and text are
 * clipped to the picture (width x height, or 480 x 272). A get-pixel outside
 * the block returns 0. imageDrawLineOnBuffer, which is not given the size of
 * its buffer, draws the whole line: its caller keeps it inside.
 *
 * Compact images (imageConvert) are read as the engine reads them: the
 * source of imageCopyRect and imageBlendRect, and imageGetPixel, give their
 * texels widened to 32 bits. Drawing into a compact image is refused (a line
 * on the standard error stream, nothing drawn): convert to 32 bits with
 * imageCopyRect into an imageCreate image, draw, and convert again. */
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

/* ---- accelerated drawing ----
 * Each operation comes as a standalone form (gfxX, screenClear: its own list,
 * run and waited for) and a frame form (gfxFrameX, gfxFrameClear: appended
 * to the list between gfxBeginFrame and gfxEndFrame). While a frame is open,
 * the standalone forms, gfxOpenList and a second gfxBeginFrame are refused
 * (nothing drawn, a line on the standard error stream says which and why):
 * they would end the frame's list and lose what it holds.
 *
 * The layer remembers the engine state it set and emits only what a draw
 * changes. Words the module emits itself (geEmit, ge* operations, its own
 * immediate lists) are noticed: the next accelerated operation sets every
 * register it depends on again, so the module may leave the engine in any
 * state. A list the module submits itself (sceGeListEnQueue) is not seen:
 * call gfxResyncState after it. */
void gfxStartup(void);
void gfxShutdown(void);
/* Opens the layer's list for the caller's own words (the layer sets its
 * state again at its next operation). */
void gfxOpenList(void);
void gfxBeginFrame(void);
int gfxEndFrame(void);
/* The engine's state is unknown to the layer: its next operation sets every
 * register its draws depend on. No words, no engine call. */
void gfxResyncState(void);
void gfxFrameClear(Color color);
/* Image draws take every format: a palette image's palette is loaded for
 * each draw (keep it, like the texels, until the frame is drawn). A copy
 * (gfxCopyImage) moves bits as they are and takes 32-bit images only. */
void gfxDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);
void gfxFrameDrawImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);
void gfxCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);
void gfxFrameCopyImage(int sx, int sy, int width, int height, const Image *image, int dx, int dy);

/* ---- accelerated drawing: how images and shapes are put down ----
 * Each setting holds for every accelerated draw that follows, standalone or
 * in a frame, until it is set again; gfxStartup and gfxResetDrawMode bring
 * back the defaults (alpha blending, no tint, nearest filtering, no flip).
 * An unknown value leaves the setting as it was. */
enum {
    GFX_BLEND_ALPHA = 0,    /* source over destination by the source's alpha */
    GFX_BLEND_ADD = 1,      /* destination + source x source alpha */
    GFX_BLEND_MULTIPLY = 2, /* destination x source */
    GFX_BLEND_SUBTRACT = 3, /* destination - source x source alpha */
    GFX_BLEND_OPAQUE = 4    /* the source replaces the destination, alpha 0 too */
};
enum { GFX_FILTER_NEAREST = 0, GFX_FILTER_BILINEAR = 1 };
enum { GFX_FLIP_NONE = 0, GFX_FLIP_HORIZONTAL = 1, GFX_FLIP_VERTICAL = 2 };
void gfxSetBlendMode(int mode);
/* Multiplies every texel of the images drawn: each channel by (tint + 1) / 256,
 * so 0xFFFFFFFF leaves them as they are and the tint's alpha fades them. */
void gfxSetTint(Color tint);
void gfxSetImageFilter(int filter);
void gfxSetImageFlip(int flip);
void gfxResetDrawMode(void);
/* Limits all accelerated drawing (copies and clears too) to a rectangle of
 * the drawing target; gfxResetClip lifts the limit. */
void gfxSetClip(int x, int y, int width, int height);
void gfxResetClip(void);

/* ---- accelerated drawing: images scaled and rotated ----
 * The width x height rectangle at (sx, sy) of the image is drawn into the
 * destination rectangle: scaled to dw x dh at (dx, dy); rotated by angle
 * radians (clockwise on the screen) about the screen point (pivotX, pivotY).
 * Images up to 1024 pixels wide (a block of at most 1024) are drawn, in
 * tiles of 512 x 512 texels where they are larger than that; with bilinear
 * filtering the tiles overlap (textures of 512 texels every 256) so that
 * every pixel mixes the texels either side of it and no seam shows. */
void gfxDrawImageScaled(int sx, int sy, int width, int height, const Image *image, int dx, int dy, int dw, int dh);
void gfxFrameDrawImageScaled(int sx, int sy, int width, int height, const Image *image, int dx, int dy, int dw,
                             int dh);
void gfxDrawImageRotated(int sx, int sy, int width, int height, const Image *image, float dx, float dy, float dw,
                         float dh, float angle, float pivotX, float pivotY);
void gfxFrameDrawImageRotated(int sx, int sy, int width, int height, const Image *image, float dx, float dy,
                              float dw, float dh, float angle, float pivotX, float pivotY);

/* ---- accelerated drawing: shapes ----
 * Shapes take their colours as given (the tint is for images) and are put
 * down with the blend mode. Polygons are convex, drawn as a fan from their
 * first point, with at most GFX_POLYGON_MAX_POINTS points. */
enum { GFX_POLYGON_MAX_POINTS = 16384 };
typedef struct GfxPoint {
    float x, y;
} GfxPoint;
typedef struct GfxShadedPoint {
    float x, y;
    Color color;
} GfxShadedPoint;
void gfxFillRect(Color color, int x, int y, int width, int height);
void gfxFrameFillRect(Color color, int x, int y, int width, int height);
/* Colours of the four corners, blended linearly over the two triangles on
 * either side of the diagonal from the top-left to the bottom-right corner. */
void gfxFillGradientRect(Color topLeft, Color topRight, Color bottomLeft, Color bottomRight, int x, int y, int width,
                         int height);
void gfxFrameFillGradientRect(Color topLeft, Color topRight, Color bottomLeft, Color bottomRight, int x, int y,
                              int width, int height);
/* Both end points are drawn. */
void gfxDrawLine(int x0, int y0, int x1, int y1, Color color);
void gfxFrameDrawLine(int x0, int y0, int x1, int y1, Color color);
void gfxFillTriangle(Color color, float x0, float y0, float x1, float y1, float x2, float y2);
void gfxFrameFillTriangle(Color color, float x0, float y0, float x1, float y1, float x2, float y2);
void gfxFillPolygon(Color color, const GfxPoint *points, int count);
void gfxFrameFillPolygon(Color color, const GfxPoint *points, int count);
/* Each point's colour, blended linearly over the polygon's triangles. */
void gfxFillShadedPolygon(const GfxShadedPoint *points, int count);
void gfxFrameFillShadedPolygon(const GfxShadedPoint *points, int count);

/* ---- accelerated drawing: images in video memory, drawing into images ----
 * gfxImageToVideoMemory moves an image's pixel block into video memory
 * (returns 1, or 0 when there is no room and the image stays where it was);
 * with GFX_LAYOUT_SWIZZLED the block is stored in the engine's swizzled
 * order, which it samples faster, for images of at least 4 x 8 pixels
 * (smaller ones are stored in rows). A swizzled block is for the engine
 * alone: software drawing and block copies read rows. gfxImageToMainMemory
 * moves it back (returns 1, or 0 when the heap has no room); imageFree
 * releases video memory as well. Do not move or free an image that the open
 * frame draws until gfxEndFrame. */
enum { GFX_LAYOUT_LINEAR = 0, GFX_LAYOUT_SWIZZLED = 1 };
enum { GFX_IN_MAIN_MEMORY = 0, GFX_IN_VIDEO_MEMORY = 1, GFX_IN_VIDEO_MEMORY_SWIZZLED = 2 };
int gfxImageToVideoMemory(Image *image, int layout);
/* The video memory left for images: returns the bytes free and, when
 * `largestBlock` is not null, the most in one piece. Of the 2 MiB, the two
 * 32-bit frame buffers and the depth buffer leave 704512 bytes (688 KiB);
 * blocks are counted in 16-byte units. A refusal of gfxImageToVideoMemory
 * for want of room says so on the standard error stream, with these two. */
int gfxVideoMemoryFree(int *largestBlock);
int gfxImageToMainMemory(Image *image);
int gfxImageMemory(const Image *image);
/* Points all accelerated drawing at a 32-bit image in video memory (stored
 * in rows, at most 1024 x 1024), or back at the screen with null; returns 1,
 * or 0 when the image cannot be drawn into (the target stays as it was, and
 * the standard error stream says why).
 * While an image is the target, screenClear and gfxFrameClear fill its
 * picture with the colour, alpha included: drawing keeps the alpha that the
 * clear gave. */
int gfxSetTarget(Image *image);

#ifdef __cplusplus
}
#endif

#endif
