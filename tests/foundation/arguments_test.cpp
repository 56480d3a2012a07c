// The argument vector and the current directory of the run-time start-up.
#include <gtest/gtest.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstdio>

#include <string>
#include <vector>

#include "console.h"
#include "storage/storage.h"

namespace {

std::vector<std::string> split(const std::vector<uint8_t> &block, int &count) {
    // RT_MAX_ARGUMENTS + 1 slots: the most strings the splitter keeps, plus the null it writes
    // after the last one.
    char *slots[RT_MAX_ARGUMENTS + 1];
    // Every slot starts as a non-null pointer, so the null checked after the loop can only have
    // been written by rtSplitArguments.
    for (auto &slot : slots) slot = reinterpret_cast<char *>(1);
    count = rtSplitArguments(static_cast<unsigned int>(block.size()), block.data(), slots);
    std::vector<std::string> strings;
    for (int i = 0; i < count; ++i) strings.emplace_back(slots[i]);
    EXPECT_EQ(slots[count], nullptr) << "the slot after the last string is null";
    return strings;
}

// The path and 25 arguments make 26 strings; 19 are kept, the path and then arg0 to arg17, so the
// last string is arg17.
TEST(Arguments, SplitsTheBlockIntoAtMostNineteenStrings) {
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back("arg" + std::to_string(i));
    int count = 0;
    auto strings = split(mirl::emu::Console::argumentBlock("ms0:/PSP/GAME/x/EBOOT.PBP", many), count);
    EXPECT_EQ(count, 19);
    EXPECT_EQ(strings.front(), "ms0:/PSP/GAME/x/EBOOT.PBP");
    EXPECT_EQ(strings.back(), "arg17");
}

TEST(Arguments, EmptyBlockGivesNoStrings) {
    // count starts at -1 so a split that left it unset would not pass as 0.
    int count = -1;
    split({}, count);
    EXPECT_EQ(count, 0);
}

TEST(Arguments, EmptyStringsAndAMissingLastNulStayInsideTheBlock) {
    int count = 0;
    std::vector<uint8_t> block = {'a', 0, 0, 'b', 'c'};  // "a", "", then "bc" without its NUL
    char *slots[RT_MAX_ARGUMENTS + 1];
    count = rtSplitArguments(static_cast<unsigned int>(block.size()), block.data(), slots);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(slots[0], "a");
    EXPECT_STREQ(slots[1], "");
    // The unterminated "bc" is checked by its address, block + 3, not by its text: the block holds
    // no NUL after it, so reading it as a string would run past the end.
    EXPECT_EQ(slots[2], reinterpret_cast<char *>(block.data()) + 3);
    EXPECT_EQ(slots[3], nullptr);
}

TEST(Arguments, CurrentDirectoryComesFromTheFirstArgument) {
    auto &storage = mirl::emu::console().storage();
    struct Case {
        const char *first;
        const char *directory;
    } cases[] = {
        {"ms0:/PSP/GAME/mirl/EBOOT.PBP", "ms0:/PSP/GAME/mirl"},
        {"ms0:/EBOOT.PBP", "ms0:/"},
        {"EBOOT.PBP", "ms0:/"},  // no '/': left alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // Each case starts from ms0:/, so the case without a '/' shows that the directory was left
        // as it was rather than set.
        sceIoChdir("ms0:/");
        char first[64];
        // rtInit takes char **, so the argument is copied into a writable buffer rather than
        // passed as a literal.
        std::snprintf(first, sizeof first, "%s", c.first);
        char *argv[] = {first, nullptr};
        rtInit(1, argv);
        EXPECT_EQ(storage.currentDirectory(), c.directory);
    }
    sceIoChdir("ms0:/MUSIC");
    rtInit(0, nullptr);
    EXPECT_EQ(storage.currentDirectory(), "ms0:/MUSIC") << "no first argument leaves it alone";
    // Puts the directory back so later tests do not start in MUSIC.
    sceIoChdir("ms0:/");
}

}  // namespace
