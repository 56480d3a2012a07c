// Says what the console made of this module's records: the name and the
// settings of the main thread it started; then it runs on as a module does.
#include <mirl/services.h>

#include <cstdio>

#include "console.h"
#include "kernel/kernel.h"

int main(int, char *[]) {
    mirl::emu::Kernel &kernel = mirl::emu::console().kernel();
    mirl::emu::Kernel::ThreadInfo thread;
    if (!kernel.threadInfo(kernel.findThread("user_main"), thread)) {
        std::printf("no main thread\n");
        return 1;
    }
    std::printf("main thread %s: priority %d, stack size 0x%X\n", thread.name.c_str(), thread.priority,
                static_cast<unsigned>(thread.stackSize));
    std::fflush(stdout);
    for (;;) sceDisplayWaitVblankStart();
}
