// The memory card's file services (storage.h): opening, reading, writing,
// removing and renaming files, and folders as the card's current folder and
// by status. Each call takes its path through the card's rules
// (card_paths.h), asks the injected faults (card_faults.h), does its host
// work on the walk from the card's root (host_walk.h) without the card's
// lock, and records what failed against the file (file_records.h); the
// standard streams go to the terminal (terminal.h).
#include "storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "errors.h"
#include "kernel/real_time_clock.h"
#include "kernel/scheduler.h"
#include "storage/card_paths.h"
#include "storage/host_walk.h"
#include "storage/open_file.h"

namespace mirl::emu {
namespace {

constexpr const char *FORMATTED_FOLDERS[] = {"MUSIC", "PICTURE", "PSP", "PSP/GAME", "VIDEO"};
const std::string TOO_MANY_OPEN = "too many open files: the module may hold " +
                                  std::to_string(MAX_OPEN_DESCRIPTORS) + " card files and folders open at once";

}  // namespace

bool Storage::setRoot(const std::string &folder, std::string &error) {
    std::error_code failure;
    bool fresh = !std::filesystem::exists(folder, failure);
    if (fresh) {
        for (const char *name : FORMATTED_FOLDERS)
            std::filesystem::create_directories(std::filesystem::path(folder) / name, failure);
    }
    std::string absolute = std::filesystem::absolute(folder, failure).string();
    int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "the memory-card folder " + folder + " is not a folder that can be used";
        return false;
    }
    auto root = std::make_shared<const HostDescriptor>(fd);
    std::lock_guard lock(mutex_);
    root_ = absolute;
    rootFolder_ = std::move(root);
    cwd_.clear();
    return true;
}

void Storage::setFaults(const StorageFaults &faults) {
    std::lock_guard lock(mutex_);
    faults_.set(faults);
}

std::vector<StorageFileRecord> Storage::fileRecords() {
    std::lock_guard lock(mutex_);
    return records_.all();
}

std::vector<StorageFileRecord> Storage::failedFiles() {
    std::lock_guard lock(mutex_);
    return records_.failed();
}

uint64_t Storage::opens() {
    std::lock_guard lock(mutex_);
    return opens_;
}

std::string Storage::currentDirectory() {
    std::lock_guard lock(mutex_);
    return consolePath(cwd_);
}

std::string Storage::consolePath(const std::vector<std::string> &names) { return cardPath(names); }

int Storage::checkCard(std::string &reason) {
    if (!rootFolder_ || faults_.cardAbsent()) {
        reason = "no card";
        return ioError(ENODEV);
    }
    struct stat info;
    if (fstat(rootFolder_->fd, &info) != 0 || info.st_nlink == 0) {
        reason = "the card's folder is gone";
        return ioError(ENODEV);
    }
    return 0;
}

int Storage::resolve(const char *path, std::vector<std::string> &names) {
    return resolveCardPath(path, cwd_, names);
}

int Storage::lookUp(const char *path, Lookup &lookup, CardFailures StorageFileRecord::*refusals) {
    if (int failed = resolve(path, lookup.names)) {
        // Paths that would leave the card are worth a word; malformed ones
        // are the caller's mistake and get their error code only.
        if (refusals && (failed == ioError(ENODEV) || failed == ioError(EACCES)))
            (records_.of(path).*refusals).add(failed == ioError(ENODEV) ? "not a path on ms0:" : "outside the card");
        return failed;
    }
    lookup.path = consolePath(lookup.names);
    std::string reason;
    if (int failed = checkCard(reason)) {
        if (refusals) (records_.of(lookup.path).*refusals).add(reason);
        return failed;
    }
    lookup.root = rootFolder_;
    return 0;
}

StorageFileRecord *Storage::refusedAsWriteProtected(const std::string &path,
                                                    CardFailures StorageFileRecord::*refusals) {
    if (!faults_.writeProtected()) return nullptr;
    StorageFileRecord &refused = records_.of(path);
    (refused.*refusals).add("the card is write-protected");
    return &refused;
}

bool Storage::claimDescriptor() {
    if (static_cast<int>(files_.size()) + opensUnderWay_ >= MAX_OPEN_DESCRIPTORS) return false;
    ++opensUnderWay_;
    return true;
}

std::shared_ptr<Storage::OpenFile> Storage::findFile(int fd, bool directory) {
    auto found = files_.find(fd);
    if (found == files_.end() || found->second->directory != directory) return nullptr;
    return found->second;
}

