// The module holds at most the console's number of card files and folders
// open at once; past it an open is refused with the console's code, and the
// host keeps descriptors for its own files (the LCD's pictures).
#include <gtest/gtest.h>
#include <mirl/services.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "lcd_png.h"
#include "storage/file_records.h"
#include "storage/storage.h"
#include "temporary_folder.h"

namespace {

using mirl::emu::console;
using mirl::emu::Storage;
namespace fs = std::filesystem;

constexpr uint32_t TOO_MANY_OPEN_FILES = 0x80020320;
constexpr int WRITE_NEW = SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC;

// Lowers this process's limit of host descriptors to those open now plus
// `more`, for as long as it lives: a module without a limit of its own
// would take them all.
class HostDescriptorLimit {
public:
    explicit HostDescriptorLimit(rlim_t more) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlim_t open = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++open;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(saved_.rlim_cur, open + more);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~HostDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    HostDescriptorLimit(const HostDescriptorLimit &) = delete;
    HostDescriptorLimit &operator=(const HostDescriptorLimit &) = delete;

private:
    rlimit saved_{};
};

std::string filePath(int i) { return "ms0:/OPEN/file-" + std::to_string(i) + ".txt"; }

mirl::emu::StorageFileRecord recordOf(const std::string &path) {
    for (const auto &record : console().storage().fileRecords())
        if (record.path == path) return record;
    return {};
}

TEST(CardOpenFiles, TheModuleHoldsAtMostTheConsolesNumberOfFilesAndFoldersOpen) {
    fs::create_directories(fs::path(console().storage().root()) / "OPEN");
    mirl::test::TemporaryFolder host("mirl-open-files-");
    ASSERT_FALSE(host.path().empty());
    // Room on the host for the module's 64 and the host's own files, not
    // for a module without a limit.
    HostDescriptorLimit limit(mirl::emu::MAX_OPEN_DESCRIPTORS + 16);

    // Files and folders count together: every fourth open is a folder.
    std::vector<SceUID> files, folders;
    int refusal = 0, attempts = 0;
    for (; attempts < 4096 && refusal == 0; ++attempts) {
        bool folder = attempts % 4 == 3;
        SceUID fd = folder ? sceIoDopen("ms0:/OPEN") : sceIoOpen(filePath(attempts).c_str(), WRITE_NEW, 0666);
        if (fd < 0) refusal = fd;
        else (folder ? folders : files).push_back(fd);
    }
    EXPECT_EQ(files.size() + folders.size(), static_cast<size_t>(mirl::emu::MAX_OPEN_DESCRIPTORS));
    EXPECT_EQ(static_cast<uint32_t>(refusal), TOO_MANY_OPEN_FILES);
    const std::string refused = filePath(attempts - 1);  // the 65th open, a file
    EXPECT_FALSE(fs::exists(fs::path(console().storage().root()) / "OPEN" / fs::path(refused).filename()))
        << "a refused open creates nothing";
    EXPECT_EQ(static_cast<uint32_t>(sceIoDopen("ms0:/OPEN")), TOO_MANY_OPEN_FILES) << "nor does a folder open";

    // The refusal is on the card's record, for the end-of-run report.
    EXPECT_EQ(mirl::emu::describeFailures(recordOf(refused)),
              "1 open refused (too many open files: the module may hold 64 card files and folders open at once); "
              "nothing was written");
    EXPECT_EQ(recordOf("ms0:/OPEN").refusedOpens.count, 1u);

    // The host still has descriptors of its own, and writes its pictures.
    std::vector<int> hostFiles;
    for (int i = 0; i < 8; ++i) hostFiles.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(std::count(hostFiles.begin(), hostFiles.end(), -1), 0);
    mirl::app::Picture picture{480, 272, std::vector<uint8_t>(480 * 272 * 4, 0x80)};
    std::string error;
    EXPECT_TRUE(mirl::app::writePng((host / "lcd.png").string(), picture, error)) << error;
    EXPECT_TRUE(fs::exists(host / "lcd.png"));
    for (int fd : hostFiles)
        if (fd >= 0) ::close(fd);

    // Closing one, file or folder, lets the next open of either succeed.
    ASSERT_FALSE(files.empty());
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(sceIoDclose(folders.back()), 0);
    folders.pop_back();
    SceUID again = sceIoOpen(refused.c_str(), WRITE_NEW, 0666);
    EXPECT_GE(again, 0);
    if (again >= 0) files.push_back(again);
    EXPECT_EQ(static_cast<uint32_t>(sceIoDopen("ms0:/OPEN")), TOO_MANY_OPEN_FILES);
    EXPECT_EQ(sceIoClose(files.front()), 0);
    files.erase(files.begin());
    again = sceIoDopen("ms0:/OPEN");
    EXPECT_GE(again, 0);
    if (again >= 0) folders.push_back(again);

    for (SceUID fd : files) EXPECT_EQ(sceIoClose(fd), 0);
    for (SceUID fd : folders) EXPECT_EQ(sceIoDclose(fd), 0);
    SceUID last = sceIoDopen("ms0:/OPEN");
    EXPECT_GE(last, 0) << "all given back";
    sceIoDclose(last);
}

}  // namespace
