// The library at a glance: every frame the graphics engine clears the screen,
// draws a gradient panel, a shaded triangle fan, a PNG with alpha as
// textured sprites (1:1, scaled, turning, and one bilinear-scaled), glowing
// sparks added onto the frame, a banner copied by block transfer, and a
// minimap it first draws into an image in video memory; then the processor
// blends a translucent panel, draws lines, a soft-edged coverage-mask shape
// and big coverage-mask text, and the debug console writes over it all.
// Text in DejaVu Sans, which the build copies onto the demo's card, comes
// twice: a title drawn by the engine from its glyph atlas, and a paragraph
// wrapped and drawn by the processor. L writes a screenshot, as the main
// module does; CROSS plays a chime made in code (sound.cpp).
#include <mirl/console.h>
#include <mirl/fonts.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/services.h>

#include <math.h>
#include <string.h>

#include "sound.h"

namespace {

constexpr const char *BALL_PATH = "ms0:/PICTURE/mirl_demo_ball.png";
constexpr const char *SCREENSHOT_PATH = "ms0:/PICTURE/screenshot_mirl_demo.jpeg";
// On the card the build makes (build/default/examples/demo/ms0); on another
// card the demo goes without text in DejaVu, and says why.
constexpr const char *FONT_PATH = "ms0:/FONTS/DejaVuSans.ttf";
constexpr const char *FONT_TITLE = "Text in DejaVu Sans";
constexpr const char *FONT_PARAGRAPH =
    "A paragraph wrapped to 200 pixels between words, drawn by the processor from FreeType's "
    "anti-aliased glyphs; the title above comes from the engine's glyph atlas.";
constexpr int BALL_SIZE = 32;
constexpr int BALLS = 12;
constexpr int TEXT_SCALE = 4;
constexpr const char *TITLE = "mirl";
constexpr int TITLE_WIDTH = 4 * 8 * TEXT_SCALE;
constexpr int TITLE_HEIGHT = 8 * TEXT_SCALE;
constexpr int DISC_SIZE = 64;
constexpr int PARTICLES = 24;
constexpr int SPARK_SIZE = 16;
constexpr int FAN_POINTS = 9;
// The minimap: the screen at a fifth of its size.
constexpr int MINIMAP_WIDTH = SCREEN_WIDTH / 5, MINIMAP_HEIGHT = SCREEN_HEIGHT / 5;
constexpr float PI = 3.14159265f;

unsigned char titleCoverage[TITLE_WIDTH * TITLE_HEIGHT];
unsigned char discCoverage[DISC_SIZE * DISC_SIZE];
SceCtrlData pad;

int clampByte(float value) { return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value); }

// A shaded ball whose alpha falls off towards its edge.
Image *makeBall() {
    Image *ball = imageCreate(BALL_SIZE, BALL_SIZE);
    if (!ball) return nullptr;
    float centre = (BALL_SIZE - 1) / 2.0f;
    for (int y = 0; y < BALL_SIZE; ++y) {
        for (int x = 0; x < BALL_SIZE; ++x) {
            float dx = (x - centre) / centre, dy = (y - centre) / centre;
            float distance = sqrtf(dx * dx + dy * dy);
            float light = 1.0f - sqrtf((dx + 0.4f) * (dx + 0.4f) + (dy + 0.4f) * (dy + 0.4f)) / 1.6f;
            int alpha = clampByte((1.0f - distance) * 4.0f * 255.0f);
            Color color = static_cast<Color>(alpha) << 24 | static_cast<Color>(clampByte(90 + 165 * light)) << 16 |
                          static_cast<Color>(clampByte(40 + 200 * light)) << 8 | static_cast<Color>(clampByte(255 * light));
            imagePutPixel(color, x, y, ball);
        }
    }
    return ball;
}

// A banner with a checker pattern, copied to the screen by block transfer.
Image *makeBanner() {
    Image *banner = imageCreate(128, 16);
    if (!banner) return nullptr;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 128; ++x)
            imagePutPixel(((x / 8 + y / 8) & 1) ? 0xFF30D0F0 : 0xFF2050A0, x, y, banner);
    return banner;
}

// A translucent panel blended over the frame by the processor.
Image *makePanel() {
    Image *panel = imageCreate(200, 56);
    if (panel) imageFill(0x90201010, panel);
    return panel;
}

// The title's glyphs enlarged, with softened edges: a coverage mask.
void makeTitleMask(CoverageMask *mask) {
    for (int y = 0; y < TITLE_HEIGHT; ++y) {
        for (int x = 0; x < TITLE_WIDTH; ++x) {
            // Average the glyph bits around the sample for soft edges.
            int sum = 0, samples = 0;
            for (int sy = -1; sy <= 1; ++sy) {
                for (int sx = -1; sx <= 1; ++sx) {
                    int px = x + sx, py = y + sy;
                    if (px < 0 || py < 0 || px >= TITLE_WIDTH || py >= TITLE_HEIGHT) continue;
                    int character = px / (8 * TEXT_SCALE);
                    int column = (px / TEXT_SCALE) % 8, row = py / TEXT_SCALE;
                    unsigned char bits = FONT_8X8[static_cast<unsigned char>(TITLE[character]) * 8 + row];
                    sum += (bits >> (7 - column)) & 1;
                    ++samples;
                }
            }
            titleCoverage[y * TITLE_WIDTH + x] = static_cast<unsigned char>(sum * 255 / samples);
        }
    }
    *mask = {TITLE_HEIGHT, TITLE_WIDTH, TITLE_WIDTH, titleCoverage};
}

