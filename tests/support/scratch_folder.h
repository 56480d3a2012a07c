// A fresh folder per test in the temporary directory, named after the test
// and removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"

namespace mirl::test {

// A file's bytes; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ScratchFolder : public testing::Test {
protected:
    void SetUp() override {
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs in other checkouts, at the same time, apart.
        base_ = std::filesystem::temp_directory_path() / ("mirl-" + std::string(test->test_suite_name()) + "-" +
                                                          test->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_);
    }
    void TearDown() override { std::filesystem::remove_all(base_); }
    std::string path(const std::string &name) const { return (base_ / name).string(); }
    // `demo run --ms0 FOLDER/ms0 ARGUMENTS...`, run from the folder (the demo
    // animates from frame to frame).
    CommandResult runDemo(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"run", "--ms0", path("ms0")});
        return runMirl(arguments, "cd '" + base_.string() + "' && ", MIRL_DEMO_COMMAND);
    }

    std::filesystem::path base_;
};

}  // namespace mirl::test
