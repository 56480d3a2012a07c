// A module that tries the console's services one way per --arg, printing
// what it sees on standard output for the tests of the `mirl` command:
//   status N     main returns N
//   exit-game    ends the game with sceKernelExitGame after a second
//   exit-callback  registers an exit callback and sleeps with callbacks; the
//                callback says when it ran and ends the game
//   deaf         registers an exit callback but never runs callbacks
//   imports      calls a service it imports itself, one the console knows
//                and one it does not
//   clocks       prints system time and the real-time clock after delays
//   stick        prints the stick whenever it moves, read at the blank
#include <mirl/services.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
unsigned int mirlTestSystemTimeLow(void);
int sceImposeGetBatteryIconStatus(int *charging, int *iconStatus);
}
MIRL_IMPORT_SERVICE(ThreadManForUser, mirlTestSystemTimeLow, 0x369ED59D)
MIRL_IMPORT_SERVICE(sceImpose, sceImposeGetBatteryIconStatus, 0x8C943191)

namespace {

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    sceIoWrite(sceKernelStdout(), text, static_cast<unsigned>(length));
}

int exitCallback(int count, int, void *) {
    say("exit callback (count %d) at %lld us\n", count, static_cast<long long>(sceKernelGetSystemTimeWide()));
    sceKernelExitGame();
    return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "status") == 0) return argc > 2 ? std::atoi(argv[2]) : 0;
    if (std::strcmp(mode, "exit-game") == 0) {
        sceKernelDelayThread(1000000);
        sceKernelExitGame();
    }
    if (std::strcmp(mode, "exit-callback") == 0 || std::strcmp(mode, "deaf") == 0) {
        SceUID callback = sceKernelCreateCallback("exit", exitCallback, nullptr);
        sceKernelRegisterExitCallback(callback);
        if (mode[0] == 'e') sceKernelSleepThreadCB();
        for (;;) sceKernelDelayThread(100000);
    }
    if (std::strcmp(mode, "imports") == 0) {
        sceKernelDelayThread(2500);
        say("imported system time: %u\n", mirlTestSystemTimeLow());
        int charging = 7, icon = 7;
        say("unknown import returned %d\n", sceImposeGetBatteryIconStatus(&charging, &icon));
        return 0;
    }
    if (std::strcmp(mode, "clocks") == 0) {
        const unsigned int delays[] = {0, 1000, 250000, 1000000};
        for (unsigned int delay : delays) {
            sceKernelDelayThread(delay);
            uint64_t tick = 0;
            sceRtcGetCurrentTick(&tick);
            say("delay %u: system %lld low %u rtc %llu vcount %u\n", delay,
                static_cast<long long>(sceKernelGetSystemTimeWide()), sceKernelGetSystemTimeLow(),
                static_cast<unsigned long long>(tick), sceDisplayGetVcount());
        }
        return 0;
    }
    if (std::strcmp(mode, "stick") == 0) {
        sceCtrlSetSamplingCycle(0);
        sceCtrlSetSamplingMode(SCE_CTRL_MODE_ANALOG);
        SceCtrlData pad{};
        int x = -1, y = -1;
        for (;;) {
            sceCtrlReadBufferPositive(&pad, 1);
            if (pad.analogX != x || pad.analogY != y)
                say("stick %u,%u buttons %x at vcount %u\n", pad.analogX, pad.analogY,
                    static_cast<unsigned>(pad.buttons), sceDisplayGetVcount());
            x = pad.analogX;
            y = pad.analogY;
        }
    }
    say("unknown mode \"%s\"\n", mode);
    return 2;
}
