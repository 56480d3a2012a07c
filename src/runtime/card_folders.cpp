// Card folders for the module: making and removing them, and reading one
// entry by entry through the console's folder services.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstring>

// The folder's console descriptor and the record the console fills, in the
// run-time heap (console memory).
struct RtFolder {
    SceUID fd;
    SceIoDirent entry;
};

extern "C" int rtMkdir(const char *path) { return path && sceIoMkdir(path, 0777) >= 0 ? 0 : -1; }

extern "C" int rtRmdir(const char *path) { return path && sceIoRmdir(path) >= 0 ? 0 : -1; }

extern "C" RtFolder *rtOpenFolder(const char *path) {
    if (!path) return nullptr;
    auto *folder = static_cast<RtFolder *>(rtMalloc(sizeof(RtFolder)));
    if (!folder) return nullptr;
    folder->fd = sceIoDopen(path);
    if (folder->fd < 0) {
        rtFree(folder);
        return nullptr;
    }
    return folder;
}

extern "C" int rtReadFolder(RtFolder *folder, RtFolderEntry *entry) {
    if (!folder || !entry) return -1;
    for (;;) {
        std::memset(&folder->entry, 0, sizeof folder->entry);
        int result = sceIoDread(folder->fd, &folder->entry);
        if (result <= 0) return result < 0 ? -1 : 0;
        const char *name = folder->entry.name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        std::memcpy(entry->name, name, sizeof entry->name);
        entry->name[sizeof entry->name - 1] = '\0';
        entry->isFolder = (folder->entry.stat.mode & SCE_STM_FDIR) != 0;
        entry->size = folder->entry.stat.size;
        return 1;
    }
}

extern "C" int rtCloseFolder(RtFolder *folder) {
    if (!folder) return -1;
    int result = sceIoDclose(folder->fd);
    rtFree(folder);
    return result < 0 ? -1 : 0;
}
