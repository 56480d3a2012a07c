// Folders on the card (sceIoDread, sceIoMkdir, sceIoRmdir, and the run-time
// library's rtMkdir, rtRmdir and folder reader): what a folder lists and
// with which status records, and the card's rules: no link followed or
// listed, nothing outside the card, a write-protected card changes nothing,
// and every refusal recorded against its path.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card.h"
#include "card_folder_fixture.h"
#include "console.h"
#include "errors.h"
#include "kernel/real_time_clock.h"
#include "storage/storage.h"

namespace {

using mirl::emu::console;
using mirl::emu::Storage;
using mirl::emu::StorageFaults;
using mirl::emu::StorageFileRecord;
namespace fs = std::filesystem;

// Shorthand for the fixture's lookup of the storage record kept against a card path. The tests
// read its refusal counts and reasons, its failed() flag, and pass it to describeFailures.
StorageFileRecord recordOf(const std::string &path) { return mirl::test::cardRecordOf(path); }

// Every entry of a card folder through sceIoDread: "name/size/F" for a
// folder, "name/size/-" for a file.
std::vector<std::string> listing(const char *path) {
    // Collects each entry as "name/F" for a folder or "name/size" for a file, so a 7-byte a.bin
    // reads "a.bin/7".
    std::vector<std::string> names;
    SceUID fd = sceIoDopen(path);
    // A folder that will not open gives the single entry "refused", so a caller compares one
    // vector whether the open succeeded or not.
    if (fd < 0) return {"refused"};
    // Console memory: the run-time heap.
    auto *entry = static_cast<SceIoDirent *>(rtMalloc(sizeof(SceIoDirent)));
    // Kept outside the loop so that the value that ended it can be checked: 1 means another entry,
    // 0 the end, and anything else fails the check after the loop.
    int result;
    while ((result = sceIoDread(fd, entry)) == 1) {
        const bool folder = (entry->stat.mode & SCE_STM_FDIR) != 0;
        // Every listed entry must be exactly one of folder or regular file; both bits set, or
        // neither, fails here, naming the entry.
        EXPECT_NE(folder, (entry->stat.mode & SCE_STM_FREG) != 0) << entry->name;
        names.push_back(std::string(entry->name) + "/" + (folder ? "F" : std::to_string(entry->stat.size)));
    }
    EXPECT_EQ(result, 0) << "the end of the folder";
    // A read past the end must give 0 again rather than start over or fail.
    EXPECT_EQ(sceIoDread(fd, entry), 0) << "and it stays at the end";
    // The entry came from the run-time heap, so it goes back there and not to the host's free.
    rtFree(entry);
    EXPECT_EQ(sceIoDclose(fd), 0);
    return names;
}

// folder_ is the host folder behind ms0:/FOLDERS (a folder made on the card shows up under it).
// outside_ lies beside the card, where "ms0:/../outside-folders" would point.
class CardFolders : public mirl::test::CardFolderTest {
protected:
    CardFolders() : CardFolderTest("FOLDERS", "outside-folders") {}
    void SetUp() override {
        CardFolderTest::SetUp();
        // A real folder outside the card, which the refusal tests aim at and then check still
        // stands.
        fs::create_directories(outside_ / "inner");
    }
};

TEST_F(CardFolders, AFolderListsItsFilesAndFoldersInOrderOfName) {
    std::ofstream(folder_ / "b.txt") << "four";
    std::ofstream(folder_ / "a.bin") << "seven!!";
    fs::create_directories(folder_ / "SAVES");
    // What the card never hands out is not listed either.
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    // A hard link to a file outside the card; it is left out of the listings below just as the
    // fifo and both symbolic links are.
    fs::create_hard_link(outside_ / "secret.txt", folder_ / "linked.txt");
    fs::create_symlink(outside_ / "secret.txt", folder_ / "link.txt");
    fs::create_directory_symlink(outside_, folder_ / "escape");
    // Names come in byte order, so the upper-case "SAVES" sorts before "a.bin". The sizes are the
    // bytes written: "seven!!" is 7 and "four" is 4.
    EXPECT_EQ(listing("ms0:/FOLDERS"), (std::vector<std::string>{"./F", "../F", "SAVES/F", "a.bin/7", "b.txt/4"}));
    EXPECT_EQ(listing("ms0:/FOLDERS/SAVES"), (std::vector<std::string>{"./F", "../F"}));
    // Opening a folder through a link to a folder outside the card is refused, not followed.
    EXPECT_EQ(listing("ms0:/FOLDERS/escape"), (std::vector<std::string>{"refused"}));

    // The same through the run-time library, without "." and "..".
    RtFolder *folder = rtOpenFolder("ms0:/FOLDERS");
    ASSERT_NE(folder, nullptr);
    RtFolderEntry entry;
    std::vector<std::string> names;
    // rtReadFolder gives 1 for each entry, like sceIoDread, and anything else ends the loop.
    while (rtReadFolder(folder, &entry) == 1)
        names.push_back(std::string(entry.name) + (entry.isFolder ? "/" : ":" + std::to_string(entry.size)));
    EXPECT_EQ(rtCloseFolder(folder), 0);
    // The same names in the same order, with "." and ".." dropped and the run-time library's own
    // format: "name/" for a folder, "name:size" for a file.
    EXPECT_EQ(names, (std::vector<std::string>{"SAVES/", "a.bin:7", "b.txt:4"}));
    EXPECT_EQ(rtOpenFolder("ms0:/FOLDERS/none"), nullptr);

    SceIoDirent *record = static_cast<SceIoDirent *>(rtMalloc(sizeof(SceIoDirent)));
    // 12345 is an id the test never opened.
    EXPECT_EQ(sceIoDread(12345, record), mirl::emu::ioError(EBADF)) << "not an open folder";
    SceUID file = sceIoOpen("ms0:/FOLDERS/b.txt", SCE_O_RDONLY, 0);
    EXPECT_EQ(sceIoDread(file, record), mirl::emu::ioError(EBADF)) << "a file is not a folder";
    sceIoClose(file);
    SceUID fd = sceIoDopen("ms0:/FOLDERS");
    // With the folder open but no place to write the entry, the read is refused with this code
    // rather than EBADF.
    EXPECT_EQ(sceIoDread(fd, nullptr), static_cast<int>(0x800200D3));
    sceIoDclose(fd);
    rtFree(record);
}

// The card's codes are the console's numbers whatever the host numbers its
// errors: a folder not empty is 39 on x86-64 Linux and 93 on MIPS Linux.
TEST_F(CardFolders, ErrorCodesAreTheConsolesOnEveryHost) {
    // FULL gets a folder inside it, so removing FULL meets a folder that is not empty.
    ASSERT_EQ(sceIoMkdir("ms0:/FOLDERS/FULL", 0777), 0);
    ASSERT_EQ(sceIoMkdir("ms0:/FOLDERS/FULL/INNER", 0777), 0);
    // A single name of 2000 characters under the card folder.
    const std::string tooLong = "ms0:/FOLDERS/" + std::string(2000, 'a');
    // Each code is the call's result at the time the array is set up, so the calls run in the
    // order written before any check. The failed removal of FULL therefore leaves it in place for
    // the "opened as a file" case further down.
    struct Case {
        const char *what;
        int code;
        int expected;
    } cases[] = {
        {"a folder with entries", sceIoRmdir("ms0:/FOLDERS/FULL"), SCE_ERROR_ERRNO_ENOTEMPTY},
        {"a path too long", sceIoOpen(tooLong.c_str(), SCE_O_RDONLY, 0), SCE_ERROR_ERRNO_ENAMETOOLONG},
        {"nothing there", sceIoOpen("ms0:/FOLDERS/none", SCE_O_RDONLY, 0), SCE_ERROR_ERRNO_ENOENT},
        {"another device", sceIoOpen("host0:/x", SCE_O_RDONLY, 0), SCE_ERROR_ERRNO_ENODEV},
        {"a folder opened as a file", sceIoOpen("ms0:/FOLDERS/FULL", SCE_O_RDONLY, 0), SCE_ERROR_ERRNO_EISDIR},
    };
    for (const Case &c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
    // Host errors the console's library has no number for are input/output errors.
    EXPECT_EQ(mirl::emu::ioError(ENOLINK), SCE_ERROR_ERRNO_EIO);
    // ELOOP has a console code of its own and is not folded into EIO like ENOLINK.
    EXPECT_EQ(mirl::emu::ioError(ELOOP), static_cast<int>(0x8001005C));
}

// Console ticks (microseconds since 0001-01-01 UTC) of a status record's time.
uint64_t ticksOf(const ScePspDateTime &t) {
    // Zero-initialised so that the fields not set below are 0; timegm reads the parts as UTC
    // whatever the host's time zone.
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, while the status record counts them from 0
    // and 1.
    parts.tm_year = t.year - 1900, parts.tm_mon = t.month - 1, parts.tm_mday = t.day;
    parts.tm_hour = t.hour, parts.tm_min = t.minute, parts.tm_sec = t.second;
    // Whole seconds since timegm's epoch are shifted to seconds since the first day named above,
    // then scaled to microseconds, and the record's microseconds are added. Example: 1970-01-01
    // 00:00:00.000000 gives timegm 0 and so 62135596800000000 ticks.
    return (static_cast<uint64_t>(timegm(&parts)) + 62135596800ull) * 1000000 + t.microsecond;
}

// What the module changes on the card carries the console's date and time
// (--date and console time), never the host's: the same run reads the same
// status records every time, and a file's three times are one.
TEST_F(CardFolders, ChangesCarryTheConsolesDateAndTime) {
    // Saved so that the last line can put the console's clock back after this test.
    const uint64_t origin = mirl::emu::RealTimeClock::origin();
    uint64_t date = 0;
    std::string error;
    // On failure parseDate leaves its reason in error, which the assertion prints.
    ASSERT_TRUE(mirl::emu::RealTimeClock::parseDate("2031-02-03T04:05:06", date, error)) << error;
    mirl::emu::RealTimeClock::setOrigin(date);
    auto *record = static_cast<SceIoStat *>(rtMalloc(sizeof(SceIoStat)));
    ASSERT_NE(record, nullptr);
    // Checks that a path's modify time lies between two console ticks read around the change, and
    // that its create and access times equal it. An ASSERT failing here returns only from this
    // lambda.
    auto stampedBetween = [&](const char *path, uint64_t before, uint64_t after) {
        SCOPED_TRACE(path);
        ASSERT_EQ(sceIoGetstat(path, record), 0);
        const uint64_t modified = ticksOf(record->modifyTime);
        EXPECT_GE(modified, before);
        EXPECT_LE(modified, after);
        EXPECT_EQ(ticksOf(record->createTime), modified);
        EXPECT_EQ(ticksOf(record->accessTime), modified);
    };
    // Console time runs on 1.5 s past the origin, so the first stamps are not the origin itself.
    sceKernelDelayThread(1500000);
    uint64_t before = 0, after = 0;
    sceRtcGetCurrentTick(&before);
    ASSERT_EQ(sceIoMkdir("ms0:/FOLDERS/DATED", 0777), 0);
    SceUID fd = sceIoOpen("ms0:/FOLDERS/DATED/save.bin", SCE_O_WRONLY | SCE_O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    sceRtcGetCurrentTick(&after);
    // The folder is checked only after the file is made inside it, so its stamp must fall in the
    // same window as the file's.
    stampedBetween("ms0:/FOLDERS/DATED", before, after);
    stampedBetween("ms0:/FOLDERS/DATED/save.bin", before, after);

    // The write lands at 04:05:06 + 1.5 s + 2 s = 04:05:09.5. The record keeps whole seconds in
    // second, so the check below expects 9.
    sceKernelDelayThread(2000000);
    sceRtcGetCurrentTick(&before);
    ASSERT_EQ(sceIoWrite(fd, "level 3", 7), 7);
    sceRtcGetCurrentTick(&after);
    // Closed before the record is read, so nothing pending on the file can change its stamp later.
    EXPECT_EQ(sceIoClose(fd), 0);
    stampedBetween("ms0:/FOLDERS/DATED/save.bin", before, after);
    EXPECT_EQ(record->modifyTime.year, 2031);
    EXPECT_EQ(record->modifyTime.second, 6 + 3) << "1.5 s and 2 s of console time after 04:05:06";

    // Another second on, the rename must restamp the folder that holds the file.
    sceKernelDelayThread(1000000);
    sceRtcGetCurrentTick(&before);
    ASSERT_EQ(sceIoRename("ms0:/FOLDERS/DATED/save.bin", "ms0:/FOLDERS/DATED/slot1.bin"), 0);
    sceRtcGetCurrentTick(&after);
    stampedBetween("ms0:/FOLDERS/DATED", before, after);
    rtFree(record);
    mirl::emu::RealTimeClock::setOrigin(origin);
}

TEST_F(CardFolders, FoldersAreMadeAndRemovedInsideTheCard) {
    EXPECT_EQ(sceIoMkdir("ms0:/FOLDERS/SAVES", 0777), 0);
    EXPECT_TRUE(fs::is_directory(folder_ / "SAVES"));
    // The current folder, which the run-time library's relative paths below start from.
    EXPECT_EQ(sceIoChdir("ms0:/FOLDERS"), 0);
    EXPECT_EQ(rtMkdir("SAVES/SLOT1"), 0) << "relative to the current folder";
    EXPECT_TRUE(fs::is_directory(folder_ / "SAVES" / "SLOT1"));
    // Making a folder that is there already is refused with EEXIST, not treated as done.
    EXPECT_EQ(sceIoMkdir("ms0:/FOLDERS/SAVES", 0777), SCE_ERROR_ERRNO_EEXIST) << "there already";
    // Parents are not made along the way: a missing parent gives ENOENT.
    EXPECT_EQ(sceIoMkdir("ms0:/FOLDERS/none/deeper", 0777), SCE_ERROR_ERRNO_ENOENT) << "no parent";
    // Removal is refused while SLOT1 is still inside.
    EXPECT_EQ(sceIoRmdir("ms0:/FOLDERS/SAVES"), SCE_ERROR_ERRNO_ENOTEMPTY) << "not empty";
    EXPECT_EQ(rtRmdir("SAVES/SLOT1"), 0);
    EXPECT_EQ(sceIoRmdir("ms0:/FOLDERS/SAVES"), 0);
    EXPECT_FALSE(fs::exists(folder_ / "SAVES"));
    EXPECT_EQ(sceIoRmdir("ms0:/FOLDERS/SAVES"), SCE_ERROR_ERRNO_ENOENT) << "gone";
    // A missing folder, or one there already, is an answer, not a failure of the card.
    EXPECT_FALSE(recordOf("ms0:/FOLDERS/SAVES").failed());
    // Puts the current folder back at the card's root.
    sceIoChdir("ms0:/");
}

TEST_F(CardFolders, LinksPathsOutsideTheCardAndFilesAreRefused) {
    // escape points at the whole outside folder, and inner-link at the folder inside it.
    fs::create_directory_symlink(outside_, folder_ / "escape");
    fs::create_symlink(outside_ / "inner", folder_ / "inner-link");
    std::ofstream(folder_ / "file.txt") << "file";
    struct Case {
        const char *name;
        // Captureless lambdas become plain function pointers, so each call runs inside the loop
        // under its own trace.
        int (*call)();
        const char *path;  // whose record tells the refusal
        const char *reason;
    };
    // The case with no path is checked only for its failure and for the unchanged state.
    const Case cases[] = {
        {"make through a linked folder", [] { return sceIoMkdir("ms0:/FOLDERS/escape/new", 0777); },
         "ms0:/FOLDERS/escape/new", "not a directory"},
        {"make outside the card", [] { return sceIoMkdir("ms0:/../outside-folders/new", 0777); },
         "ms0:/../outside-folders/new", "outside the card"},
        {"make on another device", [] { return sceIoMkdir("host0:/new", 0777); }, "host0:/new", "not a path on ms0:"},
        {"make where a link is", [] { return sceIoMkdir("ms0:/FOLDERS/inner-link", 0777); }, nullptr, nullptr},
        {"remove a link to a folder", [] { return sceIoRmdir("ms0:/FOLDERS/inner-link"); }, "ms0:/FOLDERS/inner-link",
         "a symbolic link"},
        {"remove through a linked folder", [] { return sceIoRmdir("ms0:/FOLDERS/escape/inner"); },
         "ms0:/FOLDERS/escape/inner", "not a directory"},
        {"remove outside the card", [] { return sceIoRmdir("ms0:/../outside-folders/inner"); },
         "ms0:/../outside-folders/inner", "outside the card"},
        {"remove a file", [] { return sceIoRmdir("ms0:/FOLDERS/file.txt"); }, "ms0:/FOLDERS/file.txt",
         "not a folder"},
        {"remove the card's root", [] { return sceIoRmdir("ms0:/"); }, "ms0:/", "the card's root"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.call(), 0);
        if (c.path) {
            StorageFileRecord record = recordOf(c.path);
            // A record carries either refused makes or refused removals, so the reason is taken
            // from whichever has a count.
            EXPECT_EQ(record.refusedFolderMakes.count ? record.refusedFolderMakes.reason
                                                      : record.refusedFolderRemovals.reason,
                      c.reason);
        }
        // Everything is as it was.
        EXPECT_TRUE(fs::is_directory(outside_ / "inner"));
        // No make, whether through the link or outside the card, left a folder named new outside.
        EXPECT_FALSE(fs::exists(outside_ / "new"));
        // Removing the link neither deletes it nor follows it.
        EXPECT_TRUE(fs::is_symlink(folder_ / "inner-link"));
        // hostText reads the file's text straight from the host, so removing it as a folder
        // changed nothing.
        EXPECT_EQ(mirl::test::hostText((folder_ / "file.txt").string()), "file");
    }
    // The summary names only the one refused removal, so the make where the link stands left no
    // creation refusal on this path.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/FOLDERS/inner-link")),
              "1 folder removal refused (a symbolic link)");
}

TEST_F(CardFolders, AWriteProtectedCardMakesAndRemovesNoFolder) {
    // Made on the host before the card is locked, so there is something for the removal to be
    // refused on.
    fs::create_directories(folder_ / "OLD");
    StorageFaults locked;
    locked.writeProtected = true;
    // From here on the card refuses every change.
    console().storage().setFaults(locked);
    EXPECT_EQ(sceIoMkdir("ms0:/FOLDERS/NEW", 0777), mirl::emu::ioError(EROFS));
    EXPECT_EQ(sceIoRmdir("ms0:/FOLDERS/OLD"), mirl::emu::ioError(EROFS));
    // The run-time library gives -1 rather than the console's code.
    EXPECT_EQ(rtMkdir("ms0:/FOLDERS/NEW"), -1);
    EXPECT_FALSE(fs::exists(folder_ / "NEW"));
    EXPECT_TRUE(fs::is_directory(folder_ / "OLD"));
    // Two refusals against NEW: one from sceIoMkdir and one from rtMkdir.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/FOLDERS/NEW")),
              "2 folder creations refused (the card is write-protected)");
    EXPECT_EQ(mirl::emu::describeFailures(recordOf("ms0:/FOLDERS/OLD")),
              "1 folder removal refused (the card is write-protected)");
    // Reading is still allowed.
    EXPECT_EQ(listing("ms0:/FOLDERS"), (std::vector<std::string>{"./F", "../F", "OLD/F"}));
}

}  // namespace
