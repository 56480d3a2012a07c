// The module's main routine: the debug console sets the display up, ten
// seconds pass, then the frame loop writes a JPEG screenshot of the
// displayed frame buffer on every pass in which the L button is held.
#include <mirl/console.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/services.h>

namespace {

constexpr unsigned int START_UP_DELAY = 10000000;  // microseconds
constexpr unsigned int PASS_DELAY = 3000;          // microseconds
constexpr uint32_t SCREENSHOT_BUTTON = SCE_CTRL_LTRIGGER;
constexpr const char *SCREENSHOT_PATH = "ms0:/PICTURE/screenshot_mirl.jpeg";

SceCtrlData padSample;

}  // namespace

int main(int, char *[]) {
    conInit();
    conSetBackEnabled(1);
    sceKernelDelayThread(START_UP_DELAY);
    sceCtrlPeekBufferPositive(&padSample, 1);
    for (;;) {
        screenClear(0);
        sceCtrlPeekBufferPositive(&padSample, 1);
        if (padSample.buttons & SCREENSHOT_BUTTON)
            imageSaveJpeg(SCREENSHOT_PATH, screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
        sceKernelDelayThread(PASS_DELAY);
        screenPresent();
        sceDisplayWaitVblankStart();
    }
}
