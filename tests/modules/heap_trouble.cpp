// A module that asks its run-time heap for more than it has: a heap larger
// than the console's user memory, then an image of the screen's size on
// the 256 KiB heap it keeps. Each refusal says why on standard error; the
// end-of-run report counts what the heap refused.
#include <mirl/graphics.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

int main(int, char *[]) {
    constexpr size_t TWELVE_MIB = 12u << 20;
    rtHeapSetSize(TWELVE_MIB);
    Image *screen = imageCreate(SCREEN_WIDTH, SCREEN_HEIGHT);  // a 1 MiB block
    Image *small = imageCreate(100, 100);                      // a 64 KiB block fits
    imageFree(screen);
    for (;;) sceDisplayWaitVblankStart();
    imageFree(small);
}
