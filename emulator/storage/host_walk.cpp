#include "storage/host_walk.h"

#include <unistd.h>

#include <cerrno>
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
    status.createTime = toDateTime(info.st_ctim);
    status.accessTime = toDateTime(info.st_atim);
    status.modifyTime = toDateTime(info.st_mtim);
}

}  // namespace mirl::emu
