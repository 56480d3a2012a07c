/*
 * Hands each console I/O service to the console's card storage, passing arguments and results
 * through unchanged, so every rule about paths, open limits and recorded failures lives in
 * Storage. The three standard-stream calls only return the fixed handles 0 to 2, which Storage
 * sends to the host's terminal instead of the card.
 */
#include "console.h"
#include "services.h"
#include "storage/storage.h"

namespace mirl::emu::svc {

// Card descriptors are numbered from 3 upward, so they never collide with the standard-stream
// handles.
SceUID sceIoOpen(const char *path, int flags, int mode) { return console().storage().open(path, flags, mode); }
int sceIoClose(SceUID fd) { return console().storage().close(fd); }
int sceIoRead(SceUID fd, void *data, unsigned int size) { return console().storage().read(fd, data, size); }
int sceIoWrite(SceUID fd, const void *data, unsigned int size) { return console().storage().write(fd, data, size); }
int64_t sceIoLseek(SceUID fd, int64_t offset, int whence) { return console().storage().seek(fd, offset, whence); }
SceUID sceIoDopen(const char *path) { return console().storage().openDirectory(path); }
int sceIoDclose(SceUID fd) { return console().storage().closeDirectory(fd); }
int sceIoChdir(const char *path) { return console().storage().changeDirectory(path); }
int sceIoGetstat(const char *path, SceIoStat *stat) { return console().storage().status(path, stat); }
int sceIoRemove(const char *path) { return console().storage().remove(path); }
int sceIoRename(const char *from, const char *to) { return console().storage().rename(from, to); }
// Returns 1 with an entry and 0 once the folder's entries are used up.
int sceIoDread(SceUID fd, SceIoDirent *entry) { return console().storage().readDirectory(fd, entry); }
int sceIoMkdir(const char *path, int mode) { return console().storage().makeDirectory(path, mode); }
int sceIoRmdir(const char *path) { return console().storage().removeDirectory(path); }

SceUID sceKernelStdin(void) { return STDIN_HANDLE; }
SceUID sceKernelStdout(void) { return STDOUT_HANDLE; }
SceUID sceKernelStderr(void) { return STDERR_HANDLE; }

}  // namespace mirl::emu::svc
