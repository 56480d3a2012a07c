// Removing and renaming card files (sceIoRemove, sceIoRename): by the card's
// rules, only regular files with one name are removed, renamed or replaced
// by a rename, no link is followed, nothing leaves the card, a
// write-protected card changes nothing; and what the card records: a file
// renamed takes its record to its new name, a file removed is no longer
// reported as written.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "card.h"
#include "card_folder_fixture.h"
#include "console.h"
#include "storage/storage.h"

namespace {

using mirl::emu::console;
using mirl::emu::Storage;
using mirl::emu::StorageFaults;
using mirl::emu::StorageFileRecord;
namespace fs = std::filesystem;

constexpr int WRITE_NEW = SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC;

fs::path cardRoot() { return console().storage().root(); }

std::string hostText(const fs::path &path) { return mirl::test::hostText(path.string()); }

StorageFileRecord recordOf(const std::string &path) { return mirl::test::cardRecordOf(path); }

// True only when the card keeps a record under exactly this path, so a test can tell that a name's
// record has gone.
bool hasRecord(const std::string &path) {
    for (const auto &record : console().storage().fileRecords())
        if (record.path == path) return true;
    return false;
}

// Writes `text` through the card's services; the number of bytes stored.
int writeThroughCard(const char *path, const std::string &text) {
    // A failed open returns its negative code; otherwise the result of the single write, which may
    // be short on a full card.
    SceUID fd = sceIoOpen(path, WRITE_NEW, 0777);
    if (fd < 0) return fd;
    int written = sceIoWrite(fd, text.data(), static_cast<unsigned>(text.size()));
    sceIoClose(fd);
    return written;
}

class CardNames : public mirl::test::CardFolderTest {
protected:
    // The tests use folder_ as the host folder of ms0:/NAMES and outside_ as the outside-names
    // folder beside the card, whose secret.txt holds "keep".
    CardNames() : CardFolderTest("NAMES", "outside-names") {}
};

TEST_F(CardNames, ARenameReplacesAFileAtOnceAndTakesItsRecordAlong) {
    // shot.jpeg is made on the host, so it has no record of its own before the rename replaces it.
    std::ofstream(folder_ / "shot.jpeg") << "earlier";
    ASSERT_EQ(writeThroughCard("ms0:/NAMES/shot.jpeg.part", "whole"), 5);
    EXPECT_EQ(sceIoRename("ms0:/NAMES/shot.jpeg.part", "ms0:/NAMES/shot.jpeg"), 0);
    EXPECT_EQ(hostText(folder_ / "shot.jpeg"), "whole");
    EXPECT_FALSE(fs::exists(folder_ / "shot.jpeg.part"));
    EXPECT_FALSE(hasRecord("ms0:/NAMES/shot.jpeg.part")) << "the name is gone, and its record with it";
    StorageFileRecord record = recordOf("ms0:/NAMES/shot.jpeg");
    EXPECT_TRUE(record.written());
    // The record is the one the .part file earned: one write open and 5 bytes.
    EXPECT_EQ(record.writeOpens, 1u);
    EXPECT_EQ(record.bytesWritten, 5u);

    // Onto a free name, in another folder, by relative paths; and through
    // the run-time library.
    ASSERT_EQ(sceIoChdir("ms0:/NAMES"), 0);
    // Relative names resolve against ms0:/NAMES, so ../PICTURE reaches the sibling folder on the
    // card.
    EXPECT_EQ(sceIoRename("shot.jpeg", "../PICTURE/moved.jpeg"), 0);
    EXPECT_EQ(hostText(cardRoot() / "PICTURE/moved.jpeg"), "whole");
    EXPECT_EQ(rtRename("ms0:/PICTURE/moved.jpeg", "ms0:/NAMES/back.jpeg"), 0);
    // The record follows each rename, so after two moves the file at NAMES/back.jpeg still counts
    // 5 bytes.
    EXPECT_EQ(recordOf("ms0:/NAMES/back.jpeg").bytesWritten, 5u);
    // rtRename reports failure as -1, here for a source that is not there.
    EXPECT_EQ(rtRename("ms0:/NAMES/not-there", "ms0:/NAMES/x"), -1);
}

TEST_F(CardNames, ARemovedFileIsNoLongerReportedAsWritten) {
    ASSERT_EQ(writeThroughCard("ms0:/NAMES/gone.png", "bytes"), 5);
    EXPECT_TRUE(recordOf("ms0:/NAMES/gone.png").written());
    EXPECT_EQ(sceIoRemove("ms0:/NAMES/gone.png"), 0);
    EXPECT_FALSE(fs::exists(folder_ / "gone.png"));
    // Removal clears the record's written state, so a file that no longer exists is not listed as
    // written.
    EXPECT_FALSE(recordOf("ms0:/NAMES/gone.png").written());
    // A file that is not there is an answer, not a failure.
    EXPECT_LT(sceIoRemove("ms0:/NAMES/gone.png"), 0);
    EXPECT_EQ(rtRemove("ms0:/NAMES/gone.png"), -1);
    // The two failed removals of a missing file do not mark its record failed.
    EXPECT_FALSE(recordOf("ms0:/NAMES/gone.png").failed());
    // Written again, it is written.
    ASSERT_EQ(writeThroughCard("ms0:/NAMES/gone.png", "again"), 5);
    EXPECT_TRUE(recordOf("ms0:/NAMES/gone.png").written());
    EXPECT_EQ(rtRemove("ms0:/NAMES/gone.png"), 0);

    // A save that filled the card and was taken away again: what failed,
    // and that the file is gone.
    StorageFaults full;
    full.capacity = 10;
    console().storage().setFaults(full);
    // Capacity 10: 10 of the 16 bytes are stored; the short write is the one failure, and the
    // later removal changes the description's last clause.
    EXPECT_EQ(writeThroughCard("ms0:/NAMES/big.png.part", "0123456789abcdef"), 10);
    console().storage().setFaults({});
    EXPECT_EQ(sceIoRemove("ms0:/NAMES/big.png.part"), 0);
    // After the removal the description ends in "the file was removed" rather than in
    // "incomplete".
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/NAMES/big.png.part")),
              "1 write failed (card full after 10 bytes); the file was removed");
}

