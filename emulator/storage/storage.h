// The memory card: "ms0:/" is a folder of the host, and nothing outside it
// is ever touched.
//
// Paths are resolved by the console's rules (device prefix, current
// directory for relative paths, '/' or '\' between names) into a list of
// names under the card's root; ".." may not climb above "ms0:/", and every
// name is opened relative to its folder without following symbolic links,
// so no link can lead out of the card. Other devices are refused. Faults can
// be injected for tests: no card, write-protected, full after N bytes, read
// errors.
#pragma once

#include <mirl/services.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mirl::emu {

struct StorageFaults {
    bool cardAbsent = false;
    bool writeProtected = false;
    int64_t capacity = -1;  // bytes that may still be written; -1 unlimited
    bool readError = false;
};

struct StorageFileRecord {
    std::string path;           // console path, "ms0:/..."
    uint64_t writeOpens = 0;    // times opened for writing
    uint64_t bytesWritten = 0;  // over all those opens
};

class Storage {
public:
    static Storage &instance();

    // Uses `folder` as the card; a missing folder is created and laid out as
    // a freshly formatted card (MUSIC, PICTURE, PSP/GAME, VIDEO).
    bool setRoot(const std::string &folder, std::string &error);
    const std::string &root() const { return root_; }
    void setFaults(const StorageFaults &faults);
    std::vector<StorageFileRecord> fileRecords();
    uint64_t opens();
    std::string currentDirectory();

    // Console path to the names under the root; 0 or an error code.
    int resolve(const char *path, std::vector<std::string> &names);

    int open(const char *path, int flags, int mode);
    int close(int fd);
    int read(int fd, void *data, unsigned int size);
    int write(int fd, const void *data, unsigned int size);
    int64_t seek(int fd, int64_t offset, int whence);
    int openDirectory(const char *path);
    int closeDirectory(int fd);
    int changeDirectory(const char *path);
    int status(const char *path, SceIoStat *stat);

    static constexpr int STDIN_HANDLE = 0;
    static constexpr int STDOUT_HANDLE = 1;
    static constexpr int STDERR_HANDLE = 2;

private:
    Storage() = default;
    struct OpenFile {
        int hostFd;
        bool directory;
        bool writable;
        std::string path;
    };
    // Opens the folder holding the last name (no links followed); returns
    // a host descriptor or an error code.
    int openParent(const std::vector<std::string> &names);
    int checkCard();
    static std::string consolePath(const std::vector<std::string> &names);

    std::mutex mutex_;
    std::string root_;
    std::vector<std::string> cwd_;  // names under the root
    StorageFaults faults_;
    std::map<int, OpenFile> files_;
    int nextFd_ = 3;
    std::map<std::string, StorageFileRecord> records_;
    uint64_t opens_ = 0;
};

}  // namespace mirl::emu
