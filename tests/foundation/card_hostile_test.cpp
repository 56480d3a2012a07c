// The memory card against a hostile host folder and against faults: FIFOs,
// hard links, a root swapped for a link, write protection under every open
// flag, a full or vanished card; and what the card records of each failure.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "card.h"
#include "console.h"
#include "storage/storage.h"

namespace {

using mirl::emu::console;
using mirl::emu::Storage;
using mirl::emu::StorageFaults;
using mirl::emu::StorageFileRecord;
namespace fs = std::filesystem;

constexpr int READ = SCE_O_RDONLY;
// WRITE_NEW creates a file or empties an existing one, the usual open for saving.
constexpr int WRITE_NEW = SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC;

// The host folder that stands for ms0:/.
fs::path cardRoot() { return console().storage().root(); }

std::string hostText(const fs::path &path) { return mirl::test::hostText(path.string()); }

StorageFileRecord recordOf(const std::string &path) { return mirl::test::cardRecordOf(path); }

// Ends the test binary if a call it guards blocks: a hang becomes a fast
// failure. Never fires when the card behaves.
class Watchdog {
public:
    // If still pending after 10 seconds, SIGALRM ends the process by its default action; the
    // destructor's alarm(0) cancels it.
    Watchdog() { alarm(10); }
    ~Watchdog() { alarm(0); }
};

class HostileCard : public testing::Test {
protected:
    // Each test starts with no faults, at ms0:/, and with outside/secret.txt holding "keep" in a
    // folder beside the card root, off ms0:, so a test can check that nothing beyond the card was
    // emptied or written.
    void SetUp() override {
        console().storage().setFaults({});
        sceIoChdir("ms0:/");
        outside_ = cardRoot().parent_path() / "outside";
        fs::create_directories(outside_);
        std::ofstream(outside_ / "secret.txt") << "keep";
    }
    // Faults are cleared again so a test that fails midway does not leave the card write-protected
    // or full for the next one.
    void TearDown() override { console().storage().setFaults({}); }
    fs::path outside_;
};

TEST_F(HostileCard, OnlyRegularFilesWithOneNameAreHandedOut) {
    // The test holds both ends of the FIFO open, so that even an open that
    // wrongly waited for the other end would come back.
    fs::path fifo = cardRoot() / "PICTURE/fifo.jpeg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened read-write and non-blocking, this one descriptor is both reader and writer, and the
    // open itself returns at once.
    int bothEnds = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(bothEnds, 0);
    // secret.txt now has a second name inside the card, so its link count is 2.
    fs::create_hard_link(outside_ / "secret.txt", cardRoot() / "PICTURE/linked.txt");
    struct Entry {
        const char *path;
        const char *reason;
    };
    const Entry entries[] = {
        {"ms0:/PICTURE/fifo.jpeg", "not a regular file or folder"},
        {"ms0:/PICTURE/linked.txt", "a hard link: the file has 2 names"},
    };
    // Five sets: read, create-and-empty, read-write, append, and read-only with truncate; each is
    // refused, so each entry's record counts 5 refused opens.
    const int flagSets[] = {READ, WRITE_NEW, SCE_O_RDWR, SCE_O_WRONLY | SCE_O_APPEND, SCE_O_RDONLY | SCE_O_TRUNC};
    for (const Entry &entry : entries) {
        for (int flags : flagSets) {
            SCOPED_TRACE(testing::Message() << entry.path << " flags " << std::hex << flags);
            EXPECT_LT(sceIoOpen(entry.path, flags, 0777), 0);
        }
        SceIoStat stat;
        // The stat is refused too, yet the count below stays at 5, so it is not counted among
        // refused opens.
        EXPECT_LT(sceIoGetstat(entry.path, &stat), 0) << entry.path;
        StorageFileRecord record = recordOf(entry.path);
        EXPECT_EQ(record.refusedOpens.count, std::size(flagSets)) << entry.path;
        EXPECT_EQ(record.refusedOpens.reason, entry.reason);
        EXPECT_EQ(record.writeOpens, 0u);
    }
    // A WRITE_NEW open through the hard link would have emptied secret.txt.
    EXPECT_EQ(hostText(outside_ / "secret.txt"), "keep") << "not emptied, not written through the link";
    char byte;
    // The writer end is held open, so on an empty FIFO the non-blocking read fails at once instead
    // of returning 0 for end of file.
    EXPECT_LT(::read(bothEnds, &byte, 1), 0) << "nothing was written into the FIFO";
    ::close(bothEnds);
    fs::remove(fifo);
}

TEST_F(HostileCard, AFifoWithoutItsOtherEndIsRefusedAtOnce) {
    fs::path fifo = cardRoot() / "PICTURE/lonely.jpeg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No process holds either end of this FIFO, so an open that waited for a partner would never
    // return; the watchdog then ends the run.
    Watchdog watchdog;
    // The cast makes all three values int, so the braced list is one std::initializer_list<int>.
    for (int flags : {READ, WRITE_NEW, static_cast<int>(SCE_O_RDWR)}) {
        SCOPED_TRACE(flags);
        EXPECT_LT(sceIoOpen("ms0:/PICTURE/lonely.jpeg", flags, 0777), 0);
    }
    // Another call on the card is not held up meanwhile.
    SceUID fd = sceIoOpen("ms0:/PICTURE/after-fifo.txt", WRITE_NEW, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "ok", 2), 2);
    sceIoClose(fd);
    fs::remove(fifo);
}