struct timespec Storage::consoleDateNow() { return RealTimeClock::hostTimeOf(RealTimeClock::ticksAt(scheduler_.now())); }

int Storage::open(const char *path, int flags, int mode) {
    const int access = flags & SCE_O_RDWR;
    const bool writing = (access & SCE_O_WRONLY) != 0;
    const bool truncating = (flags & SCE_O_TRUNC) != 0;
    // Any of these may change the card, even without write access.
    const bool changing = writing || truncating || (flags & SCE_O_CREAT) != 0;
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (int failed = lookUp(path, lookup, &StorageFileRecord::refusedOpens)) {
            if (changing && !lookup.path.empty()) records_.of(lookup.path).lastWriteRefused = true;
            return failed;
        }
        if (access == 0) return ioError(EINVAL);
        if (lookup.names.empty()) return ioError(EISDIR);
        if (StorageFileRecord *refused =
                changing ? refusedAsWriteProtected(lookup.path, &StorageFileRecord::refusedOpens) : nullptr) {
            refused->lastWriteRefused = true;
            return ioError(EROFS);
        }
        // Checked before the host is touched: a refused open creates and
        // empties nothing.
        if (!claimDescriptor()) {
            StorageFileRecord &refused = records_.of(lookup.path);
            refused.refusedOpens.add(TOO_MANY_OPEN);
            if (changing) refused.lastWriteRefused = true;
            return ERROR_TOO_MANY_OPEN_FILES;
        }
    }

    // On the host, without the lock. Truncation waits until the file is
    // known to be one the card may change: O_TRUNC would empty a hard-linked
    // file before it could be looked at.
    int hostAccess = access == SCE_O_RDWR || (truncating && !writing) ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    int hostFlags = hostAccess | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (flags & SCE_O_CREAT) hostFlags |= O_CREAT;
    if (flags & SCE_O_APPEND) hostFlags |= O_APPEND;
    if (flags & SCE_O_EXCL) hostFlags |= O_EXCL;
    Failure failure;
    const char *name = lookup.names.back().c_str();
    const int parent = openParent(lookup.root->fd, lookup.names, failure);
    int fd = -1;
    struct stat info;
    if (parent >= 0 && truncating && !(hostFlags & O_EXCL) && emptiedByName(parent, name, info)) {
        // A plain file with content, emptied without opening it first; the
        // new file is the card's own.
        fd = replaceWithEmpty(parent, name, -1, hostFlags, info, failure);
    } else if (parent >= 0) {
        fd = ::openat(parent, name, hostFlags, (mode & 0666) | 0600);
        if (fd < 0) failure = hostFailure(errno);
        if (fd >= 0 && fstat(fd, &info) != 0) failure = hostFailure(errno);
        else if (fd >= 0 && admissible(info, false, failure) && truncating && info.st_size > 0)
            fd = replaceWithEmpty(parent, name, fd, hostFlags, info, failure);
    }
    if (fd >= 0 && failure.code) {
        ::close(fd);
        fd = -1;
    }
    // A file made or emptied, and its folder, carry the console's date.
    if (fd >= 0 && (truncating || (flags & SCE_O_CREAT))) {
        const struct timespec now = consoleDateNow();
        stamp(fd, now);
        stamp(parent, now);
    }
    if (parent >= 0) ::close(parent);

    std::lock_guard lock(mutex_);
    endOpen();
    if (fd < 0) {
        // A missing file is an ordinary answer to a read; anything else is
        // a failure the module met.
        if (changing || failure.code != ioError(ENOENT)) {
            StorageFileRecord &refused = records_.of(lookup.path);
            refused.refusedOpens.add(failure.reason);
            if (changing) refused.lastWriteRefused = true;
        }
        return failure.code;
    }
    int id = nextFd_++;
    files_[id] = std::make_shared<OpenFile>(fd, false, writing, lookup.path);
    ++opens_;
    if (writing) {
        StorageFileRecord &written = records_.of(lookup.path);
        written.writeOpens++;
        written.incomplete = false;
        written.lastWriteRefused = false;
        written.removed = false;
    }
    return id;
}

int Storage::close(int fd) {
    if (isStandardStream(fd)) return 0;
    std::shared_ptr<OpenFile> file;  // the host file closes once no call uses it
    std::lock_guard lock(mutex_);
    file = findFile(fd, false);
    if (!file) return ioError(EBADF);
    files_.erase(fd);
    return 0;
}

