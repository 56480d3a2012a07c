// A fixture for tests of the card's file services: an empty folder of the
// card (ms0:/NAME) and an empty folder of the test's own beside the card,
// holding secret.txt for links that try to reach out of it (other tests
// link to theirs). No faults, ms0:/ the current folder; both folders are
// removed after each test.
#pragma once

#include <gtest/gtest.h>
#include <mirl/services.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console.h"
#include "storage/storage.h"

namespace mirl::test {

class CardFolderTest : public testing::Test {
protected:
    CardFolderTest(std::string cardFolder, std::string outsideFolder)
        : cardFolder_(std::move(cardFolder)), outsideFolder_(std::move(outsideFolder)) {}

    void SetUp() override {
        emu::console().storage().setFaults({});
        sceIoChdir("ms0:/");
        const std::filesystem::path root = emu::console().storage().root();
        folder_ = root / cardFolder_;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        outside_ = root.parent_path() / outsideFolder_;
        std::filesystem::remove_all(outside_);
        std::filesystem::create_directories(outside_);
        std::ofstream(outside_ / "secret.txt") << "keep";
    }
    void TearDown() override {
        emu::console().storage().setFaults({});
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(outside_);
    }

    std::filesystem::path folder_;
    std::filesystem::path outside_;

private:
    std::string cardFolder_, outsideFolder_;
};

}  // namespace mirl::test
