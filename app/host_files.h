// Host files and folders named on the command line, and those the command
// writes into its folders.
//
// Every file is opened without blocking and checked by type (fstat) before
// it is used: a FIFO, a socket or a folder where a file belongs is refused at
// once with a message that says what it is, never waited on. A file is read
// up to a limit, never by a size the host reports (a device reports none).
// A file is written whole or not at all: a regular file under a temporary
// name in its own folder, renamed over the target only once every byte and
// the close succeeded, so an earlier good file survives a full disk; a device
// (such as /dev/null) is written in place, every write checked.
//
// A symbolic link given as a file or a folder is followed; messages name
// the link and what it leads to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mirl::app {

// What is at `path`, for messages: "a regular file", "a folder", "a FIFO",
// "a socket", "a character device", "a block device", "a symbolic link to
// TARGET, which is a folder", "a symbolic link to TARGET, which does not
// exist", or "nothing".
std::string describePath(const std::string &path);

// Whether a use takes a device (/dev/zero, a terminal) besides regular files.
enum class Devices { Refused, Allowed };

// Reads the whole file at `path`, at most `limit` bytes (a whole number of
// MiB); a device, when allowed, is read up to the limit. False with a
// message that names it by `what`: "cannot read the list x.bin: it is a
// FIFO, not a regular file or a device".
bool readHostFile(const std::string &what, const std::string &path, size_t limit, Devices devices, std::string &bytes,
                  std::string &error);

// Checks, before a run, that a file can later be written at `path`: it is
// missing, a regular file or a device, and its folder exists and may be
// written in. False with a message.
bool checkFileTarget(const std::string &path, std::string &error);
// Writes `bytes` as the whole file at `path` (above); false with a message.
bool writeHostFile(const std::string &path, const void *bytes, size_t size, std::string &error);

// A file written as it comes (a long recording), yet whole or not at all,
// as above: a regular file goes under a temporary name until `finish`
// renames it over the target, and is removed if the stream ends without
// `finish`; a device is written in place. The first failed write is kept
// and said by `finish`.
class HostFileStream {
public:
    HostFileStream() = default;
    ~HostFileStream();
    HostFileStream(const HostFileStream &) = delete;
    HostFileStream &operator=(const HostFileStream &) = delete;

    // False with a message.
    bool open(const std::string &path, std::string &error);
    void write(const void *bytes, size_t size);
    // Writes over the file's first bytes, once what they say is known (a
    // header's sizes); a device keeps what was written first.
    void patchStart(const void *bytes, size_t size);
    // Closes the file and puts it in place; false with a message.
    bool finish(std::string &error);

private:
    std::string path_, written_;
    int descriptor_ = -1;
    bool device_ = false;
    int failure_ = 0;  // errno of the first failed write
};

// Empty when `folder` is a folder or could be made one (every part of it
// that exists is a folder); otherwise what stands in the way.
std::string folderProblem(const std::string &folder);
// Makes `folder` and any missing folders above it; false with a message
// saying what stands in the way.
bool makeFolders(const std::string &folder, std::string &error);
// Before a run: refuses what a run would write over in `folder` (the
// entries whose name `written` accepts) that is not a regular file or a
// device. False with a message.
bool checkFolderEntries(const std::string &folder, const std::function<bool(const std::string &)> &written,
                        std::string &error);

}  // namespace mirl::app
