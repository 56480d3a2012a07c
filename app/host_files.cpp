/*
 * Reads and writes host files under shared rules. A target must be a regular file or, where
 * allowed, a character or block device; anything else is refused with a message built from
 * describePath. Regular files are written through HostFileStream into a mkstemp file beside the
 * target, which only finish renames over it, so a failed or abandoned write leaves the old file as
 * it was. Devices are opened without blocking, checked with fstat and written in place. Every
 * failing call returns false or -1 and fills an error string.
 */
#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace mirl::app {
namespace {

namespace fs = std::filesystem;

constexpr size_t MIB = 1024 * 1024;

// Tells apart the symbolic-link case only for an lstat result; a stat result follows the link.
std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a file of an unknown kind";
}

bool isDevice(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode); }

// Devices::Allowed lets character and block devices pass as well; a folder, FIFO or socket is
// never usable.
bool usable(mode_t mode, Devices devices) { return S_ISREG(mode) || (devices == Devices::Allowed && isDevice(mode)); }

// Why `path` is refused: "it is a FIFO, not a regular file".
std::string notAFile(const std::string &path, Devices devices) {
    return "it is " + describePath(path) + ", not a regular file" + (devices == Devices::Allowed ? " or a device" : "");
}

// A bare name such as out.png has an empty parent, which stands for the current folder.
std::string folderOf(const std::string &path) {
    std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

bool writeAll(int descriptor, const uint8_t *bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = ::write(descriptor, bytes + done, size - done);
        // An interrupted write retries the same slice; a partial one is resumed from done.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno, so ENOSPC is given for the caller to report.
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// A descriptor opened without blocking, to be read or written as it comes
// once its type is known: a terminal then waits for the user as usual.
bool clearNonBlocking(int descriptor) {
    // Clears only O_NONBLOCK and keeps the other status flags; false when either fcntl call fails.
    int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Read once, before any thread starts: reading it means setting it.
const mode_t processUmask = [] {
    // umask returns the previous mask, which the next line puts back; with 022 a written file ends
    // up 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

// A device opened to be written in place; -1 with a message.
int openDevice(const std::string &path, std::string &error) {
    // O_NOCTTY keeps a terminal being opened from becoming the controlling terminal.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // A FIFO without a reader (or a socket) ends here, at once.
        error = "cannot write " + path + ": " + (errno == ENXIO ? notAFile(path, Devices::Allowed) : std::strerror(errno));
        return -1;
    }
    struct stat status;
    // The type is checked on the open descriptor, so the thing written is the thing checked;
    // anything else, or a descriptor whose blocking mode cannot be restored, is closed and
    // refused.
    if (::fstat(descriptor, &status) != 0 || !isDevice(status.st_mode) || !clearNonBlocking(descriptor)) {
        ::close(descriptor);
        error = "cannot write " + path + ": " + notAFile(path, Devices::Allowed);
        return -1;
    }
    return descriptor;
}

// A new file of its own beside `path` (O_EXCL: nothing there to block on),
// with the usual mode; -1 with a message.
int openTemporary(const std::string &path, std::string &written, std::string &error) {
    // mkstemp fills in the XXXXXX of written in place, so written then holds the real name, in the
    // target's folder.
    written = path + ".XXXXXX";
    int descriptor = ::mkstemp(written.data());
    if (descriptor < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return -1;
    }
    // The temporary file is made private; the file gets the usual mode.
    ::fchmod(descriptor, 0666 & ~processUmask);
    return descriptor;
}

// Closes the temporary file and renames it over `path`; on failure removes
// it. False with a message.
bool closeAndRename(int descriptor, const std::string &written, const std::string &path, bool good, int saved,
                    std::string &error) {
    // A close error counts only when the writes succeeded; otherwise the first errno is kept.
    if (::close(descriptor) != 0 && good) {
        good = false;
        saved = errno;
    }
    // rename puts the new file at path in one step, replacing what was there.
    if (good && ::rename(written.c_str(), path.c_str()) != 0) {
        good = false;
        saved = errno;
    }
    if (good) return true;
    ::unlink(written.c_str());
    error = "cannot write " + path + ": " + std::strerror(saved) + "; nothing was left behind";
    return false;
}

// Closes a device written in place; false with a message when the writes
// (`good`, else errno `saved`) or the close failed.
bool closeDevice(int descriptor, const std::string &path, bool good, int saved, std::string &error) {
    // As with the temporary file, a close error is reported only when nothing failed before it.
    if (::close(descriptor) != 0 && good) {
        good = false;
        saved = errno;
    }
    if (!good) error = "cannot write " + path + ": " + std::strerror(saved);
    return good;
}


}  // namespace

// lstat describes a link itself rather than what it leads to; a missing entry, or a path through
// something that is not a folder, is "nothing".
std::string describePath(const std::string &path) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "nothing" : "unreadable (" + std::string(std::strerror(errno)) + ")";
    if (!S_ISLNK(link.st_mode)) return kindOf(link.st_mode);
    std::error_code failed;
    // On failure the error_code form gives an empty target instead of throwing.
    std::string target = fs::read_symlink(path, failed).string();
    struct stat status;
    // stat follows the link, so failing here means the link leads nowhere.
    if (::stat(path.c_str(), &status) != 0) return "a symbolic link to " + target + ", which does not exist";
    return "a symbolic link to " + target + ", which is " + kindOf(status.st_mode);
}

bool readHostFile(const std::string &what, const std::string &path, size_t limit, Devices devices, std::string &bytes,
                  std::string &error) {
    const std::string refused = "cannot read " + what + " " + path + ": ";
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type check below then
    // refuses it.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = refused + std::strerror(errno);
        return false;
    }
    struct stat status;
    // Each later step runs only while good is true, so error keeps the first message and the
    // descriptor is closed on every path.
    bool good = ::fstat(descriptor, &status) == 0;
    if (!good) error = refused + std::strerror(errno);
    if (good && !usable(status.st_mode, devices)) {
        error = refused + notAFile(path, devices);
        good = false;
    }
    bool device = good && isDevice(status.st_mode);
    // Only a device gets blocking back; reads of a regular file are not affected by O_NONBLOCK.
    if (device && !clearNonBlocking(descriptor)) {
        error = refused + std::strerror(errno);
        good = false;
    }
    bytes.clear();
    char buffer[65536];
    while (good) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = refused + std::strerror(errno);
            good = false;
        } else if (got == 0) {
            // A read of 0 bytes is the end of the file.
            break;
        } else if (bytes.size() + size_t(got) > limit) {
            // A device (such as /dev/zero) may never end: the limit ends it.
            error = refused + (device ? "it gives more than " : "it is larger than ") + std::to_string(limit / MIB) + " MiB";
            good = false;
        } else {
            // Reached only while the total stays within limit: with 16 MiB, a file of exactly 16
            // MiB is read whole and one more byte is refused.
            bytes.append(buffer, size_t(got));
        }
    }
    ::close(descriptor);
    // A failed read hands back no partial bytes.
    if (!good) bytes.clear();
    return good;
}

