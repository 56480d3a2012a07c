// The module's main routine.
#include <mirl/runtime.h>
#include <mirl/services.h>

int main(int, char *[]) {
    for (;;) sceDisplayWaitVblankStart();
}
