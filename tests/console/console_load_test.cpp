// The console as the module is loaded: before the first initialisation
// nothing is drawn, and the state starts at its load values. Every other test
// initialises the console, so these run in a freshly started test process
// (gtest's re-executing death-test style).
#include <gtest/gtest.h>
#include <mirl/console.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console_support.h"

namespace {

using namespace console_test;

int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

// Runs in the fresh process; exits with the number of failed checks.
[[noreturn]] void checkBeforeInitialisation() {
    poisonVideoMemory();
    std::vector<uint8_t> before = snapshotVideoMemory();

    check(conGetX() == 0 && conGetY() == 0, "the cursor starts at (0, 0)");
    check(conWrite("Hello\n", 6) == 0, "writing before initialisation returns 0");
    check(conWriteString("Hello") == 0, "writing a string before initialisation returns 0");
    conPutGlyph(0, 0, 0xFFFFFFFF, 'A');
    conClearLine(0);
    conClearScreen();
    check(snapshotVideoMemory() == before, "nothing is drawn before initialisation");
    check(conGetX() == 0 && conGetY() == 0, "the cursor did not move");

    // The setters work in either state.
    conSetXY(5, 6);
    check(conGetX() == 5 && conGetY() == 6, "conSetXY works before initialisation");
    check(conWrite("x", 1) == 0 && conGetX() == 5, "a write still does nothing");

    // The fill does not wait for initialisation: a 32-bit buffer at the
    // cached view of the start of video memory.
    conFillBuffer(0x12345678);
    BufferView cached{VRAM_CACHED, 3};
    check(cached.get(0, 0) == 0x12345678, "the fill starts at 0x04000000 in 32-bit pixels");
    check(cached.countOther(0, 0, 512, 272, 0x12345678) == 0, "the fill covers 0x22000 pixels");
    check(*reinterpret_cast<const uint32_t *>(VRAM_CACHED + 0x88000) == POISON, "and no more");

    // Load values of the colours and flags, seen through the first drawing.
    conInitEx(nullptr, 3, 0);
    BufferView buffer{VRAM_UNCACHED, 3};
    check(buffer.countOther(0, 0, 512, 272, 0x00000000) == 0, "the background colour is 0x00000000");
    buffer.paint(0, 0, 512, 16, POISON);
    check(conWrite("A\n", 2) == 2, "writing after initialisation returns the length");
    bool glyphOk = true;
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 7; ++j)
            glyphOk &= buffer.get(j, r) == (glyphBit('A', r, j) ? 0xFFFFFFFFu : 0x00000000u);
    check(glyphOk, "text is opaque white and the background is painted");
    check(buffer.countOther(0, 8, 477, 8, 0) == 0, "a new row is cleared");
    std::fflush(stderr);
    std::_Exit(failures);
}

TEST(ConsoleAtLoad, NothingIsDrawnBeforeInitialisationAndTheStateStartsAtItsLoadValues) {
#ifdef MIRL_CROSSCOMPILING
    // In the static cross build the C library's own state lies in the shared
    // image, and the re-executing style's raw clone shares it with the child
    // until the exec; a plain fork gives the child its own copy (ctest runs
    // this test alone in its process, before anything initialises the console).
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    EXPECT_EXIT(checkBeforeInitialisation(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