// Walks up from folder to the nearest entry that exists: empty when that is a folder or when
// nothing exists up to the top; for out/a/b with out a regular file it returns "the folder out/a/b
// cannot be made: out is a regular file, not a folder".
std::string folderProblem(const std::string &folder) {
    const fs::path wanted(folder);
    for (fs::path at = wanted;; at = at.parent_path()) {
        // A relative path's parent chain ends in the empty path, which stands for the current
        // folder.
        const std::string name = at.empty() ? "." : at.string();
        struct stat status;
        if (::stat(name.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) return "";
            std::string what = name + " is " + describePath(name) + ", not a folder";
            return at == wanted ? what : "the folder " + folder + " cannot be made: " + what;
        }
        if (errno != ENOENT && errno != ENOTDIR) return "cannot look at " + name + ": " + std::strerror(errno);
        struct stat link;
        if (::lstat(name.c_str(), &link) == 0) {  // a link that leads nowhere
            std::string what = name + " is " + describePath(name) + ", not a folder";
            return at == wanted ? what : "the folder " + folder + " cannot be made: " + what;
        }
        // Stops at the top: the empty path for a relative folder, or / whose parent is itself.
        if (at.empty() || at == at.parent_path()) return "";
    }
}

bool makeFolders(const std::string &folder, std::string &error) {
    error = folderProblem(folder);
    if (!error.empty()) return false;
    std::error_code failed;
    // Makes every missing level; folderProblem runs first to give a clearer message for a file in
    // the way.
    fs::create_directories(folder, failed);
    if (failed) {
        error = "cannot make the folder " + folder + ": " + failed.message();
        return false;
    }
    return true;
}

