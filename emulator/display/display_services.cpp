/*
 * Service entry points for the display: they check what is specific to the call and forward to the
 * console's Display and VerticalBlank, returning their codes.
 */
#include "console.h"
#include "display/display.h"
#include "errors.h"
#include "display/vertical_blank.h"
#include "kernel/handler_context.h"
#include "services.h"

namespace mirl::emu::svc {

int sceDisplaySetMode(int mode, int width, int height) { return console().display().setMode(mode, width, height); }

int sceDisplaySetFrameBuf(void *topAddress, int bufferWidth, int pixelFormat, int syncMode) {
    auto address = reinterpret_cast<uintptr_t>(topAddress);
    // A pointer above 32 bits cannot be a console address, so it is refused before it reaches
    // Display.
    if (address > 0xFFFFFFFFu) return ERROR_ILLEGAL_ADDRESS;
    return console().display().setFrameBuffer(static_cast<uint32_t>(address), bufferWidth, pixelFormat, syncMode);
}

int sceDisplayWaitVblankStart(void) {
    // Waiting in handler context is refused, since it would block that handler.
    if (inHandler()) return refuseWaitInHandler("sceDisplayWaitVblankStart");
    console().verticalBlank().wait();
    return 0;
}

}  // namespace mirl::emu::svc
