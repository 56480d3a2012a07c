// What the card keeps of a file or folder the module holds open.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storage/storage.h"

namespace mirl::emu {

// A host descriptor that closes itself when the last call using it is done.
struct Storage::HostDescriptor {
    int fd;
    explicit HostDescriptor(int descriptor) : fd(descriptor) {}
    ~HostDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    HostDescriptor(const HostDescriptor &) = delete;
    HostDescriptor &operator=(const HostDescriptor &) = delete;
};

struct Storage::OpenFile {
    HostDescriptor host;
    bool directory;
    bool writable;
    std::string path;           // console path
    uint64_t bytesWritten = 0;  // through this open, under the card's lock
    // A folder's entries, read at the first sceIoDread (under `listing`).
    std::mutex listing;
    bool listed = false;
    std::vector<std::string> entries;
    size_t nextEntry = 0;

    OpenFile(int fd, bool isDirectory, bool isWritable, std::string consolePath)
        : host(fd), directory(isDirectory), writable(isWritable), path(std::move(consolePath)) {}
};

}  // namespace mirl::emu
