// The memory card: paths stay inside the card folder, faults can be injected.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "card.h"
#include "console.h"
#include "storage/storage.h"

namespace {

using mirl::emu::console;
using mirl::emu::Storage;
using mirl::emu::StorageFaults;
namespace fs = std::filesystem;

// Host folder that backs ms0:, taken from the console's storage, so tests can check what the
// services wrote by looking at the disk directly.
std::string cardRoot() { return console().storage().root(); }

// Writes through the console's I/O services, not the host, and returns an empty string on success
// or a short reason, so an ASSERT_EQ against "" prints why the write failed.
std::string writeConsoleFile(const char *path, const std::string &text) {
    SceUID fd = sceIoOpen(path, SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC, 0777);
    if (fd < 0) return "open failed";
    int n = sceIoWrite(fd, text.data(), static_cast<unsigned>(text.size()));
    sceIoClose(fd);
    // A write that stores fewer bytes than asked is reported as a failure rather than passing
    // silently.
    return n == static_cast<int>(text.size()) ? "" : "short write";
}

class Card : public testing::Test {
protected:
    // Each test starts with no injected faults and ms0:/ as the current directory, because
    // RelativePathsFollowTheCurrentDirectory changes it and relative paths resolve against it.
    void SetUp() override {
        console().storage().setFaults({});
        sceIoChdir("ms0:/");
        // The outside folder is a sibling of the card folder and holds a four-byte secret.txt,
        // which the escape tests must neither reach nor change.
        outside_ = fs::path(cardRoot()).parent_path() / "outside";
        fs::create_directories(outside_);
        std::ofstream(outside_ / "secret.txt") << "keep";
    }
    // Clears faults again so later tests in the binary run against a working card.
    void TearDown() override { console().storage().setFaults({}); }
    fs::path outside_;
};

TEST_F(Card, FreshCardIsLaidOutAsFormatted) {
    for (const char *folder : {"MUSIC", "PICTURE", "PSP/GAME", "VIDEO"})
        EXPECT_TRUE(fs::is_directory(fs::path(cardRoot()) / folder)) << folder;
}

// "hello" is five bytes, so after seeking to offset 1 an eight-byte read returns only the four
// bytes left, "ello".
TEST_F(Card, WritesAndReadsThroughTheServices) {
    ASSERT_EQ(writeConsoleFile("ms0:/PICTURE/a.txt", "hello"), "");
    EXPECT_EQ(mirl::test::readHostFile(cardRoot() + "/PICTURE/a.txt").size(), 5u);
    SceUID fd = sceIoOpen("ms0:/PICTURE/a.txt", SCE_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoLseek(fd, 1, SCE_SEEK_SET), 1);
    // The buffer is zeroed and longer than the data read, so it stays null-terminated for
    // EXPECT_STREQ.
    char text[8] = {};
    EXPECT_EQ(sceIoRead(fd, text, sizeof text), 4);
    EXPECT_STREQ(text, "ello");
    EXPECT_LT(sceIoWrite(fd, "x", 1), 0) << "opened for reading only";
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_LT(sceIoClose(fd), 0) << "closed twice";
}

TEST_F(Card, RelativePathsFollowTheCurrentDirectory) {
    ASSERT_EQ(sceIoChdir("ms0:/PICTURE"), 0);
    ASSERT_EQ(writeConsoleFile("rel.txt", "r"), "");
    EXPECT_TRUE(fs::exists(fs::path(cardRoot()) / "PICTURE/rel.txt"));
    ASSERT_EQ(writeConsoleFile("../MUSIC/up.txt", "u"), "");
    EXPECT_TRUE(fs::exists(fs::path(cardRoot()) / "MUSIC/up.txt"));
    // A leading slash with no device means the root of the current device, ms0:, and a backslash
    // is accepted as a separator.
    ASSERT_EQ(writeConsoleFile("/VIDEO\\back.txt", "b"), "") << "root of the current device, either separator";
    EXPECT_TRUE(fs::exists(fs::path(cardRoot()) / "VIDEO/back.txt"));
}

TEST_F(Card, PathsThatWouldLeaveTheCardAreRefused) {
    // These links sit inside the card folder but point out of it, so a refusal has to follow
    // links, not just inspect the path text.
    fs::create_symlink(outside_, fs::path(cardRoot()) / "escape");
    fs::create_symlink(outside_ / "secret.txt", fs::path(cardRoot()) / "secret-link.txt");
    const char *refused[] = {
        "ms0:/../outside/secret.txt",
        "ms0:/PICTURE/../../outside/secret.txt",
        "../../outside/secret.txt",
        "ms0:/escape/secret.txt",   // a folder link leading out
        "ms0:/secret-link.txt",     // a file link leading out
        "host0:/etc/passwd",        // another device
        "flash0:/kd/x.prx",
        "disc0:/PSP_GAME/x",
    };
    // Each path must fail for create-and-write, for read and for stat, so no service offers a way
    // out.
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        EXPECT_LT(sceIoOpen(path, SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC, 0777), 0);
        EXPECT_LT(sceIoOpen(path, SCE_O_RDONLY, 0), 0);
        SceIoStat stat;
        EXPECT_LT(sceIoGetstat(path, &stat), 0);
    }
    // Four bytes is the "keep" written in SetUp, so no refused write reached the file.
    EXPECT_EQ(mirl::test::readHostFile((outside_ / "secret.txt").string()).size(), 4u) << "untouched";
    // "/etc/passwd" without a device is a path on the card, not on the host.
    EXPECT_LT(sceIoOpen("/etc/passwd", SCE_O_RDONLY, 0), 0);
    // A device-less absolute path is created at the card root.
    ASSERT_EQ(writeConsoleFile("/etc-like.txt", "x"), "");
    EXPECT_TRUE(fs::exists(fs::path(cardRoot()) / "etc-like.txt"));
}

