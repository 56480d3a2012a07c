// A display-list layer in its reset state for each test. geInit registers
// the handlers with the engine driver, which has a limited number of
// callback slots, so it runs once per test binary; later tests wait for the
// engine and reset the remembered values.
#pragma once

#include <mirl/ge.h>

namespace mirl::test {

inline void freshGeLayer() {
    static bool started = false;
    if (!started) {
        geInit();
        started = true;
    }
    geSync(GE_SYNC_DRAW, 0);
    geResetState();
    geSetSwapHook(nullptr);
    geSetSwapSyncMode(0);
    geCurrentContext = GE_LIST_IMMEDIATE;
    geCurrentList = &geContexts[GE_LIST_IMMEDIATE];
}

}  // namespace mirl::test
