// The console's clocks: system time (ThreadManForUser), the real-time
// clock (sceRtc) and the count of vertical blanks (sceDisplay).
#include "console.h"
#include "display/vertical_blank.h"
#include "errors.h"
#include "kernel/real_time_clock.h"
#include "kernel/scheduler.h"
#include "services.h"

namespace mirl::emu::svc {

int64_t sceKernelGetSystemTimeWide(void) { return static_cast<int64_t>(console().scheduler().now()); }

unsigned int sceKernelGetSystemTimeLow(void) { return static_cast<unsigned int>(console().scheduler().now()); }

int sceRtcGetCurrentTick(uint64_t *tick) {
    if (!tick) return ERROR_ILLEGAL_ADDRESS;
    *tick = RealTimeClock::ticksAt(console().scheduler().now());
    return 0;
}

unsigned int sceRtcGetTickResolution(void) { return RealTimeClock::TICKS_PER_SECOND; }

unsigned int sceDisplayGetVcount(void) {
    return static_cast<unsigned int>(VerticalBlank::countUpTo(console().scheduler().now()));
}

}  // namespace mirl::emu::svc