void makeDiscMask(CoverageMask *mask) {
    float centre = (DISC_SIZE - 1) / 2.0f;
    for (int y = 0; y < DISC_SIZE; ++y)
        for (int x = 0; x < DISC_SIZE; ++x) {
            float distance = sqrtf((x - centre) * (x - centre) + (y - centre) * (y - centre));
            discCoverage[y * DISC_SIZE + x] = static_cast<unsigned char>(clampByte((centre - distance) * 40.0f) * 3 / 4);
        }
    *mask = {DISC_SIZE, DISC_SIZE, DISC_SIZE, discCoverage};
}

// A white spark whose alpha falls off softly: tinted and added, it glows.
Image *makeSpark() {
    Image *spark = imageCreate(SPARK_SIZE, SPARK_SIZE);
    if (!spark) return nullptr;
    float centre = (SPARK_SIZE - 1) / 2.0f;
    for (int y = 0; y < SPARK_SIZE; ++y)
        for (int x = 0; x < SPARK_SIZE; ++x) {
            float distance = sqrtf((x - centre) * (x - centre) + (y - centre) * (y - centre)) / centre;
            float falloff = distance < 1 ? (1 - distance) * (1 - distance) : 0;
            imagePutPixel(static_cast<Color>(clampByte(falloff * 255)) << 24 | 0xFFFFFF, x, y, spark);
        }
    return spark;
}

// The minimap: an image in video memory the engine draws into, framed,
// with a dot where each ball is.
Image *makeMinimap() {
    Image *minimap = imageCreate(MINIMAP_WIDTH, MINIMAP_HEIGHT);
    if (minimap && !gfxImageToVideoMemory(minimap, GFX_LAYOUT_LINEAR)) {
        imageFree(minimap);
        return nullptr;
    }
    return minimap;
}

// A fan of coloured points around a centre, turning with the frame.
void drawFan(int frame) {
    GfxShadedPoint fan[FAN_POINTS + 2];
    fan[0] = {300, 110, 0xFFFFFFFF};
    for (int i = 0; i <= FAN_POINTS; ++i) {
        float angle = frame * 0.03f + i * 2 * PI / FAN_POINTS;
        Color color = i % 3 == 0 ? 0xFF2020FF : i % 3 == 1 ? 0xFF20FF20 : 0xFFFF2020;
        fan[i + 1] = {300 + 40 * cosf(angle), 110 + 40 * sinf(angle), color};
    }
    gfxFrameFillShadedPolygon(fan, FAN_POINTS + 2);
}

// Bounces a coordinate between 0 and span.
int bounce(int t, int span) {
    int period = 2 * span;
    int phase = t % period;
    return phase < span ? phase : period - phase;
}

}  // namespace

