// Test main: boots the emulated console once (memory, loader linking)
// without starting the module, and gives it a fresh memory card.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "card.h"
#include "console.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!mirl::emu::console().boot(error)) {
        std::fprintf(stderr, "cannot boot the emulated console: %s\n", error.c_str());
        return 1;
    }
    mirl::test::TemporaryCard card;
    int result = RUN_ALL_TESTS();
    card.remove();
    std::fflush(nullptr);
    // Console threads may be parked for good: leave without destructors under them.
    std::_Exit(result);
}
