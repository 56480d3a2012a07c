// Operations on names of the card rather than on open files: the current
// directory, removing a file, giving a file another name.
#include <mirl/runtime.h>
#include <mirl/services.h>

extern "C" int rtChdir(const char *path) { return sceIoChdir(path) < 0 ? -1 : 0; }

extern "C" int rtRemove(const char *path) { return path && sceIoRemove(path) >= 0 ? 0 : -1; }

extern "C" int rtRename(const char *from, const char *to) {
    return from && to && sceIoRename(from, to) >= 0 ? 0 : -1;
}
