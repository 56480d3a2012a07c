// imageLoadPng over the emulated card.
#include "loader_fuzz.h"

namespace {
const mirl::fuzz::LoaderTarget TARGET = {"png_load_fuzz", "fuzz.png", imageLoadPng, IMAGE_PNG_MAX_SIDE};
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mirl::fuzz::initialise(TARGET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mirl::fuzz::runOne(TARGET, data, size);
    return 0;
}
