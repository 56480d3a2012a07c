// sceGe_user: the graphics engine's services.
#include "console.h"
#include "engine/engine.h"
#include "errors.h"
#include "services.h"

namespace mirl::emu::svc {
namespace {

// Console addresses of the module fit 32 bits; anything else is refused.
bool consoleAddress(const void *pointer, uint32_t &address) {
    auto value = reinterpret_cast<uintptr_t>(pointer);
    if (value > 0xFFFFFFFFu) return false;
    address = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

void *sceGeEdramGetAddr(void) { return reinterpret_cast<void *>(uintptr_t{ENGINE_VIDEO_MEMORY}); }

int sceGeSetCallback(SceGeCallbackData *callbacks) { return console().engine().setCallback(callbacks); }

// The argument block (fourth argument) is not used: the module passes null.
int sceGeListEnQueue(const void *list, void *stall, int callbackId, void *) {
    uint32_t listAddress = 0, stallAddress = 0;
    if (!consoleAddress(list, listAddress) || !consoleAddress(stall, stallAddress)) return ERROR_ILLEGAL_ADDRESS;
    return console().engine().enqueue(listAddress, stallAddress, callbackId);
}

int sceGeListUpdateStallAddr(int listId, void *stall) {
    uint32_t stallAddress = 0;
    if (!consoleAddress(stall, stallAddress)) return ERROR_ILLEGAL_ADDRESS;
    return console().engine().updateStall(listId, stallAddress);
}

int sceGeListSync(int listId, int syncType) { return console().engine().listSync(listId, syncType); }

int sceGeDrawSync(int syncType) { return console().engine().drawSync(syncType); }

}  // namespace mirl::emu::svc