// The card folder is renamed aside and a symbolic link to outside_ takes its path; the write must
// land in the renamed folder, which is read back once it has its name again.
TEST_F(HostileCard, ARootSwappedForALinkKeepsWritingToTheCard) {
    const fs::path root = cardRoot();
    const fs::path moved = root.string() + "-moved";
    fs::rename(root, moved);
    fs::create_directory_symlink(outside_, root);
    SceUID fd = sceIoOpen("ms0:/swapped.txt", WRITE_NEW, 0777);
    int written = fd >= 0 ? sceIoWrite(fd, "card", 4) : -1;
    if (fd >= 0) sceIoClose(fd);
    // The card is put back before any check, so whatever this test finds, later tests run on the
    // real folder.
    fs::remove(root);
    fs::rename(moved, root);
    EXPECT_EQ(written, 4);
    EXPECT_FALSE(fs::exists(outside_ / "swapped.txt")) << "written through the link";
    EXPECT_EQ(hostText(root / "swapped.txt"), "card");
}

TEST_F(HostileCard, WriteProtectionRefusesEveryOpenThatWouldChangeTheCard) {
    fs::path existing = cardRoot() / "PICTURE/protected.txt";
    std::ofstream(existing) << "keep";
    StorageFaults locked;
    locked.writeProtected = true;
    console().storage().setFaults(locked);
    struct Case {
        const char *path;
        int flags;
    };
    // With the card write-protected, any open that could create, empty or write a file is refused,
    // even read-only with create on a file that already exists.
    const Case refused[] = {
        {"ms0:/PICTURE/protected.txt", SCE_O_RDONLY | SCE_O_TRUNC},
        {"ms0:/PICTURE/protected.txt", SCE_O_WRONLY},
        {"ms0:/PICTURE/protected.txt", SCE_O_RDWR},
        {"ms0:/PICTURE/protected.txt", SCE_O_WRONLY | SCE_O_APPEND},
        {"ms0:/PICTURE/protected.txt", SCE_O_RDONLY | SCE_O_CREAT},
        {"ms0:/PICTURE/new.txt", SCE_O_RDONLY | SCE_O_CREAT},
        {"ms0:/PICTURE/new.txt", WRITE_NEW},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(testing::Message() << c.path << " flags " << std::hex << c.flags);
        EXPECT_LT(sceIoOpen(c.path, c.flags, 0777), 0);
    }
    EXPECT_EQ(hostText(existing), "keep");
    EXPECT_FALSE(fs::exists(cardRoot() / "PICTURE/new.txt"));
    // A plain read-only open creates and empties nothing, so protection lets it through.
    SceUID fd = sceIoOpen("ms0:/PICTURE/protected.txt", READ, 0);
    EXPECT_GE(fd, 0) << "reading changes nothing";
    sceIoClose(fd);
    // Only the two opens of new.txt are on its record; those of protected.txt are kept under that
    // name.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/PICTURE/new.txt")),
              "2 opens refused (the card is write-protected); nothing was written");
}

