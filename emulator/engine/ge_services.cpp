// sceGe_user: placeholder until the engine runs display lists.
#include "memory/memory.h"
#include "services.h"

namespace mirl::emu::svc {

void *sceGeEdramGetAddr(void) { return reinterpret_cast<void *>(uintptr_t{VRAM_ADDRESS}); }
int sceGeSetCallback(SceGeCallbackData *) { return 0; }
int sceGeListEnQueue(const void *, void *, int, void *) { return 0; }
int sceGeListUpdateStallAddr(int, void *) { return 0; }
int sceGeListSync(int, int) { return 0; }
int sceGeDrawSync(int) { return 0; }

}  // namespace mirl::emu::svc
