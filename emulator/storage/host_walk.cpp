// The card's walk on the host (host_walk.h): a name reached from the card's
// root without following a link, what may be handed out, and the changes
// the card makes to files with one name.
#include "storage/host_walk.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "errors.h"

namespace mirl::emu {
namespace {

ScePspDateTime toDateTime(const timespec &time) {
    tm parts{};
    gmtime_r(&time.tv_sec, &parts);
    return {static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
            static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
            static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec),
            static_cast<uint32_t>(time.tv_nsec / 1000)};
}

std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Gives the file the target's name when that name holds a file already:
// the two are exchanged at once, then the old one, now under the source's
// name, is removed. The card sees a rename that replaces the file; the
// host's file system is spared what a replacing rename costs it: ext4, for
// one, starts writing the new file out to disk at once, so a file replaced
// on every pass (a screenshot) would cost that each time. False with errno
// when the file system cannot exchange names (the caller then renames), or
// when the exchange or the removal failed (everything is left or put back
// as it was).
bool exchangeAndRemove(int sourceParent, const char *sourceName, int targetParent, const char *targetName) {
    if (renameat2(sourceParent, sourceName, targetParent, targetName, RENAME_EXCHANGE) != 0) return false;
    if (unlinkat(sourceParent, sourceName, 0) == 0) return true;
    // Something other than a file took the target's name in between (a
    // folder): both go back.
    const int error = errno;
    renameat2(sourceParent, sourceName, targetParent, targetName, RENAME_EXCHANGE);
    errno = error;
    return false;
}

}  // namespace

Failure hostFailure(int error) {
    switch (error) {
    case ELOOP: return {ioError(EACCES), "a symbolic link"};
    // A FIFO without its other end, a socket or a device without a driver.
    case ENXIO: return {ioError(EACCES), "not a regular file or folder"};
    default: return {ioError(error), lowerFirst(std::strerror(error))};
    }
}

bool admissible(const struct stat &info, bool folderAllowed, Failure &failure) {
    if (S_ISDIR(info.st_mode)) {
        if (folderAllowed) return true;
        failure = {ioError(EISDIR), "a folder"};
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        failure = hostFailure(ELOOP);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = hostFailure(ENXIO);
        return false;
    }
    if (info.st_nlink > 1) {
        failure = {ioError(EACCES), "a hard link: the file has " + std::to_string(info.st_nlink) + " names"};
        return false;
    }
    return true;
}

int openParent(int root, const std::vector<std::string> &names, Failure &failure) {
    int fd = names.size() < 2 ? ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : root;
    for (size_t i = 0; fd >= 0 && i + 1 < names.size(); ++i) {
        int next = ::openat(fd, names[i].c_str(), WALK_FLAGS);
        int error = errno;
        if (fd != root) ::close(fd);
        fd = next;
        if (fd < 0) errno = error;
    }
    if (fd < 0) failure = hostFailure(errno);
    return fd;
}

void cardStatus(const struct stat &info, SceIoStat &status) {
    std::memset(&status, 0, sizeof status);
    status.mode = (S_ISDIR(info.st_mode) ? SCE_STM_FDIR : SCE_STM_FREG) | (info.st_mode & 0777);
    status.size = info.st_size;
    status.createTime = toDateTime(info.st_mtim);
    status.accessTime = toDateTime(info.st_mtim);
    status.modifyTime = toDateTime(info.st_mtim);
}

void stamp(int fd, const struct timespec &when) {
    const struct timespec times[2] = {when, when};
    ::futimens(fd, times);
}

void stamp(int parent, const char *name, const struct timespec &when) {
    const struct timespec times[2] = {when, when};
    ::utimensat(parent, name, times, AT_SYMLINK_NOFOLLOW);
}


// Empties a plain file with one name (the caller has checked) by giving the
// name to a new, empty file with the same permissions; `fd` is closed and the
// new file's descriptor returned, or -1 with the failure. The card sees the
// same thing as a truncation, but the host's file system is spared one
// (`fd` may be -1: the caller looked at the file by name, emptiedByName):
// ext4, for one, writes a file emptied by truncation out to disk when it is
// closed, and the next truncation waits for that write, so a file rewritten
// on every pass (a screenshot taken in place) would cost a disk wait each
// time. A descriptor still open on the old file keeps its old contents.
int replaceWithEmpty(int parent, const char *name, int fd, int hostFlags, const struct stat &info, Failure &failure) {
    if (fd >= 0) ::close(fd);
    if (unlinkat(parent, name, 0) != 0) {
        failure = hostFailure(errno);
        return -1;
    }
    int fresh = ::openat(parent, name, hostFlags | O_CREAT | O_EXCL, info.st_mode & 07777);
    if (fresh < 0) failure = hostFailure(errno);
    return fresh;
}

// Whether `name` in `parent` is a plain file with one name and some content,
// looked at without opening it (`info` receives what it is). A truncating
// open of such a file needs no descriptor of the old file: its name is
// given to a new, empty one. Anything else, or a name that changes in
// between, takes the ordinary open, which looks again; unlinking a name that
// has become something else in between leaves that thing's content alone.
bool emptiedByName(int parent, const char *name, struct stat &info) {
    return fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           info.st_size > 0;
}

// Renames a regular file with one name onto a name that is free or holds
// another such file; anything else on either side is refused and left as it
// is. A name swapped in between is no way out of the card: a rename or an
// exchange moves or replaces a link itself, never what it leads to, and a
// rename will not replace a folder with a file.
bool renameFile(int sourceParent, const char *sourceName, int targetParent, const char *targetName,
                Failure &failure) {
    struct stat info;
    if (fstatat(sourceParent, sourceName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = hostFailure(errno);
        failure.reason = "the file to rename: " + failure.reason;
        return false;
    }
    if (!admissible(info, false, failure)) {
        failure.reason = "the file to rename is " + failure.reason;
        return false;
    }
    const bool replacing = fstatat(targetParent, targetName, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && !admissible(info, false, failure)) return false;
    if (replacing && exchangeAndRemove(sourceParent, sourceName, targetParent, targetName)) return true;
    // Without a file in its place, or on a file system that cannot exchange names.
    if ((!replacing || errno == EINVAL || errno == ENOSYS) &&
        renameat(sourceParent, sourceName, targetParent, targetName) == 0)
        return true;
    failure = hostFailure(errno);
    return false;
}

}  // namespace mirl::emu