TEST_F(CardNames, OnlyRegularFilesWithOneNameAreRemovedRenamedOrReplaced) {
    // Each kind of name the card refuses stands beside an ordinary file; every case must leave all
    // of them unchanged.
    fs::create_directories(folder_ / "folder");
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_hard_link(outside_ / "secret.txt", folder_ / "linked.txt");
    fs::create_symlink(outside_ / "secret.txt", folder_ / "link.txt");
    fs::create_directory_symlink(outside_, folder_ / "escape");
    std::ofstream(folder_ / "plain.txt") << "plain";
    struct Case {
        const char *name;
        // A plain function pointer: each lambda below captures nothing, so it converts to one.
        int (*call)();
        const char *refusedFile;  // whose record tells the refusal
        const char *reason;
    };
    // A rename is refused against its target name, even when the source is what is wrong (a
    // folder, a link, a hard link, off the card); a removal against the path removed.
    const Case cases[] = {
        {"rename onto a folder", [] { return sceIoRename("ms0:/NAMES/plain.txt", "ms0:/NAMES/folder"); },
         "ms0:/NAMES/folder", "a folder"},
        {"rename onto a FIFO", [] { return sceIoRename("ms0:/NAMES/plain.txt", "ms0:/NAMES/fifo"); }, "ms0:/NAMES/fifo",
         "not a regular file or folder"},
        {"rename onto a hard link", [] { return sceIoRename("ms0:/NAMES/plain.txt", "ms0:/NAMES/linked.txt"); },
         "ms0:/NAMES/linked.txt", "a hard link: the file has 2 names"},
        {"rename onto a link", [] { return sceIoRename("ms0:/NAMES/plain.txt", "ms0:/NAMES/link.txt"); },
         "ms0:/NAMES/link.txt", "a symbolic link"},
        {"rename into a linked folder", [] { return sceIoRename("ms0:/NAMES/plain.txt", "ms0:/NAMES/escape/x.txt"); },
         "ms0:/NAMES/escape/x.txt", "not a directory"},
        {"rename of a folder", [] { return sceIoRename("ms0:/NAMES/folder", "ms0:/NAMES/moved"); }, "ms0:/NAMES/moved",
         "the file to rename is a folder"},
        {"rename of a link", [] { return sceIoRename("ms0:/NAMES/link.txt", "ms0:/NAMES/moved2"); },
         "ms0:/NAMES/moved2", "the file to rename is a symbolic link"},
        {"rename of a hard link", [] { return sceIoRename("ms0:/NAMES/linked.txt", "ms0:/NAMES/moved3"); },
         "ms0:/NAMES/moved3", "the file to rename is a hard link: the file has 2 names"},
        {"rename out of the card", [] { return sceIoRename("ms0:/NAMES/plain.txt", "ms0:/../outside-names/x.txt"); },
         "ms0:/../outside-names/x.txt", "outside the card"},
        {"rename to another device", [] { return sceIoRename("ms0:/NAMES/plain.txt", "host0:/x.txt"); }, "host0:/x.txt",
         "not a path on ms0:"},
        {"rename from outside the card",
         [] { return sceIoRename("ms0:/../outside-names/secret.txt", "ms0:/NAMES/in.txt"); }, "ms0:/NAMES/in.txt",
         "the file to rename is not on the card"},
        {"remove a folder", [] { return sceIoRemove("ms0:/NAMES/folder"); }, "ms0:/NAMES/folder", "a folder"},
        {"remove a FIFO", [] { return sceIoRemove("ms0:/NAMES/fifo"); }, "ms0:/NAMES/fifo",
         "not a regular file or folder"},
        {"remove a hard link", [] { return sceIoRemove("ms0:/NAMES/linked.txt"); }, "ms0:/NAMES/linked.txt",
         "a hard link: the file has 2 names"},
        {"remove a link", [] { return sceIoRemove("ms0:/NAMES/link.txt"); }, "ms0:/NAMES/link.txt", "a symbolic link"},
        {"remove through a linked folder", [] { return sceIoRemove("ms0:/NAMES/escape/secret.txt"); },
         "ms0:/NAMES/escape/secret.txt", "not a directory"},
        {"remove outside the card", [] { return sceIoRemove("ms0:/../outside-names/secret.txt"); },
         "ms0:/../outside-names/secret.txt", "outside the card"},
        {"remove on another device", [] { return sceIoRemove("host0:/outside-names/secret.txt"); },
         "host0:/outside-names/secret.txt", "not a path on ms0:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.call(), 0);
        StorageFileRecord record = recordOf(c.refusedFile);
        EXPECT_TRUE(record.failed());
        // Renames and removals that share a path, such as ms0:/NAMES/folder, fail for the same
        // reason, so taking the rename reason whenever one is counted is right for the removal
        // cases too.
        EXPECT_EQ(record.refusedRenames.count ? record.refusedRenames.reason : record.refusedRemovals.reason, c.reason);
        // Everything is as it was.
        EXPECT_EQ(hostText(folder_ / "plain.txt"), "plain");
        EXPECT_EQ(hostText(outside_ / "secret.txt"), "keep");
        EXPECT_TRUE(fs::is_directory(folder_ / "folder"));
        // symlink_status does not follow links, so this checks the FIFO itself.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder_ / "fifo")));
        EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
        // The hard link still has both names, so nothing removed or replaced it.
        EXPECT_EQ(fs::hard_link_count(folder_ / "linked.txt"), 2u);
        for (const char *moved : {"moved", "moved2", "moved3"}) EXPECT_FALSE(fs::exists(folder_ / moved));
        EXPECT_FALSE(fs::exists(outside_ / "x.txt"));
    }
    // The root itself and null paths are refused too, and leave plain.txt as it was.
    EXPECT_LT(sceIoRemove("ms0:/"), 0);
    EXPECT_LT(sceIoRename("ms0:/NAMES/plain.txt", "ms0:/"), 0);
    EXPECT_LT(sceIoRemove(nullptr), 0);
    EXPECT_LT(sceIoRename(nullptr, "ms0:/NAMES/x"), 0);
    EXPECT_EQ(hostText(folder_ / "plain.txt"), "plain");
}

TEST_F(CardNames, AWriteProtectedCardRemovesAndRenamesNothing) {
    std::ofstream(folder_ / "a.txt") << "a";
    std::ofstream(folder_ / "b.txt") << "b";
    StorageFaults locked;
    locked.writeProtected = true;
    console().storage().setFaults(locked);
    EXPECT_LT(sceIoRemove("ms0:/NAMES/a.txt"), 0);
    EXPECT_LT(sceIoRename("ms0:/NAMES/a.txt", "ms0:/NAMES/b.txt"), 0);
    // A rename onto a free name is refused as well.
    EXPECT_LT(sceIoRename("ms0:/NAMES/a.txt", "ms0:/NAMES/c.txt"), 0);
    console().storage().setFaults({});
    EXPECT_EQ(hostText(folder_ / "a.txt"), "a");
    EXPECT_EQ(hostText(folder_ / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(folder_ / "c.txt"));
    // a.txt's record holds only the removal: the two renames are recorded against their targets,
    // as with b.txt below.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/NAMES/a.txt")),
              "1 removal refused (the card is write-protected)");
    // b.txt was only ever a rename target, never opened for writing, so nothing was written to it.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/NAMES/b.txt")),
              "1 rename refused (the card is write-protected); nothing was written");
}

}  // namespace