bool checkFileTarget(const std::string &path, std::string &error) {
    struct stat status;
    // An existing target that is neither a regular file nor a device is refused before the folder
    // is looked at.
    if (::stat(path.c_str(), &status) == 0 && !usable(status.st_mode, Devices::Allowed)) {
        error = "cannot write " + path + ": " + notAFile(path, Devices::Allowed);
        return false;
    }
    const std::string folder = folderOf(path);
    std::string problem = folderProblem(folder);
    // folderProblem is also empty when nothing exists up to the top, so this stat tells that case
    // apart.
    if (problem.empty() && ::stat(folder.c_str(), &status) != 0) problem = "the folder " + folder + " does not exist";
    // Passes when the folder grants write and search access, or else when the target itself is
    // writable.
    if (problem.empty() && ::access(folder.c_str(), W_OK | X_OK) != 0 && ::access(path.c_str(), W_OK) != 0)
        problem = "the folder " + folder + " is not writable";
    if (problem.empty()) return true;
    error = "cannot write " + path + ": " + problem;
    return false;
}

// One write of the whole file through the stream: the same rules, the same
// messages.
bool writeHostFile(const std::string &path, const void *data, size_t size, std::string &error) {
    HostFileStream file;
    if (!file.open(path, error)) return false;
    file.write(data, size);
    return file.finish(error);
}

// A stream dropped without finish closes its descriptor and removes the temporary file, so the
// target keeps its old contents; a device has no temporary file.
HostFileStream::~HostFileStream() {
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    if (!device_) ::unlink(written_.c_str());
}

bool HostFileStream::open(const std::string &path, std::string &error) {
    path_ = path;
    struct stat status;
    // stat follows links: an existing non-regular target must be a device, while a missing or
    // regular one gets a temporary file beside it.
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (!isDevice(status.st_mode)) {
            error = "cannot write " + path + ": " + notAFile(path, Devices::Allowed);
            return false;
        }
        device_ = true;
        descriptor_ = openDevice(path, error);
    } else {
        descriptor_ = openTemporary(path, written_, error);
    }
    return descriptor_ >= 0;
}

void HostFileStream::write(const void *bytes, size_t size) {
    // failure_ holds the first errno; once it is set later writes are skipped and finish reports
    // it.
    if (descriptor_ < 0 || failure_ != 0) return;
    if (!writeAll(descriptor_, static_cast<const uint8_t *>(bytes), size)) failure_ = errno;
}

void HostFileStream::patchStart(const void *bytes, size_t size) {
    // Writes at offset 0 with pwrite, over the start of what write has already put down, without
    // moving the file offset; devices are left alone.
    if (descriptor_ < 0 || failure_ != 0 || device_) return;
    const auto *at = static_cast<const uint8_t *>(bytes);
    for (size_t done = 0; done < size;) {
        ssize_t wrote = ::pwrite(descriptor_, at + done, size - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failure_ = wrote == 0 ? ENOSPC : errno;
            return;
        }
        done += static_cast<size_t>(wrote);
    }
}

bool HostFileStream::finish(std::string &error) {
    if (descriptor_ < 0) {
        error = "cannot write " + path_ + ": it was never opened";
        return false;
    }
    // descriptor_ is set to -1 first, so the destructor does nothing afterwards whatever the
    // result, and a second finish reports that it was never opened.
    const int descriptor = std::exchange(descriptor_, -1);
    if (device_) return closeDevice(descriptor, path_, failure_ == 0, failure_, error);
    return closeAndRename(descriptor, written_, path_, failure_ == 0, failure_, error);
}

bool checkFolderEntries(const std::string &folder, const std::function<bool(const std::string &)> &written,
                        std::string &error) {
    std::error_code failed;
    // The error_code form stops the loop at the first listing error, which is reported after it.
    for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed)) {
        if (!written(entry->path().filename().string())) continue;
        const std::string path = entry->path().string();
        struct stat status;
        // A link that leads nowhere is replaced like a missing file.
        if (::stat(path.c_str(), &status) != 0 || usable(status.st_mode, Devices::Allowed)) continue;
        error = "cannot write " + path + ": " + notAFile(path, Devices::Allowed);
        return false;
    }
    if (failed) {
        error = "cannot list the folder " + folder + ": " + failed.message();
        return false;
    }
    return true;
}

}  // namespace mirl::app
