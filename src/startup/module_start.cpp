// The module's entry point and its main thread.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include "startup/module_config.h"
#include "startup/module_main.h"

namespace {

constexpr const char *MAIN_THREAD_NAME = "user_main";

// The module has no static constructors or destructors of its own; the
// hooks are kept so that the start-up and exit order stays the console's.
void runStaticInitialisers() {}
void runFinalisers() {}

}  // namespace

extern "C" [[noreturn]] int mainThreadEntry(unsigned int argumentSize, void *argument) {
    runStaticInitialisers();
    char *argv[RT_MAX_ARGUMENTS + 1];
    int argc = rtSplitArguments(argumentSize, argument, argv);
    rtInit(argc, argv);
    rtAtexit(runFinalisers);
    rtExit(mirlModuleMain(argc, argv));
}

extern "C" int module_start(unsigned int argumentSize, void *argument) {
    SceUID thread = sceKernelCreateThread(MAIN_THREAD_NAME, mainThreadEntry, MIRL_MAIN_THREAD_PRIORITY,
                                          MIRL_MAIN_THREAD_STACK_SIZE, 0, nullptr);
    sceKernelStartThread(thread, argumentSize, argument);
    return 0;
}
