// Folders on the card: reading an open folder's entries, making and
// removing folders, under the card's rules (storage.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "storage/host_walk.h"
#include "storage/open_file.h"
#include "storage/storage.h"

namespace mirl::emu {
namespace {

constexpr size_t MAX_ENTRY_NAME = sizeof(SceIoDirent::name) - 1;

// The names in an open folder, sorted, "." and ".." first; -1 with errno.
int listNames(int folder, std::vector<std::string> &names) {
    int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return -1;
    DIR *stream = fdopendir(copy);
    if (!stream) {
        ::close(copy);
        return -1;
    }
    names = {".", ".."};
    // The 64-bit reader: on a 32-bit host the plain one fails on a file
    // system whose positions or serial numbers do not fit in 32 bits.
    for (;;) {
        errno = 0;
        const dirent64 *entry = readdir64(stream);
        if (!entry) break;
        std::string name = entry->d_name;
        if (name != "." && name != ".." && name.size() <= MAX_ENTRY_NAME) names.push_back(name);
    }
    const int error = errno;
    closedir(stream);
    // A folder that could not be read to its end is not listed in part.
    if (error != 0) {
        errno = error;
        return -1;
    }
    std::sort(names.begin() + 2, names.end());
    return 0;
}

}  // namespace

int Storage::readDirectory(int fd, SceIoDirent *entry) {
    if (!entry) return ERROR_ILLEGAL_ADDRESS;
    std::shared_ptr<OpenFile> folder;
    {
        std::lock_guard lock(mutex_);
        folder = findFile(fd, true);
        if (!folder) return ioError(EBADF);
        std::string reason;
        if (int failed = checkCard(reason)) return failed;
    }
    // On the host, without the card's lock.
    std::lock_guard listing(folder->listing);
    if (!folder->listed) {
        if (listNames(folder->host.fd, folder->entries) != 0) return hostFailure(errno).code;
        folder->listed = true;
    }
    while (folder->nextEntry < folder->entries.size()) {
        const std::string &name = folder->entries[folder->nextEntry++];
        struct stat info;
        Failure failure;
        // Gone since the listing, or not something the card hands out: not listed.
        if (fstatat(folder->host.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (name != "." && name != ".." && !admissible(info, true, failure)) continue;
        cardStatus(info, entry->stat);
        std::memset(entry->name, 0, sizeof entry->name);
        std::memcpy(entry->name, name.data(), name.size());
        return 1;
    }
    return 0;
}

int Storage::makeDirectory(const char *path, int mode) {
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (int failed = lookUp(path, lookup, &StorageFileRecord::refusedFolderMakes)) return failed;
        if (lookup.names.empty()) return ioError(EEXIST);
        if (refusedAsWriteProtected(lookup.path, &StorageFileRecord::refusedFolderMakes)) return ioError(EROFS);
    }
    Failure failure;
    const int parent = openParent(lookup.root->fd, lookup.names, failure);
    if (parent >= 0) {
        if (mkdirat(parent, lookup.names.back().c_str(), static_cast<mode_t>((mode & 0777) | 0700)) != 0) {
            failure = hostFailure(errno);
        } else {
            const struct timespec now = consoleDateNow();
            stamp(parent, lookup.names.back().c_str(), now);
            stamp(parent, now);
        }
        ::close(parent);
    }
    if (!failure.code) return 0;
    // A folder that is there already is an answer, not a failure of the card.
    if (failure.code != ioError(EEXIST)) {
        std::lock_guard lock(mutex_);
        records_.of(lookup.path).refusedFolderMakes.add(failure.reason);
    }
    return failure.code;
}

int Storage::removeDirectory(const char *path) {
    Lookup lookup;
    {
        std::lock_guard lock(mutex_);
        if (int failed = lookUp(path, lookup, &StorageFileRecord::refusedFolderRemovals)) return failed;
        if (lookup.names.empty()) {
            records_.of(lookup.path).refusedFolderRemovals.add("the card's root");
            return ioError(EBUSY);
        }
        if (refusedAsWriteProtected(lookup.path, &StorageFileRecord::refusedFolderRemovals)) return ioError(EROFS);
    }
    // Only an empty folder goes: unlinkat with AT_REMOVEDIR removes a
    // folder's own name, never a link or what one leads to.
    Failure failure;
    const int parent = openParent(lookup.root->fd, lookup.names, failure);
    if (parent >= 0) {
        struct stat info;
        const char *name = lookup.names.back().c_str();
        if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) failure = hostFailure(errno);
        else if (!S_ISDIR(info.st_mode)) failure = S_ISLNK(info.st_mode) ? hostFailure(ELOOP) : Failure{ioError(ENOTDIR), "not a folder"};
        else if (unlinkat(parent, name, AT_REMOVEDIR) != 0) failure = hostFailure(errno == EEXIST ? ENOTEMPTY : errno);
        else stamp(parent, consoleDateNow());
        ::close(parent);
    }
    if (!failure.code) return 0;
    // A folder that is not there, or not empty, is an answer to the module.
    if (failure.code != ioError(ENOENT) && failure.code != ioError(ENOTEMPTY)) {
        std::lock_guard lock(mutex_);
        records_.of(lookup.path).refusedFolderRemovals.add(failure.reason);
    }
    return failure.code;
}

}  // namespace mirl::emu