int main(int, char *[]) {
    conInit();
    conWriteString("mirl demo: starting the graphics engine\n");
    gfxStartup();

    // The ball goes through the card as a PNG file and comes back.
    Image *made = makeBall();
    if (made) imageSavePng(BALL_PATH, made->pixels, made->width, made->height, made->textureWidth, 1);
    Image *ball = imageLoadPng(BALL_PATH);
    if (ball) imageFree(made);
    else ball = made;
    Image *banner = makeBanner();
    Image *panel = makePanel();
    Image *minimap = makeMinimap();
    Image *spark = makeSpark();
    CoverageMask title, disc;
    makeTitleMask(&title);
    makeDiscMask(&disc);
    Font *font = fontLoad(FONT_PATH);

    soundStart();
    uint32_t held = 0;  // the buttons of the frame before

    conSetBackEnabled(0);
    conSetTextColor(0xFFFFFFFF);
    for (int frame = 0;; ++frame) {
        int ballX[BALLS], ballY[BALLS];
        for (int i = 0; i < BALLS; ++i) {
            ballX[i] = bounce(frame * 3 + i * 37, SCREEN_WIDTH - BALL_SIZE);
            ballY[i] = bounce(frame * 2 + i * 53, SCREEN_HEIGHT - BALL_SIZE);
        }
        gfxBeginFrame();
        if (minimap) {
            gfxSetTarget(minimap);
            gfxFrameClear(0xFF281808);
            gfxFrameFillRect(0xFF80A0C0, 0, 0, MINIMAP_WIDTH, 1);
            gfxFrameFillRect(0xFF80A0C0, 0, MINIMAP_HEIGHT - 1, MINIMAP_WIDTH, 1);
            gfxFrameFillRect(0xFF80A0C0, 0, 0, 1, MINIMAP_HEIGHT);
            gfxFrameFillRect(0xFF80A0C0, MINIMAP_WIDTH - 1, 0, 1, MINIMAP_HEIGHT);
            for (int i = 0; i < BALLS; ++i)
                gfxFrameFillRect(0xFF40E0FF, (ballX[i] + BALL_SIZE / 2) / 5 - 1, (ballY[i] + BALL_SIZE / 2) / 5 - 1, 3, 3);
            gfxSetTarget(nullptr);
        }
        gfxFrameClear(0xFF402010);
        gfxFrameFillGradientRect(0xFF603010, 0xFF301060, 0xFF10A0C0, 0xFF2040F0, 224, 196, 136, 64);
        drawFan(frame);
        if (ball) {
            for (int i = 0; i < BALLS; ++i) gfxFrameDrawImage(0, 0, BALL_SIZE, BALL_SIZE, ball, ballX[i], ballY[i]);
            // Scaled: pulsing in size; bilinear: one ball three times as large.
            for (int i = 0; i < 3; ++i) {
                int size = 16 + bounce(frame + i * 20, 40);
                gfxFrameDrawImageScaled(0, 0, BALL_SIZE, BALL_SIZE, ball, 20 + i * 50 - size / 2, 110 - size / 2, size, size);
            }
            gfxSetImageFilter(GFX_FILTER_BILINEAR);
            gfxFrameDrawImageScaled(0, 0, BALL_SIZE, BALL_SIZE, ball, 160, 60, 96, 96);
            gfxResetDrawMode();
        }
        if (spark) {
            // Glowing particles: sparks tinted orange and added onto the frame.
            gfxSetBlendMode(GFX_BLEND_ADD);
            gfxSetTint(0xFF40A0FF);
            gfxSetImageFilter(GFX_FILTER_BILINEAR);
            for (int i = 0; i < PARTICLES; ++i) {
                float angle = frame * 0.05f + i * 2 * PI / PARTICLES;
                float radius = 50 + 10 * sinf(frame * 0.1f + i);
                gfxFrameDrawImageScaled(0, 0, SPARK_SIZE, SPARK_SIZE, spark, 240 + static_cast<int>(radius * cosf(angle)) - 12,
                                        140 + static_cast<int>(radius * sinf(angle)) - 12, 24, 24);
            }
            gfxResetDrawMode();
        }
        if (banner) {
            gfxFrameCopyImage(0, 0, 128, 16, banner, 340, 8);
            // Turning: the banner about its own centre, flipped every other second.
            gfxSetImageFlip((frame / 60) % 2 ? GFX_FLIP_HORIZONTAL : GFX_FLIP_NONE);
            gfxFrameDrawImageRotated(0, 0, 128, 16, banner, 236, 232, 128, 16, frame * 0.04f, 300, 240);
            gfxResetDrawMode();
        }
        if (minimap) gfxFrameDrawImage(0, 0, MINIMAP_WIDTH, MINIMAP_HEIGHT, minimap, SCREEN_WIDTH - MINIMAP_WIDTH - 8, 30);
        if (font) {
            fontSetSize(font, 18);
            fontSetLayout(font, FONT_ALIGN_LEFT, 0, FONT_ORIGIN_TOP);
            gfxFrameDrawText(font, 152, 6, FONT_TITLE, 0xFF60E0FF);
        }
        gfxEndFrame();

        // The processor draws on the same buffer once the engine is done.
        Image screen = {FRAME_STRIDE, 512, SCREEN_WIDTH, SCREEN_HEIGHT, screenDrawBuffer(), IMAGE_FORMAT_8888, nullptr};
        if (panel) imageBlendRect(0, 0, panel->width, panel->height, panel, 12, 200, &screen);
        for (int i = 0; i < 12; ++i) {
            float angle = frame * 0.02f + i * 3.14159265f / 6;
            screenDrawLine(400, 180, 400 + static_cast<int>(60 * cosf(angle)), 180 + static_cast<int>(60 * sinf(angle)),
                           0xFF00FFFF);
        }
        screenDrawMask(&disc, 368, 148, 0xFF3030FF);
        screenDrawMask(&title, 20, 24, 0xFFFFFFFF);
        screenDrawText(24, 212, "software text, 8x8 font", 0xFF80FF80);
        if (font) {
            fontSetSize(font, 11);
            fontSetLayout(font, FONT_ALIGN_LEFT, 200, FONT_ORIGIN_TOP);
            fontDrawTextScreen(font, 12, 134, FONT_PARAGRAPH, 0xFFFFFFFF);
        }

        conSetBase(screenDrawBuffer());
        conSetXY(4, 30);
        conWriteString("debug console: frame ");
        char number[12];
        int length = 0;
        for (int value = frame; value > 0 || length == 0; value /= 10) number[length++] = '0' + value % 10;
        while (length > 0) {
            char digit[2] = {number[--length], 0};
            conWriteString(digit);
        }

        sceCtrlPeekBufferPositive(&pad, 1);
        if (pad.buttons & SCE_CTRL_LTRIGGER)
            imageSaveJpeg(SCREENSHOT_PATH, screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
        // On the press, not for as long as it is held.
        if (pad.buttons & ~held & SCE_CTRL_CROSS) soundPlayChime();
        held = pad.buttons;
        screenPresent();
        sceDisplayWaitVblankStart();
    }
}
