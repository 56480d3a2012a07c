/* The debug text console: 8x8 text on a 68 x 34 grid drawn straight into a
 * frame buffer (512 pixels per row) in any of the display's pixel formats,
 * and the 8x8 font. */
#ifndef MIRL_CONSOLE_H
#define MIRL_CONSOLE_H

#include <stdint.h>

#include "graphics.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CON_COLUMNS = 68,
    CON_ROWS = 34,
    CON_BUFFER_WIDTH = 512,
    CON_BUFFER_HEIGHT = 272
};

/* 256 glyphs of 8 bytes: byte r is pixel row r from the top, bit 7 the
 * leftmost pixel. */
extern const unsigned char FONT_8X8[256 * 8];

void conInit(void);
void conInitEx(void *base, uint32_t pixelMode, int setUp);
int conWrite(const char *text, int length);
int conWriteString(const char *text);
/* The glyph of code's low byte with its top-left pixel at (x, y); only the
 * part of its cell inside the 512 x 272 buffer is drawn. */
void conPutGlyph(int x, int y, Color color, int code);
void conClearLine(int row);
void conClearScreen(void);
void conFillBuffer(Color color);
void conSetXY(int column, int row);
int conGetX(void);
int conGetY(void);
void conSetTextColor(Color color);
void conSetBackColor(Color color);
void conSetBackEnabled(int enabled);
void conEnableLineClear(void);
void conDisableLineClear(void);
void conSetPixelMode(uint32_t mode);
void conSetBase(void *base);
void conSetOffset(int offset);

#ifdef __cplusplus
}
#endif

#endif
