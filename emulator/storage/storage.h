// The memory card: "ms0:/" is a folder of the host, and nothing outside it
// is ever touched.
//
// Paths are resolved by the console's rules (device prefix, current
// directory for relative paths, '/' or '\' between names) into a list of
// names under the card's root; ".." may not climb above "ms0:/". The root is
// opened once, when it is set, and every name is opened relative to its
// folder without following symbolic links, so neither a link nor a folder
// swapped for one can lead out of the card. Only regular files with a single
// name and folders are handed out: FIFOs, devices and hard-linked files are
// refused, and nothing is opened in a way that could block. Other devices are
// refused; a folder lists only such entries. Making and removing folders,
// removing and renaming follow the same rules: only such files are
// removed, renamed or replaced by a rename. The module holds at most
// MAX_OPEN_DESCRIPTORS files and folders open at once, as on the console.
// The card's lock guards its tables only: no host call that could wait is
// made while it is held.
//
// Faults can be injected for tests (card_faults.h). Every failure is
// recorded per file (file_records.h). Descriptors 0 to 2 are the terminal
// (terminal.h), not card files.
#pragma once

#include <mirl/services.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/card_faults.h"
#include "storage/file_records.h"
#include "storage/terminal.h"

namespace mirl::emu {

class Scheduler;

// Card files and folders the module may hold open at once: the console's
// own limit. The next open is refused with ERROR_TOO_MANY_OPEN_FILES, which
// also keeps the host's descriptors for the host's own files (the LCD's
// pictures).
constexpr int MAX_OPEN_DESCRIPTORS = 64;

class Storage {
public:
    // Reads console time from `scheduler`: what the module changes on the
    // card carries the console's date and time (the `--date` option).
    explicit Storage(Scheduler &scheduler) : scheduler_(scheduler) {}
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    // Uses `folder` as the card; a missing folder is created and laid out as
    // a freshly formatted card (MUSIC, PICTURE, PSP/GAME, VIDEO).
    bool setRoot(const std::string &folder, std::string &error);
    const std::string &root() const { return root_; }
    void setFaults(const StorageFaults &faults);
    // Every file the module opened for writing or on which a call failed.
    std::vector<StorageFileRecord> fileRecords();
    // Only the files on which a call failed (describeFailures says what).
    std::vector<StorageFileRecord> failedFiles();
    uint64_t opens();
    std::string currentDirectory();

    int open(const char *path, int flags, int mode);
    int close(int fd);
    int read(int fd, void *data, unsigned int size);
    int write(int fd, const void *data, unsigned int size);
    int64_t seek(int fd, int64_t offset, int whence);
    // Removes a regular file with one name; a folder, a link or anything
    // else is refused.
    int remove(const char *path);
    // Gives a regular file with one name another name on the card, which
    // may hold such a file already (replaced at once) but nothing else.
    int rename(const char *from, const char *to);
    int openDirectory(const char *path);
    int closeDirectory(int fd);
    // The next entry of an open folder: 1 with it, 0 at the end. Only what
    // the card hands out is listed: folders and regular files with one
    // name, in the order of their names ("." and ".." first), never a link,
    // a FIFO, a device or a hard-linked file.
    int readDirectory(int fd, SceIoDirent *entry);
    // Makes a folder (its parent must be there); removes an empty one.
    // Both refused on a write-protected card; the root cannot be removed.
    int makeDirectory(const char *path, int mode);
    int removeDirectory(const char *path);
    int changeDirectory(const char *path);
    int status(const char *path, SceIoStat *stat);

private:
    // The console's date and time now, as the card stamps what changes.
    struct timespec consoleDateNow();

    Scheduler &scheduler_;
    struct HostDescriptor;
    struct OpenFile;
    // A path resolved under the lock, to be opened on the host without it.
    struct Lookup {
        std::vector<std::string> names;
        std::string path;  // console path
        std::shared_ptr<const HostDescriptor> root;
    };
    // Console path to the names under the root; 0 or an error code. Call
    // with the lock held (it reads the current directory).
    int resolve(const char *path, std::vector<std::string> &names);
    // Resolves `path` and checks the card; 0 or an error code, the failure
    // recorded against the path among `refusals` (none when null).
    int lookUp(const char *path, Lookup &lookup, CardFailures StorageFileRecord::*refusals);
    int checkCard(std::string &reason);
    // When the card is write-protected: the refusal recorded against `path`
    // among `refusals`, and the record; null otherwise. Call with the lock held.
    StorageFileRecord *refusedAsWriteProtected(const std::string &path, CardFailures StorageFileRecord::*refusals);
    std::shared_ptr<OpenFile> findFile(int fd, bool directory);
    // Claims a descriptor for an open about to go to the host, when the
    // module has one left. Call with the lock held; the open gives the claim
    // back with endOpen, under the lock, once it has its file or has failed.
    bool claimDescriptor();
    void endOpen() { --opensUnderWay_; }
    static std::string consolePath(const std::vector<std::string> &names);

    std::mutex mutex_;
    std::string root_;
    std::shared_ptr<const HostDescriptor> rootFolder_;
    std::vector<std::string> cwd_;  // names under the root
    CardFaults faults_;
    std::map<int, std::shared_ptr<OpenFile>> files_;
    // Opens checked against MAX_OPEN_DESCRIPTORS and under way on the host:
    // together with files_ what counts against the limit.
    int opensUnderWay_ = 0;
    int nextFd_ = 3;
    FileRecords records_;
    uint64_t opens_ = 0;
};

}  // namespace mirl::emu
