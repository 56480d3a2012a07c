// Accelerated drawing through the graphics engine.
#include <mirl/graphics.h>

extern "C" void screenClear(Color) {
    if (!graphicsReady) return;
}

extern "C" void screenPresent(void) {
    if (!graphicsReady) return;
}