TEST_F(Card, BadArgumentsGiveErrorCodes) {
    EXPECT_LT(sceIoOpen(nullptr, SCE_O_RDONLY, 0), 0);
    EXPECT_LT(sceIoOpen("ms0:/PICTURE/x", 0, 0), 0) << "neither read nor write";
    EXPECT_LT(sceIoOpen("ms0:/PICTURE", SCE_O_RDONLY, 0), 0) << "a folder";
    EXPECT_LT(sceIoOpen("ms0:/", SCE_O_RDONLY, 0), 0);
    EXPECT_LT(sceIoChdir(nullptr), 0);
    EXPECT_LT(sceIoGetstat("ms0:/PICTURE", nullptr), 0);
    SceUID fd = sceIoOpen("ms0:/PICTURE/args.bin", SCE_O_RDWR | SCE_O_CREAT, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_LT(sceIoRead(fd, nullptr, 4), 0);
    EXPECT_LT(sceIoWrite(fd, nullptr, 4), 0);
    char buffer[4];
    // As a signed 32-bit size, 0x80000000 is negative and 0xFFFFFFFF is -1, so both are rejected.
    EXPECT_LT(sceIoRead(fd, buffer, 0x80000000u), 0) << "negative size";
    EXPECT_LT(sceIoWrite(fd, buffer, 0xFFFFFFFFu), 0);
    // 7 is not one of the seek origins.
    EXPECT_LT(sceIoLseek(fd, 0, 7), 0);
    EXPECT_LT(sceIoRead(9999, buffer, 4), 0) << "unknown descriptor";
    sceIoClose(fd);
    // About 2005 characters, far longer than any accepted path.
    std::string longPath = "ms0:/" + std::string(2000, 'a');
    EXPECT_LT(sceIoOpen(longPath.c_str(), SCE_O_RDONLY, 0), 0);
}

TEST_F(Card, GetstatAndFolders) {
    ASSERT_EQ(writeConsoleFile("ms0:/PICTURE/size.bin", std::string(1234, 'z')), "");
    SceIoStat stat;
    ASSERT_EQ(sceIoGetstat("ms0:/PICTURE/size.bin", &stat), 0);
    // The file was written as 1234 'z' bytes, so stat reports exactly that size.
    EXPECT_EQ(stat.size, 1234);
    EXPECT_TRUE(stat.mode & SCE_STM_FREG);
    ASSERT_EQ(sceIoGetstat("ms0:/PICTURE", &stat), 0);
    EXPECT_TRUE(stat.mode & SCE_STM_FDIR);
    SceUID dir = sceIoDopen("ms0:/PSP/GAME");
    ASSERT_GE(dir, 0);
    EXPECT_EQ(sceIoDclose(dir), 0);
    EXPECT_LT(sceIoDopen("ms0:/NOPE"), 0);
}

// Each setFaults call replaces the whole fault set, so every block below tests one fault alone.
TEST_F(Card, InjectedFaults) {
    StorageFaults absent;
    absent.cardAbsent = true;
    console().storage().setFaults(absent);
    EXPECT_LT(sceIoOpen("ms0:/PICTURE/f.txt", SCE_O_WRONLY | SCE_O_CREAT, 0777), 0);

    StorageFaults locked;
    locked.writeProtected = true;
    console().storage().setFaults(locked);
    EXPECT_LT(sceIoOpen("ms0:/PICTURE/f.txt", SCE_O_WRONLY | SCE_O_CREAT, 0777), 0);
    // A write-protected card refuses the create before anything is made on disk, so no empty file
    // is left behind.
    EXPECT_FALSE(fs::exists(fs::path(cardRoot()) / "PICTURE/f.txt"));

    StorageFaults full;
    // With a capacity of 10, the first six-byte write fits, the second gets only the 4 bytes left,
    // and the third finds no room and fails, so the file ends at exactly 10 bytes.
    full.capacity = 10;
    console().storage().setFaults(full);
    SceUID fd = sceIoOpen("ms0:/PICTURE/f.txt", SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC, 0777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoWrite(fd, "123456", 6), 6);
    EXPECT_EQ(sceIoWrite(fd, "123456", 6), 4) << "a short write when the card fills";
    EXPECT_LT(sceIoWrite(fd, "1", 1), 0);
    sceIoClose(fd);
    EXPECT_EQ(fs::file_size(fs::path(cardRoot()) / "PICTURE/f.txt"), 10u);

    StorageFaults broken;
    broken.readError = true;
    console().storage().setFaults(broken);
    // With a read error injected, the open still succeeds and only the read fails.
    fd = sceIoOpen("ms0:/PICTURE/f.txt", SCE_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char buffer[4];
    EXPECT_LT(sceIoRead(fd, buffer, 4), 0);
    sceIoClose(fd);
}

TEST_F(Card, StreamsOverTheServices) {
    FILE *out = rtFopen("ms0:/PICTURE/stream.txt", "wb");
    ASSERT_NE(out, nullptr);
    // "0," through "999," comes to 20 + 270 + 3600 = 3890 bytes, so the stream flushes through the
    // services more than once.
    for (int i = 0; i < 1000; ++i) std::fprintf(out, "%d,", i);  // several buffers' worth
    EXPECT_EQ(rtFclose(out), 0);
    FILE *in = rtFopen("ms0:/PICTURE/stream.txt", "rb");
    ASSERT_NE(in, nullptr);
    int value = -1, last = -1;
    while (std::fscanf(in, "%d,", &value) == 1) last = value;
    EXPECT_EQ(last, 999);
    EXPECT_EQ(std::fseek(in, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(in), '0');
    rtFclose(in);

    // Append mode adds to the end of the existing file instead of truncating it.
    FILE *append = rtFopen("ms0:/PICTURE/stream.txt", "a");
    ASSERT_NE(append, nullptr);
    std::fputs("END", append);
    rtFclose(append);
    auto bytes = mirl::test::readHostFile(cardRoot() + "/PICTURE/stream.txt");
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "END");

    // rtFopen does not create missing folders; it returns null.
    EXPECT_EQ(rtFopen("ms0:/NOFOLDER/x.txt", "wb"), nullptr);
    EXPECT_EQ(rtFopen("ms0:/PICTURE/stream.txt", "q"), nullptr) << "not a stdio mode";
    EXPECT_EQ(rtFopen(nullptr, "rb"), nullptr);
}

TEST_F(Card, StreamWritesStopWhenTheCardIsFull) {
    StorageFaults full;
    full.capacity = 100;
    console().storage().setFaults(full);
    FILE *out = rtFopen("ms0:/PICTURE/full.txt", "wb");
    ASSERT_NE(out, nullptr);
    // The text is larger than a stream buffer, so fwrite itself reaches the card and hits the
    // limit, not just the final flush at close.
    std::string text(200000, 'x');  // more than a stream buffers
    EXPECT_LT(std::fwrite(text.data(), 1, text.size(), out), text.size());
    rtFclose(out);
    // Only the bytes that fitted are on disk: exactly the capacity.
    EXPECT_EQ(fs::file_size(fs::path(cardRoot()) / "PICTURE/full.txt"), 100u);
}

}  // namespace