TEST_F(HostileCard, ReadOnlyWithTruncateStillEmptiesAnOrdinaryFile) {
    // The host's meaning of the flags is kept when nothing forbids it.
    fs::path file = cardRoot() / "PICTURE/truncated.txt";
    std::ofstream(file) << "gone";
    // Read-only with truncate empties the file here because the card is not protected and the file
    // is a regular one with one name.
    SceUID fd = sceIoOpen("ms0:/PICTURE/truncated.txt", SCE_O_RDONLY | SCE_O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    // The truncate does not make the descriptor writable.
    EXPECT_LT(sceIoWrite(fd, "x", 1), 0) << "still read-only";
    sceIoClose(fd);
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(HostileCard, RewritingAFileEmptiesItAndKeepsItsPermissions) {
    // Written twice, as the screenshot is: the second open empties the file
    // (the host file is replaced, not truncated) and the new bytes alone
    // remain, under the same permissions.
    fs::path file = cardRoot() / "PICTURE/rewritten.txt";
    std::ofstream(file) << "the first, longer contents";
    // Permissions of 0640 differ from the 0777 passed to the open, so the check below shows the
    // replacement took the old file's mode.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SceUID fd = sceIoOpen("ms0:/PICTURE/rewritten.txt", WRITE_NEW, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "new", 3), 3);
    sceIoClose(fd);
    std::ifstream in(file);
    // The whole file is read, so leftover bytes of the longer first contents would show.
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(HostileCard, EveryFailureIsRecordedAgainstItsFile) {
    // A full card: one short write, then two refused ones.
    StorageFaults full;
    // Capacity 10: the first write stores 6, the second only 4 (10 in all), the last two store
    // nothing; the short write and the two refused ones are the 3 failed writes reported below.
    full.capacity = 10;
    console().storage().setFaults(full);
    SceUID fd = sceIoOpen("ms0:/PICTURE/full.bin", WRITE_NEW, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "123456", 6), 6);
    EXPECT_EQ(sceIoWrite(fd, "123456", 6), 4);
    EXPECT_LT(sceIoWrite(fd, "1", 1), 0);
    EXPECT_LT(sceIoWrite(fd, "1", 1), 0);
    sceIoClose(fd);

    // Card absent, then a read error.
    StorageFaults absent;
    absent.cardAbsent = true;
    console().storage().setFaults(absent);
    EXPECT_LT(sceIoOpen("ms0:/PICTURE/absent.bin", WRITE_NEW, 0777), 0);
    // The file is made on the host before the read-error fault is set, so its open succeeds and
    // only the read fails.
    std::ofstream(cardRoot() / "PICTURE/unreadable.bin") << "data";
    StorageFaults broken;
    broken.readError = true;
    console().storage().setFaults(broken);
    fd = sceIoOpen("ms0:/PICTURE/unreadable.bin", READ, 0);
    ASSERT_GE(fd, 0);
    char buffer[4];
    EXPECT_LT(sceIoRead(fd, buffer, 4), 0);
    sceIoClose(fd);
    console().storage().setFaults({});

    // A missing folder, a path that leaves the card, another device.
    EXPECT_LT(sceIoOpen("ms0:/NOFOLDER/x.bin", WRITE_NEW, 0777), 0);
    EXPECT_LT(sceIoOpen("ms0:/../escape.bin", WRITE_NEW, 0777), 0);
    EXPECT_LT(sceIoOpen("host0:/etc/passwd", READ, 0), 0);
    // Reading a file that is not there is an answer, not a failure.
    EXPECT_LT(sceIoOpen("ms0:/PICTURE/not-there.bin", READ, 0), 0);

    struct Case {
        const char *path;
        const char *description;
    };
    const Case cases[] = {
        {"ms0:/PICTURE/full.bin", "3 writes failed (card full after 10 bytes); the file on the card is incomplete"},
        {"ms0:/PICTURE/absent.bin", "1 open refused (no card); nothing was written"},
        {"ms0:/PICTURE/unreadable.bin", "1 read failed (read error)"},
        {"ms0:/NOFOLDER/x.bin", "1 open refused (no such file or directory); nothing was written"},
        {"ms0:/../escape.bin", "1 open refused (outside the card)"},
        {"host0:/etc/passwd", "1 open refused (not a path on ms0:)"},
    };
    // Each path below must also be among the card's failed files.
    auto failed = console().storage().failedFiles();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mirl::emu::describeFailures(recordOf(c.path)), c.description);
        EXPECT_TRUE(std::any_of(failed.begin(), failed.end(), [&](const auto &r) { return r.path == c.path; }));
    }
    // 10 bytes: 6 from the first write and 4 from the short second one.
    EXPECT_EQ(recordOf("ms0:/PICTURE/full.bin").bytesWritten, 10u);
    // The refused open of a missing file leaves its record unfailed.
    EXPECT_FALSE(recordOf("ms0:/PICTURE/not-there.bin").failed());

    // Written in full afterwards: the failures stay on record, but the file is whole.
    fd = sceIoOpen("ms0:/PICTURE/full.bin", WRITE_NEW, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "whole", 5), 5);
    sceIoClose(fd);
    // The failures stay counted; only the last clause changes, from incomplete to written in full.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/PICTURE/full.bin")),
              "3 writes failed (card full after 10 bytes); written in full later");
    // A file that never failed is written, not failed.
    fd = sceIoOpen("ms0:/PICTURE/fine.bin", WRITE_NEW, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "fine", 4), 4);
    sceIoClose(fd);
    EXPECT_EQ(recordOf("ms0:/PICTURE/fine.bin").bytesWritten, 4u);
    // A file with writes and no failure never appears among failed files.
    for (const auto &record : console().storage().failedFiles()) EXPECT_NE(record.path, "ms0:/PICTURE/fine.bin");
}

TEST_F(HostileCard, ACardFolderRemovedDuringTheRunFailsWithAWord) {
    const std::string original = cardRoot().string();
    mirl::test::TemporaryCard doomed;
    SceUID fd = sceIoOpen("ms0:/PICTURE/early.txt", WRITE_NEW, 0777);
    ASSERT_GE(fd, 0);
    doomed.remove();
    // The write on a descriptor opened before the removal, and the open after it, are each
    // recorded with the folder's absence as reason; the earlier file is reported incomplete.
    EXPECT_LT(sceIoWrite(fd, "late", 4), 0);
    sceIoClose(fd);
    EXPECT_LT(sceIoOpen("ms0:/PICTURE/late.txt", WRITE_NEW, 0777), 0);
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/PICTURE/late.txt")),
              "1 open refused (the card's folder is gone); nothing was written");
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/PICTURE/early.txt")),
              "1 write failed (the card's folder is gone); the file on the card is incomplete");
    std::string error;
    // The card's root is set back to the folder saved at the start, since the one the test used is
    // gone.
    ASSERT_TRUE(console().storage().setRoot(original, error)) << error;
}

}  // namespace
