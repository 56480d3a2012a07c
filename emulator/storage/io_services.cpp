#include "services.h"
#include "storage/storage.h"

namespace mirl::emu::svc {

SceUID sceIoOpen(const char *path, int flags, int mode) { return Storage::instance().open(path, flags, mode); }
int sceIoClose(SceUID fd) { return Storage::instance().close(fd); }
int sceIoRead(SceUID fd, void *data, unsigned int size) { return Storage::instance().read(fd, data, size); }
int sceIoWrite(SceUID fd, const void *data, unsigned int size) { return Storage::instance().write(fd, data, size); }
int64_t sceIoLseek(SceUID fd, int64_t offset, int whence) { return Storage::instance().seek(fd, offset, whence); }
SceUID sceIoDopen(const char *path) { return Storage::instance().openDirectory(path); }
int sceIoDclose(SceUID fd) { return Storage::instance().closeDirectory(fd); }
int sceIoChdir(const char *path) { return Storage::instance().changeDirectory(path); }
int sceIoGetstat(const char *path, SceIoStat *stat) { return Storage::instance().status(path, stat); }
int sceIoRemove(const char *path) { return Storage::instance().remove(path); }
int sceIoRename(const char *from, const char *to) { return Storage::instance().rename(from, to); }
int sceIoDread(SceUID fd, SceIoDirent *entry) { return Storage::instance().readDirectory(fd, entry); }
int sceIoMkdir(const char *path, int mode) { return Storage::instance().makeDirectory(path, mode); }
int sceIoRmdir(const char *path) { return Storage::instance().removeDirectory(path); }

SceUID sceKernelStdin(void) { return Storage::STDIN_HANDLE; }
SceUID sceKernelStdout(void) { return Storage::STDOUT_HANDLE; }
SceUID sceKernelStderr(void) { return Storage::STDERR_HANDLE; }

}  // namespace mirl::emu::svc
