// imageLoadPng over the emulated card.
#include "loader_fuzz.h"

namespace {
const mirl::fuzz::LoaderTarget TARGET = {"png_load_fuzz", "fuzz.png", imageLoadPng, IMAGE_PNG_MAX_SIDE};
}

// The module's main, which the fuzz target never starts: with it the
// project's frame loop stays out of the image (fuzz/CMakeLists.txt).
extern "C" int mirlModuleMain(int, char *[]) { return 0; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mirl::fuzz::initialise(TARGET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mirl::fuzz::runOne(TARGET, data, size);
    return 0;
}
