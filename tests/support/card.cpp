/*
 * Points the emulator's memory card at a fresh host folder for the test run, removes it again, and
 * gives tests plain host-side reads of files and of the card's file records. The card root is an
 * ms0 subfolder of a temporary folder, so removal deletes that parent and everything in it.
 */
#include "card.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "console.h"
#include "storage/storage.h"
#include "temporary_folder.h"

namespace mirl::test {

TemporaryCard::TemporaryCard() {
    std::filesystem::path made = makeTemporaryFolder("mirl-card-");
    // Falls back to the relative path ms0-test when no temporary folder can be made.
    root_ = made.empty() ? std::string("ms0-test") : (made / "ms0").string();
    std::string error;
    emu::console().storage().setRoot(root_, error);
}

TemporaryCard::~TemporaryCard() { remove(); }

void TemporaryCard::remove() {
    // Clearing root_ afterwards makes a second call do nothing, such as the destructor running
    // after an explicit remove.
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(root_).parent_path(), ignored);
    root_.clear();
}

std::vector<unsigned char> readHostFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool hostFileExists(const std::string &path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string hostText(const std::string &path) {
    auto bytes = readHostFile(path);
    return std::string(bytes.begin(), bytes.end());
}

mirl::emu::StorageFileRecord cardRecordOf(const std::string &path) {
    for (const auto &record : mirl::emu::console().storage().fileRecords())
        if (record.path == path) return record;
    return {};
}

}  // namespace mirl::test
