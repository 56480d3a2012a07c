// The host files of the `mirl` command: what is not a regular file (or, where
// a device is allowed, a device) is refused at once, never waited on, with a
// message that says what it is; reads stop at their limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_files.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using mirl::app::Devices;

using HostFiles = mirl::test::ScratchFolder;

// 1 MiB, the read limit used in these tests.
constexpr size_t MIB = 1024 * 1024;

TEST_F(HostFiles, WhatIsNotAFileIsRefusedAtOnceAndSaysWhatItIs) {
    // Opening a FIFO for reading blocks until a writer appears, so it must be refused before any
    // open.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(base_ / "folder");
    // The link's target is relative, so it resolves to the fifo in the same folder.
    fs::create_symlink("fifo", base_ / "link-to-fifo");
    // Picks the function under test: a read with devices refused, a read with devices allowed, a
    // write, or the pre-run target check.
    enum class Use { Read, ReadDevice, Write, CheckTarget };
    struct Case {
        std::string file;
        Use use;
        const char *message;
    } cases[] = {
        {path("fifo"), Use::Read, ": it is a FIFO, not a regular file"},
        {path("fifo"), Use::ReadDevice, ": it is a FIFO, not a regular file or a device"},
        {path("fifo"), Use::Write, ": it is a FIFO, not a regular file or a device"},
        {path("fifo"), Use::CheckTarget, ": it is a FIFO, not a regular file or a device"},
        {path("link-to-fifo"), Use::Write, ": it is a symbolic link to fifo, which is a FIFO, not a regular file"},
        {path("folder"), Use::Read, ": it is a folder, not a regular file"},
        {path("folder"), Use::Write, ": it is a folder, not a regular file or a device"},
        {"/dev/zero", Use::Read, ": it is a character device, not a regular file"},
        {"/dev/zero", Use::ReadDevice, ": it gives more than 1 MiB"},
        {"/dev/full", Use::Write, "cannot write /dev/full: No space left on device"},
    };
    // /dev/zero passes as a device but never ends, so the read stops at the 1 MiB limit. /dev/full
    // accepts the open, and the write then fails with ENOSPC's message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes, error;
        bool done = false;
        switch (c.use) {
        case Use::Read: done = mirl::app::readHostFile("the file", c.file, MIB, Devices::Refused, bytes, error); break;
        case Use::ReadDevice:
            done = mirl::app::readHostFile("the file", c.file, MIB, Devices::Allowed, bytes, error);
            break;
        case Use::Write: done = mirl::app::writeHostFile(c.file, "x", 1, error); break;
        case Use::CheckTarget: done = mirl::app::checkFileTarget(c.file, error); break;
        }
        EXPECT_FALSE(done);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A failed read leaves the output string empty, with nothing partly read.
        EXPECT_TRUE(bytes.empty());
    }
    // Devices are written in place, and pass the check before a run.
    std::string error;
    // /dev/null is a device, which is allowed for writing and for the target check.
    EXPECT_TRUE(mirl::app::writeHostFile("/dev/null", "x", 1, error)) << error;
    EXPECT_TRUE(mirl::app::checkFileTarget("/dev/null", error)) << error;
}

TEST_F(HostFiles, RegularFilesAreReadUpToTheirLimit) {
    std::ofstream(path("four"), std::ios::binary) << "abcd";
    std::ofstream(path("big")).close();
    // A file one byte over the limit. resize_file only sets the size, so nothing is written.
    fs::resize_file(path("big"), MIB + 1);
    std::string bytes, error;
    ASSERT_TRUE(mirl::app::readHostFile("the file", path("four"), MIB, Devices::Refused, bytes, error)) << error;
    EXPECT_EQ(bytes, "abcd");
    // A regular file over the limit is refused by its size.
    EXPECT_FALSE(mirl::app::readHostFile("the file", path("big"), MIB, Devices::Refused, bytes, error));
    EXPECT_EQ(error, "cannot read the file " + path("big") + ": it is larger than 1 MiB");
}

// Folders are made with every missing folder above them; what stands in the
// way is named for what it is, a symbolic link to a folder is followed.
TEST_F(HostFiles, FoldersAreMadeWithTheirParentsOrWhatStandsInTheWayIsNamed) {
    std::ofstream(path("file")) << "x";
    fs::create_directory(base_ / "real");
    fs::create_symlink("real", base_ / "link-to-folder");
    fs::create_symlink("file", base_ / "link-to-file");
    // A link to a name that does not exist.
    fs::create_symlink("missing", base_ / "dangling");
    struct Case {
        std::string folder;
        std::string problem;  // empty: made or already there
    } cases[] = {
        {path("a/b/c"), ""},
        {path("link-to-folder"), ""},
        {path("link-to-folder/new"), ""},
        {path("file"), "file is a regular file, not a folder"},
        {path("file/sub"), "the folder " + path("file/sub") + " cannot be made: " + path("file") +
                               " is a regular file, not a folder"},
        {path("link-to-file"), "link-to-file is a symbolic link to file, which is a regular file, not a folder"},
        {path("dangling"), "dangling is a symbolic link to missing, which does not exist, not a folder"},
        {"/dev/full/frames", "the folder /dev/full/frames cannot be made: /dev/full is a character device, not a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        std::string error;
        bool made = mirl::app::makeFolders(c.folder, error);
        // An empty problem is found in any error, since find("") returns 0; so cases that should
        // succeed check only made.
        EXPECT_EQ(made, c.problem.empty()) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        if (made) {
            // A success must leave a folder there, including when it is reached through the link.
            EXPECT_TRUE(fs::is_directory(c.folder));
        }
    }
    // The folder inside was made through the link, and the link itself was left in place.
    EXPECT_TRUE(fs::is_symlink(base_ / "link-to-folder")) << "followed, not replaced";
}

}  // namespace
