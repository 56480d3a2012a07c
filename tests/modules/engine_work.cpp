// A module whose graphics-engine work tests how console time follows it:
// - `--arg race`: each frame draws an image, changes the image's pixels with
//   a millisecond of its own work, and draws it again beside the first;
// - `--arg endless`: a list that draws a full-screen sprite in a loop that
//   never ends;
// - `--arg heavy`: frames of 150 full-screen fills (about 29 ms of engine
//   work against a frame of 16.7 ms), each frame synced and shown at the
//   next vertical blank.
// Then it waits for the vertical blank for ever.
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int RACE_FRAMES = 20;
constexpr int HEAVY_FRAMES = 20;
constexpr int HEAVY_FILLS = 150;

volatile uint32_t work;

// About a millisecond of the module's own work on the console.
void ownWork() {
    for (int i = 0; i < 200000; ++i) work = work * 1664525u + 1013904223u;
}

void race() {
    Image *image = imageCreate(64, 64);
    if (!image) return;
    for (int frame = 0; frame < RACE_FRAMES; ++frame) {
        imageFill(0xFF0000FFu, image);
        gfxBeginFrame();
        gfxFrameClear(0xFF000000u);
        gfxFrameDrawImage(0, 0, 64, 64, image, 10, 10);
        ownWork();
        imageFill(0xFF00FF00u | static_cast<uint32_t>(frame * 12), image);
        gfxFrameDrawImage(0, 0, 64, 64, image, 100, 10);
        gfxEndFrame();
    }
}

// Two corners of a sprite: colour, x and y as 16-bit numbers, z and padding.
alignas(16) uint32_t sprite[2][3];
alignas(16) uint32_t endlessList[8];

uint32_t command(int opcode, uint32_t argument) { return uint32_t(opcode) << 24 | (argument & 0xFFFFFF); }

void endless() {
    // One frame through the library sets up the draw buffer, region and scissor.
    gfxBeginFrame();
    gfxFrameClear(0xFF000000u);
    gfxEndFrame();
    sprite[0][0] = 0xFF3366CCu;
    sprite[0][1] = 0;
    sprite[1][0] = 0xFF3366CCu;
    sprite[1][1] = uint32_t(272) << 16 | 480;
    const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(endlessList));
    const auto vertices = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sprite));
    const uint32_t loop = start + 12;  // the vertex address: a draw moves it on
    endlessList[0] = command(GE_CMD_TEXTURE_MAPPING, 0);
    endlessList[1] = command(GE_CMD_VERTEX_TYPE, GE_VERTEX_THROUGH | GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_16BIT);
    endlessList[2] = command(GE_CMD_ADDRESS_BASE, (vertices >> 24 & 0xF) << 16);
    endlessList[3] = command(GE_CMD_VERTEX_ADDRESS, vertices);
    endlessList[4] = command(GE_CMD_DRAW_PRIMITIVES, uint32_t(GE_PRIMITIVE_SPRITES) << 16 | 2);
    endlessList[5] = command(GE_CMD_ADDRESS_BASE, (loop >> 24 & 0xF) << 16);
    endlessList[6] = command(GE_CMD_JUMP, loop);
    endlessList[7] = command(GE_CMD_END, 0);
    sceGeListSync(sceGeListEnQueue(endlessList, nullptr, -1, nullptr), 0);
}

void heavy() {
    for (int frame = 0; frame < HEAVY_FRAMES; ++frame) {
        gfxBeginFrame();
        for (int fill = 0; fill < HEAVY_FILLS; ++fill)
            gfxFrameFillRect(0xFF000000u | static_cast<uint32_t>(fill * 0x010101), 0, 0, 480, 272);
        gfxEndFrame();
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    const char *mode = argc > 1 ? argv[1] : "";
    gfxStartup();
    if (std::strcmp(mode, "race") == 0) race();
    if (std::strcmp(mode, "endless") == 0) endless();
    if (std::strcmp(mode, "heavy") == 0) heavy();
    for (;;) sceDisplayWaitVblankStart();
}
