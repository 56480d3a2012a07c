#include "storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "errors.h"

namespace mirl::emu {
namespace {

constexpr size_t MAX_PATH = 1024;
constexpr const char *DEVICE = "ms0";
constexpr const char *FORMATTED_FOLDERS[] = {"MUSIC", "PICTURE", "PSP", "PSP/GAME", "VIDEO"};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> splitNames(const std::string &text) {
    std::vector<std::string> names;
    std::string name;
    for (char c : text) {
        if (isSeparator(c)) {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

ScePspDateTime toDateTime(const timespec &time) {
    tm parts{};
    gmtime_r(&time.tv_sec, &parts);
    return {static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
            static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
            static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec),
            static_cast<uint32_t>(time.tv_nsec / 1000)};
}

}  // namespace

Storage &Storage::instance() {
    static Storage *storage = new Storage();
    return *storage;
}

bool Storage::setRoot(const std::string &folder, std::string &error) {
    std::error_code failure;
    bool fresh = !std::filesystem::exists(folder, failure);
    if (fresh) {
        for (const char *name : FORMATTED_FOLDERS)
            std::filesystem::create_directories(std::filesystem::path(folder) / name, failure);
    }
    if (!std::filesystem::is_directory(folder, failure)) {
        error = "the memory-card folder " + folder + " is not a folder that can be used";
        return false;
    }
    std::lock_guard lock(mutex_);
    root_ = std::filesystem::absolute(folder, failure).string();
    cwd_.clear();
    return true;
}

void Storage::setFaults(const StorageFaults &faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

std::vector<StorageFileRecord> Storage::fileRecords() {
    std::lock_guard lock(mutex_);
    std::vector<StorageFileRecord> records;
    for (const auto &[path, record] : records_) records.push_back(record);
    return records;
}

uint64_t Storage::opens() {
    std::lock_guard lock(mutex_);
    return opens_;
}

std::string Storage::currentDirectory() {
    std::lock_guard lock(mutex_);
    return consolePath(cwd_);
}

std::string Storage::consolePath(const std::vector<std::string> &names) {
    std::string path = std::string(DEVICE) + ":/";
    for (size_t i = 0; i < names.size(); ++i) path += (i ? "/" : "") + names[i];
    return path;
}

int Storage::checkCard() {
    if (root_.empty() || faults_.cardAbsent) return ioError(ENODEV);
    return 0;
}

int Storage::resolve(const char *path, std::vector<std::string> &names) {
    if (!path) return ERROR_ILLEGAL_ADDRESS;
    size_t length = strnlen(path, MAX_PATH + 1);
    if (length > MAX_PATH) return ioError(ENAMETOOLONG);
    std::string text(path, length);
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return ioError(EINVAL);
    size_t colon = text.find(':');
    size_t firstSeparator = text.find_first_of("/\\");
    std::vector<std::string> start;
    std::string rest = text;
    if (colon != std::string::npos && (firstSeparator == std::string::npos || colon < firstSeparator)) {
        std::string device = text.substr(0, colon);
        if (device != DEVICE) return ioError(ENODEV);
        rest = text.substr(colon + 1);
    } else if (rest.empty() || !isSeparator(rest[0])) {
        start = cwd_;
    }
    names = start;
    for (const std::string &name : splitNames(rest)) {
        if (name == ".") continue;
        if (name == "..") {
            if (names.empty()) return ioError(EACCES);  // above ms0:/
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return 0;
}

int Storage::openParent(const std::vector<std::string> &names) {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ioError(ENODEV);
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        int next = ::openat(fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(fd);
        if (next < 0) return ioError(error == ELOOP ? EACCES : error);
        fd = next;
    }
    return fd;
}

int Storage::open(const char *path, int flags, int mode) {
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    if (int failed = resolve(path, names)) return failed;
    if (int failed = checkCard()) return failed;
    int access = flags & SCE_O_RDWR;
    if (access == 0) return ioError(EINVAL);
    bool writing = (access & SCE_O_WRONLY) != 0;
    if (writing && faults_.writeProtected) return ioError(EROFS);
    if (names.empty()) return ioError(EISDIR);
    int hostFlags = (access == SCE_O_RDWR ? O_RDWR : writing ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    if (flags & SCE_O_CREAT) hostFlags |= O_CREAT;
    if (flags & SCE_O_TRUNC) hostFlags |= O_TRUNC;
    if (flags & SCE_O_APPEND) hostFlags |= O_APPEND;
    if (flags & SCE_O_EXCL) hostFlags |= O_EXCL;
    int parent = openParent(names);
    if (parent < 0) return parent;
    int fd = ::openat(parent, names.back().c_str(), hostFlags, (mode & 0666) | 0600);
    int error = errno;
    ::close(parent);
    if (fd < 0) return ioError(error == ELOOP ? EACCES : error);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ioError(EISDIR);
    }
    int id = nextFd_++;
    std::string console = consolePath(names);
    files_[id] = {fd, false, writing, console};
    ++opens_;
    if (writing) {
        auto &record = records_[console];
        record.path = console;
        record.writeOpens++;
    }
    return id;
}

int Storage::close(int fd) {
    std::lock_guard lock(mutex_);
    if (fd >= STDIN_HANDLE && fd <= STDERR_HANDLE) return 0;
    auto found = files_.find(fd);
    if (found == files_.end() || found->second.directory) return ioError(EBADF);
    ::close(found->second.hostFd);
    files_.erase(found);
    return 0;
}

int Storage::read(int fd, void *data, unsigned int size) {
    if (size > 0x7FFFFFFF) return ioError(EINVAL);
    if (!data && size > 0) return ERROR_ILLEGAL_ADDRESS;
    std::lock_guard lock(mutex_);
    if (fd == STDIN_HANDLE) return 0;
    auto found = files_.find(fd);
    if (found == files_.end() || found->second.directory) return ioError(EBADF);
    if (int failed = checkCard()) return failed;
    if (faults_.readError) return ioError(EIO);
    ssize_t n = ::read(found->second.hostFd, data, size);
    return n < 0 ? ioError(errno) : static_cast<int>(n);
}

int Storage::write(int fd, const void *data, unsigned int size) {
    if (size > 0x7FFFFFFF) return ioError(EINVAL);
    if (!data && size > 0) return ERROR_ILLEGAL_ADDRESS;
    std::lock_guard lock(mutex_);
    if (fd == STDOUT_HANDLE || fd == STDERR_HANDLE) {
        FILE *stream = fd == STDOUT_HANDLE ? stdout : stderr;
        size_t n = std::fwrite(data, 1, size, stream);
        std::fflush(stream);
        return static_cast<int>(n);
    }
    auto found = files_.find(fd);
    if (found == files_.end() || found->second.directory) return ioError(EBADF);
    if (!found->second.writable) return ioError(EBADF);
    if (int failed = checkCard()) return failed;
    size_t allowed = size;
    if (faults_.capacity >= 0) {
        allowed = std::min<size_t>(size, static_cast<size_t>(faults_.capacity));
        if (allowed == 0 && size > 0) return ioError(ENOSPC);
    }
    ssize_t n = ::write(found->second.hostFd, data, allowed);
    if (n < 0) return ioError(errno);
    if (faults_.capacity >= 0) faults_.capacity -= n;
    records_[found->second.path].bytesWritten += static_cast<uint64_t>(n);
    return static_cast<int>(n);
}

int64_t Storage::seek(int fd, int64_t offset, int whence) {
    int hostWhence = whence == SCE_SEEK_SET ? SEEK_SET : whence == SCE_SEEK_CUR ? SEEK_CUR
                                                       : whence == SCE_SEEK_END ? SEEK_END : -1;
    if (hostWhence < 0) return ioError(EINVAL);
    std::lock_guard lock(mutex_);
    auto found = files_.find(fd);
    if (found == files_.end() || found->second.directory) return ioError(EBADF);
    off_t position = ::lseek(found->second.hostFd, offset, hostWhence);
    return position < 0 ? ioError(errno) : position;
}

int Storage::openDirectory(const char *path) {
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    if (int failed = resolve(path, names)) return failed;
    if (int failed = checkCard()) return failed;
    int fd;
    if (names.empty()) {
        fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return ioError(ENODEV);
    } else {
        int parent = openParent(names);
        if (parent < 0) return parent;
        fd = ::openat(parent, names.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(parent);
        if (fd < 0) return ioError(error == ELOOP ? EACCES : error);
    }
    int id = nextFd_++;
    files_[id] = {fd, true, false, consolePath(names)};
    return id;
}

int Storage::closeDirectory(int fd) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(fd);
    if (found == files_.end() || !found->second.directory) return ioError(EBADF);
    ::close(found->second.hostFd);
    files_.erase(found);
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
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    if (int failed = resolve(path, names)) return failed;
    if (int failed = checkCard()) return failed;
    struct stat info;
    if (names.empty()) {
        if (::stat(root_.c_str(), &info) != 0) return ioError(ENODEV);
    } else {
        int parent = openParent(names);
        if (parent < 0) return parent;
        int result = fstatat(parent, names.back().c_str(), &info, AT_SYMLINK_NOFOLLOW);
        int error = errno;
        ::close(parent);
        if (result != 0) return ioError(error);
        if (S_ISLNK(info.st_mode)) return ioError(EACCES);
    }
    std::memset(stat, 0, sizeof *stat);
    stat->mode = (S_ISDIR(info.st_mode) ? SCE_STM_FDIR : SCE_STM_FREG) | (info.st_mode & 0777);
    stat->size = info.st_size;
    stat->createTime = toDateTime(info.st_ctim);
    stat->accessTime = toDateTime(info.st_atim);
    stat->modifyTime = toDateTime(info.st_mtim);
    return 0;
}

}  // namespace mirl::emu
