#include <cstring>

#include "console.h"
#include "display/vertical_blank.h"
#include "errors.h"
#include "kernel/handler_context.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "pad/pad.h"
#include "services.h"

namespace mirl::emu::svc {
namespace {

constexpr int MAX_SAMPLES = 64;
// The sampling cycle's bounds in microseconds, besides 0 (at the vertical blank).
constexpr int MIN_CYCLE = 5555;
constexpr int MAX_CYCLE = 20000;

// `count` copies of the pad's sample at this moment.
int sample(SceCtrlData *samples, int count) {
    Pad &pad = console().pad();
    uint64_t now = console().scheduler().now();
    PadSample state = pad.sampleAt(now);
    SceCtrlData data;
    std::memset(&data, 0, sizeof data);
    data.timeStamp = static_cast<uint32_t>(now);
    data.buttons = state.buttons;
    data.analogX = state.x;
    data.analogY = state.y;
    for (int i = 0; i < count; ++i) samples[i] = data;
    pad.countSample();
    return count;
}

}  // namespace

int sceCtrlPeekBufferPositive(SceCtrlData *samples, int count) {
    if (!samples) return ERROR_ILLEGAL_ADDRESS;
    if (count < 1 || count > MAX_SAMPLES) return ERROR_ILLEGAL_SIZE;
    return sample(samples, count);
}

// Waits for the next sample: the next vertical blank, or the next step of
// the sampling cycle.
int sceCtrlReadBufferPositive(SceCtrlData *samples, int count) {
    if (!samples) return ERROR_ILLEGAL_ADDRESS;
    if (count < 1 || count > MAX_SAMPLES) return ERROR_ILLEGAL_SIZE;
    if (inHandler()) return refuseWaitInHandler("sceCtrlReadBufferPositive");
    const uint64_t cycle = static_cast<uint64_t>(console().pad().cycle());
    if (cycle == 0) console().verticalBlank().wait();
    else console().kernel().sleepUntil([cycle](uint64_t now) { return (now / cycle + 1) * cycle; });
    return sample(samples, count);
}

int sceCtrlSetSamplingMode(int mode) {
    if (mode != SCE_CTRL_MODE_DIGITAL && mode != SCE_CTRL_MODE_ANALOG) return ERROR_ILLEGAL_ARGUMENT;
    return console().pad().setMode(mode);
}

int sceCtrlSetSamplingCycle(int cycle) {
    if (cycle != 0 && (cycle < MIN_CYCLE || cycle > MAX_CYCLE)) return ERROR_ILLEGAL_ARGUMENT;
    return console().pad().setCycle(cycle);
}

}  // namespace mirl::emu::svc
