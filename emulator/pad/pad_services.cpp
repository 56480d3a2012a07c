#include <cstring>

#include "errors.h"
#include "kernel/scheduler.h"
#include "pad/pad.h"
#include "services.h"

namespace mirl::emu::svc {

constexpr int MAX_SAMPLES = 64;

int sceCtrlPeekBufferPositive(SceCtrlData *samples, int count) {
    if (!samples) return ERROR_ILLEGAL_ADDRESS;
    if (count < 1 || count > MAX_SAMPLES) return ERROR_ILLEGAL_SIZE;
    Pad &pad = Pad::instance();
    uint64_t now = Scheduler::instance().now();
    SceCtrlData sample;
    std::memset(&sample, 0, sizeof sample);
    sample.timeStamp = static_cast<uint32_t>(now);
    sample.buttons = pad.buttonsAt(now);
    sample.analogX = ANALOG_CENTRE;
    sample.analogY = ANALOG_CENTRE;
    for (int i = 0; i < count; ++i) samples[i] = sample;
    pad.countSample();
    return count;
}

}  // namespace mirl::emu::svc