int Storage::read(int fd, void *data, unsigned int size) {
    if (size > 0x7FFFFFFF) return ioError(EINVAL);
    if (!data && size > 0) return ERROR_ILLEGAL_ADDRESS;
    if (fd == STDIN_HANDLE) return readStandardInput(data, size);
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard lock(mutex_);
        file = findFile(fd, false);
        if (!file) return ioError(EBADF);
        std::string reason;
        int failed = checkCard(reason);
        if (!failed && faults_.readError()) {
            reason = "read error";
            failed = ioError(EIO);
        }
        if (failed) {
            records_.of(file->path).failedReads.add(reason);
            return failed;
        }
    }
    ssize_t n = ::read(file->host.fd, data, size);
    if (n >= 0) return static_cast<int>(n);
    Failure failure = hostFailure(errno);
    std::lock_guard lock(mutex_);
    records_.of(file->path).failedReads.add(failure.reason);
    return failure.code;
}

int Storage::write(int fd, const void *data, unsigned int size) {
    if (size > 0x7FFFFFFF) return ioError(EINVAL);
    if (!data && size > 0) return ERROR_ILLEGAL_ADDRESS;
    if (fd == STDOUT_HANDLE || fd == STDERR_HANDLE) return writeStandardStream(fd, data, size);
    std::shared_ptr<OpenFile> file;
    size_t allowed = size;
    auto failWrite = [this, &file](const std::string &reason) {
        StorageFileRecord &failed = records_.of(file->path);
        failed.failedWrites.add(reason);
        failed.incomplete = true;
    };
    auto cardFull = [&file] { return "card full after " + std::to_string(file->bytesWritten) + " bytes"; };
    {
        std::lock_guard lock(mutex_);
        file = findFile(fd, false);
        if (!file || !file->writable) return ioError(EBADF);
        std::string reason;
        if (int failed = checkCard(reason)) {
            failWrite(reason);
            return failed;
        }
        allowed = faults_.reserve(size);  // held until the write is done
        if (allowed == 0 && size > 0) {
            failWrite(cardFull());
            return ioError(ENOSPC);
        }
    }
    ssize_t n = ::write(file->host.fd, data, allowed);
    int error = errno;
    if (n > 0) stamp(file->host.fd, consoleDateNow());
    std::lock_guard lock(mutex_);
    faults_.settle(allowed, n);
    if (n < 0) {
        failWrite(error == ENOSPC || error == EDQUOT ? cardFull() : hostFailure(error).reason);
        return ioError(error);
    }
    file->bytesWritten += static_cast<uint64_t>(n);
    records_.of(file->path).bytesWritten += static_cast<uint64_t>(n);
    // What did not fit is lost: the card (or the host's disk) is full.
    if (static_cast<size_t>(n) < size) failWrite(cardFull());
    return static_cast<int>(n);
}

int64_t Storage::seek(int fd, int64_t offset, int whence) {
    int hostWhence = whence == SCE_SEEK_SET ? SEEK_SET : whence == SCE_SEEK_CUR ? SEEK_CUR
                                                       : whence == SCE_SEEK_END ? SEEK_END : -1;
    if (hostWhence < 0) return ioError(EINVAL);
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard lock(mutex_);
        file = findFile(fd, false);
        if (!file) return ioError(EBADF);
    }
    off_t position = ::lseek(file->host.fd, offset, hostWhence);
    return position < 0 ? ioError(errno) : position;
}

int Storage::remove(const char *path) {
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (int failed = lookUp(path, lookup, &StorageFileRecord::refusedRemovals)) return failed;
        if (lookup.names.empty()) return ioError(EISDIR);
        if (refusedAsWriteProtected(lookup.path, &StorageFileRecord::refusedRemovals)) return ioError(EROFS);
    }
    // On the host, without the lock: only a regular file with one name is
    // removed, never a folder, a link or anything else.
    Failure failure;
    const char *name = lookup.names.back().c_str();
    const int parent = openParent(lookup.root->fd, lookup.names, failure);
    struct stat info;
    if (parent >= 0) {
        if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) failure = hostFailure(errno);
        else if (admissible(info, false, failure) && unlinkat(parent, name, 0) != 0) failure = hostFailure(errno);
        if (!failure.code) stamp(parent, consoleDateNow());
        ::close(parent);
    }
    std::lock_guard lock(mutex_);
    if (failure.code) {
        // A file that is not there is an answer, as for a read.
        if (failure.code != ioError(ENOENT)) records_.of(lookup.path).refusedRemovals.add(failure.reason);
        return failure.code;
    }
    records_.removed(lookup.path);
    return 0;
}

