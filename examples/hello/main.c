/* The smallest complete module: a line of console text, then a screenshot. */
#include <mirl/console.h>
#include <mirl/imagefiles.h>
#include <mirl/services.h>

int main(int argc, char *argv[]) {
    conInit();
    conSetTextColor(0xFF00FFFF); /* yellow: 0xAABBGGRR */
    conWriteString("Hello from my own module!\n");
    sceKernelDelayThread(1000000);
    imageSaveJpeg("ms0:/PICTURE/hello.jpeg", screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
    for (;;) sceDisplayWaitVblankStart();
}
