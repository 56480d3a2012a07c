// The debug text console: a cursor on a 68 x 34 grid of 8x8 glyphs, drawn by
// the processor straight into a frame buffer of 512-pixel rows in any of the
// display's four pixel formats.
#include <mirl/console.h>
#include <mirl/services.h>

#include <stdint.h>
#include <string.h>

namespace {

constexpr uintptr_t VIDEO_MEMORY_CACHED = 0x04000000;
constexpr int BUFFER_PIXELS = CON_BUFFER_WIDTH * CON_BUFFER_HEIGHT;  // 0x22000
constexpr int COLUMN_PITCH = 7;  // glyphs are 8 wide: the 8th column is overdrawn
constexpr int ROW_PITCH = 8;
constexpr int GLYPH_SIZE = 8;
constexpr int TAB_CELLS = 5;
constexpr int DISPLAY_MODE_LCD = 0;
constexpr int PIXEL_MODE_COUNT = 4;
constexpr uint32_t PIXEL_MODE_32BIT = SCE_DISPLAY_PIXEL_8888;
constexpr unsigned char GLYPH_SPACE = 32;
constexpr unsigned char GLYPH_FULL_BLOCK = 219;
constexpr char NEWLINE = 10;
constexpr char CARRIAGE_RETURN = 13;
constexpr char TAB = 9;

uintptr_t conBase = VIDEO_MEMORY_CACHED;
int32_t conOffset = 0;
uint32_t conPixelMode = PIXEL_MODE_32BIT;
int32_t conCursorX = 0;
int32_t conCursorY = 0;
Color conTextColor = 0xFFFFFFFF;
Color conBackColor = 0x00000000;
int32_t conBackEnabled = 1;
int32_t conLineClearEnabled = 1;
int32_t conReady = 0;

uint32_t clampMode(uint32_t mode) { return mode < PIXEL_MODE_COUNT ? mode : PIXEL_MODE_32BIT; }

// A Color 0xAABBGGRR as the buffer's pixel value.
uint32_t convertColor(Color color, uint32_t mode) {
    uint32_t r = color & 0xFF;
    uint32_t g = (color >> 8) & 0xFF;
    uint32_t b = (color >> 16) & 0xFF;
    uint32_t a = color >> 24;
    switch (mode) {
        case SCE_DISPLAY_PIXEL_565:
            return (b >> 3) << 11 | (g >> 2) << 5 | (r >> 3);
        case SCE_DISPLAY_PIXEL_5551:
            // Any visible alpha sets the bit, not only the top one.
            return (a != 0 ? 1u << 15 : 0) | (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
        case SCE_DISPLAY_PIXEL_4444:
            return (a >> 4) << 12 | (b >> 4) << 8 | (g >> 4) << 4 | (r >> 4);
        default:
            return color;
    }
}

int pixelShift(uint32_t mode) { return mode == PIXEL_MODE_32BIT ? 2 : 1; }

// First pixel of the buffer: the offset counts in whole pixels, rounded down.
uintptr_t bufferStart(uint32_t mode) {
    int shift = pixelShift(mode);
    intptr_t pixels = static_cast<intptr_t>(conOffset >> shift);
    return conBase + static_cast<uintptr_t>(pixels * (intptr_t{1} << shift));
}

template <class Pixel>
void fillPixels(uintptr_t start, Pixel value) {
    Pixel *pixel = reinterpret_cast<Pixel *>(start);
    for (int i = 0; i < BUFFER_PIXELS; ++i) pixel[i] = value;
}

// The rows or columns of a glyph cell at `position` that fall inside a
// buffer side of `limit` pixels: first and end, empty when first >= end.
// In 64 bits: positions near the ends of the int range clip, not wrap.
struct CellSpan {
    int first, end;
};

CellSpan cellSpan(int position, int limit) {
    const long long first = position < 0 ? -static_cast<long long>(position) : 0;
    const long long end = static_cast<long long>(limit) - position;
    return CellSpan{static_cast<int>(first < GLYPH_SIZE ? first : GLYPH_SIZE),
                    static_cast<int>(end < 0 ? 0 : end > GLYPH_SIZE ? GLYPH_SIZE : end)};
}

// Only the part of the cell inside the 512 x 272 buffer is drawn.
template <class Pixel>
void drawGlyph(uintptr_t start, int x, int y, Pixel fore, Pixel back, bool paintBack, const unsigned char *glyph) {
    const CellSpan rows = cellSpan(y, CON_BUFFER_HEIGHT), columns = cellSpan(x, CON_BUFFER_WIDTH);
    if (rows.first >= rows.end || columns.first >= columns.end) return;
    // `row` points at the first pixel drawn of each cell row.
    Pixel *row = reinterpret_cast<Pixel *>(start) + static_cast<intptr_t>(y + rows.first) * CON_BUFFER_WIDTH +
                 (x + columns.first);
    for (int r = rows.first; r < rows.end; ++r, row += CON_BUFFER_WIDTH) {
        unsigned bits = glyph[r];
        for (int j = columns.first; j < columns.end; ++j) {
            if (bits & (0x80u >> j))
                row[j - columns.first] = fore;
            else if (paintBack)
                row[j - columns.first] = back;
        }
    }
}

// Next row with the wrap from the last row to the first (there is no
// scrolling); the new row is cleared and the column goes home.
void newLine(int &x, int &y) {
    y = y + 1 == CON_ROWS ? 0 : y + 1;
    conClearLine(y);
    x = 0;
}

}  // namespace

extern "C" {

void conInit(void) {
    conCursorX = 0;
    conCursorY = 0;
    conInitEx(nullptr, PIXEL_MODE_32BIT, 1);
}

void conInitEx(void *base, uint32_t pixelMode, int setUp) {
    uint32_t mode = clampMode(pixelMode);
    conCursorX = 0;
    conCursorY = 0;
    uintptr_t address = reinterpret_cast<uintptr_t>(base);
    if (address == 0) address = reinterpret_cast<uintptr_t>(sceGeEdramGetAddr()) | UNCACHED_VIEW;
    conBase = address;
    conOffset = 0;
    conPixelMode = mode;
    if (setUp != 0) {
        sceDisplaySetMode(DISPLAY_MODE_LCD, SCREEN_WIDTH, SCREEN_HEIGHT);
        sceDisplaySetFrameBuf(reinterpret_cast<void *>(conBase), CON_BUFFER_WIDTH, static_cast<int>(mode),
                              SCE_DISPLAY_SETBUF_NEXTFRAME);
    }
    conFillBuffer(conBackColor);
    conReady = 1;
}

void conFillBuffer(Color color) {
    uint32_t mode = conPixelMode;
    uint32_t value = convertColor(color, mode);
    uintptr_t start = bufferStart(mode);
    if (mode == PIXEL_MODE_32BIT)
        fillPixels<uint32_t>(start, value);
    else
        fillPixels<uint16_t>(start, static_cast<uint16_t>(value));
}

void conPutGlyph(int x, int y, Color color, int code) {
    if (!conReady) return;
    uint32_t mode = conPixelMode;
    uint32_t fore = convertColor(color, mode);
    uint32_t back = convertColor(conBackColor, mode);
    const unsigned char *glyph = &FONT_8X8[(code & 0xFF) * GLYPH_SIZE];
    uintptr_t start = bufferStart(mode);
    if (mode == PIXEL_MODE_32BIT)
        drawGlyph<uint32_t>(start, x, y, fore, back, conBackEnabled != 0, glyph);
    else
        drawGlyph<uint16_t>(start, x, y, static_cast<uint16_t>(fore), static_cast<uint16_t>(back),
                            conBackEnabled != 0, glyph);
}

void conClearLine(int row) {
    // A row outside the grid would put the block glyphs below the buffer.
    if (row < 0 || row >= CON_ROWS) return;
    if (!conLineClearEnabled || !conBackEnabled) return;
    for (int column = 0; column < CON_COLUMNS; ++column)
        conPutGlyph(column * COLUMN_PITCH, row * ROW_PITCH, conBackColor, GLYPH_FULL_BLOCK);
}

void conClearScreen(void) {
    if (!conReady) return;
    conCursorX = 0;
    conCursorY = 0;
    conFillBuffer(conBackColor);
}

int conWrite(const char *text, int length) {
    if (!conReady || length < 1 || text == nullptr) return 0;
    int x = conCursorX;
    int y = conCursorY;
    Color color = conTextColor;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c == NEWLINE) {
            newLine(x, y);
        } else if (c == CARRIAGE_RETURN) {
            x = 0;
        } else if (c == TAB) {
            for (int cell = 0; cell < TAB_CELLS; ++cell)
                conPutGlyph((x + cell) * COLUMN_PITCH, y * ROW_PITCH, color, GLYPH_SPACE);
            x += TAB_CELLS;
            // A tab from column 63 on would leave the cursor right of the grid,
            // where nothing brings it back: it ends the row like a newline.
            if (x >= CON_COLUMNS) newLine(x, y);
        } else {
            conPutGlyph(x * COLUMN_PITCH, y * ROW_PITCH, color, static_cast<unsigned char>(c));
            if (++x == CON_COLUMNS) newLine(x, y);
        }
    }
    conCursorX = x;
    conCursorY = y;
    return length;
}

int conWriteString(const char *text) {
    if (text == nullptr) return 0;
    size_t length = strlen(text);
    return conWrite(text, length > INT32_MAX ? INT32_MAX : static_cast<int>(length));
}

void conSetXY(int column, int row) {
    if (column >= 0 && column < CON_COLUMNS) conCursorX = column;
    if (row >= 0 && row < CON_ROWS) conCursorY = row;
}

int conGetX(void) { return conCursorX; }
int conGetY(void) { return conCursorY; }
void conSetTextColor(Color color) { conTextColor = color; }
void conSetBackColor(Color color) { conBackColor = color; }
void conSetBackEnabled(int enabled) { conBackEnabled = enabled; }
void conEnableLineClear(void) { conLineClearEnabled = 1; }
void conDisableLineClear(void) { conLineClearEnabled = 0; }
void conSetPixelMode(uint32_t mode) { conPixelMode = clampMode(mode); }
void conSetBase(void *base) { conBase = reinterpret_cast<uintptr_t>(base); }
void conSetOffset(int offset) { conOffset = offset; }

}  // extern "C"