int Storage::rename(const char *from, const char *to) {
    Lookup source, target;
    {
        std::lock_guard lock(mutex_);
        // Refusals are told against the name the module meant the file to have.
        if (int failed = lookUp(to, target, &StorageFileRecord::refusedRenames)) return failed;
        // The card is checked already, under the same lock.
        if (int failed = resolve(from, source.names)) {
            records_.of(target.path).refusedRenames.add("the file to rename is not on the card");
            records_.of(target.path).lastWriteRefused = true;
            return failed;
        }
        source.path = consolePath(source.names);
        source.root = target.root;
        if (source.names.empty() || target.names.empty()) return ioError(EISDIR);
        if (StorageFileRecord *refused = refusedAsWriteProtected(target.path, &StorageFileRecord::refusedRenames)) {
            refused->lastWriteRefused = true;
            return ioError(EROFS);
        }
    }
    // On the host, without the lock: a regular file with one name, onto a
    // name that is free or holds another such file, which it replaces at
    // once. Nothing else is moved or replaced: no folder, no link, no FIFO.
    Failure failure;
    // One folder for both names when they share it, as a save's do.
    const bool sameFolder = std::equal(source.names.begin(), source.names.end() - 1, target.names.begin(),
                                       target.names.end() - 1);
    const int sourceParent = openParent(source.root->fd, source.names, failure);
    const int targetParent =
        sourceParent < 0 ? -1 : sameFolder ? sourceParent : openParent(target.root->fd, target.names, failure);
    if (targetParent >= 0)
        renameFile(sourceParent, source.names.back().c_str(), targetParent, target.names.back().c_str(), failure);
    if (targetParent >= 0 && !failure.code) {
        const struct timespec now = consoleDateNow();
        stamp(sourceParent, now);
        if (!sameFolder) stamp(targetParent, now);
    }
    if (sourceParent >= 0) ::close(sourceParent);
    if (targetParent >= 0 && !sameFolder) ::close(targetParent);
    std::lock_guard lock(mutex_);
    if (failure.code) {
        StorageFileRecord &refused = records_.of(target.path);
        refused.refusedRenames.add(failure.reason);
        refused.lastWriteRefused = true;
        return failure.code;
    }
    records_.renamed(source.path, target.path);
    return 0;
}

int Storage::openDirectory(const char *path) {
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (int failed = lookUp(path, lookup, nullptr)) return failed;
        if (!claimDescriptor()) {
            records_.of(lookup.path).refusedOpens.add(TOO_MANY_OPEN);
            return ERROR_TOO_MANY_OPEN_FILES;
        }
    }
    Failure failure;
    int fd = -1;
    if (lookup.names.empty()) {
        fd = ::openat(lookup.root->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) failure = hostFailure(errno);
    } else if (int parent = openParent(lookup.root->fd, lookup.names, failure); parent >= 0) {
        fd = ::openat(parent, lookup.names.back().c_str(), WALK_FLAGS);
        if (fd < 0) failure = hostFailure(errno);
        ::close(parent);
    }
    std::lock_guard lock(mutex_);
    endOpen();
    if (fd < 0) return failure.code;
    int id = nextFd_++;
    files_[id] = std::make_shared<OpenFile>(fd, true, false, lookup.path);
    return id;
}

int Storage::closeDirectory(int fd) {
    std::shared_ptr<OpenFile> folder;
    std::lock_guard lock(mutex_);
    folder = findFile(fd, true);
    if (!folder) return ioError(EBADF);
    files_.erase(fd);
    return 0;
}

int Storage::changeDirectory(const char *path) {
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    if (int failed = resolve(path, names)) return failed;
    cwd_ = names;
    return 0;
}

int Storage::status(const char *path, SceIoStat *stat) {
    if (!stat) return ERROR_ILLEGAL_ADDRESS;
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (int failed = lookUp(path, lookup, nullptr)) return failed;
    }
    struct stat info;
    Failure failure;
    if (lookup.names.empty()) {
        if (fstat(lookup.root->fd, &info) != 0) return ioError(ENODEV);
    } else {
        int parent = openParent(lookup.root->fd, lookup.names, failure);
        if (parent < 0) return failure.code;
        int result = fstatat(parent, lookup.names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW);
        int error = errno;
        ::close(parent);
        if (result != 0) return ioError(error);
        if (!admissible(info, true, failure)) return failure.code;
    }
    cardStatus(info, *stat);
    return 0;
}

}  // namespace mirl::emu
