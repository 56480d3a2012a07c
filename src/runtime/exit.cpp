// The exit path: exit handlers, streams, heap block, stop and unload.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include "runtime/runtime_internal.h"

namespace {

constexpr int MAX_EXIT_HANDLERS = 32;
constexpr unsigned int PARK_MICROSECONDS = 1000000;

void (*exitHandlers[MAX_EXIT_HANDLERS])();
int exitHandlerCount = 0;

// An abort ends the module with this status, as a failure.
constexpr int ABORT_STATUS = 1;

[[noreturn]] void stopAndUnload(int status) {
    rtHeapRelease();
    // The console ends the run with the module's status.
    sceKernelSelfStopUnloadModule(status, 0, nullptr);
    // The console stops the module; this thread never runs on.
    for (;;) sceKernelDelayThread(PARK_MICROSECONDS);
}

}  // namespace

extern "C" int rtAtexit(void (*handler)()) {
    if (!handler || exitHandlerCount == MAX_EXIT_HANDLERS) return -1;
    exitHandlers[exitHandlerCount++] = handler;
    return 0;
}

extern "C" void rtExit(int status) {
    while (exitHandlerCount > 0) exitHandlers[--exitHandlerCount]();
    rtStreamsCloseAll();
    stopAndUnload(status);
}

extern "C" void rtAbort(void) { stopAndUnload(ABORT_STATUS); }
