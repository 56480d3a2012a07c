// A module whose main thread keeps console time from moving: with
// `--arg poll` it polls the pad for CROSS without ever waiting (the way a
// "press CROSS to start" screen often does), says so once CROSS is seen and
// then waits for the vertical blank for ever; with `--arg spin` it spins on
// memory without calling the console at all.
#include <mirl/services.h>

#include <cstring>

namespace {

volatile unsigned spins;

void say(const char *text) { sceIoWrite(sceKernelStdout(), text, static_cast<unsigned>(std::strlen(text))); }

}  // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "spin") == 0) {
        say("spinning\n");
        for (;;) spins = spins + 1;
    }
    SceCtrlData pad{};
    while (!(pad.buttons & SCE_CTRL_CROSS)) sceCtrlPeekBufferPositive(&pad, 1);
    say("CROSS seen\n");
    for (;;) sceDisplayWaitVblankStart();
}
