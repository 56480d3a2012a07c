// imageLoadPng over the emulated card: any bytes in, an image or null out,
// no crash, and the run-time heap back where it was after every input.
//
// Seeds: MIRL_FUZZ_SEEDS=<folder> imagefiles_tests --gtest_filter=FuzzSeeds.*
// writes the loader tests' fixture files to <folder>/png_load_fuzz and
// <folder>/jpeg_load_fuzz (MIRL_FUZZ_SEEDS=fuzz/corpus fills the corpora).
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console.h"
#include "storage/storage.h"

namespace {

constexpr const char *CONSOLE_PATH = "ms0:/fuzz.png";
std::string hostPath;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "png_load_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!mirl::emu::Console::instance().boot(error)) fail(error.c_str());
    std::string card =
        (std::filesystem::temp_directory_path() / ("mirl-fuzz-png-" + std::to_string(getpid()))).string();
    if (!mirl::emu::Storage::instance().setRoot(card, error)) fail(error.c_str());
    hostPath = card + "/fuzz.png";
    rtFree(rtMalloc(16));  // take the heap block now, so every run starts alike
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = std::fopen(hostPath.c_str(), "wb");
    if (!file) fail("cannot write the card file");
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    RtHeapStats before;
    rtHeapGetStats(&before);
    Image *image = imageLoadPng(CONSOLE_PATH);
    if (image) {
        if (image->width < 1 || image->height < 1 || image->width > IMAGE_PNG_MAX_SIDE ||
            image->height > IMAGE_PNG_MAX_SIDE || image->textureWidth != imageNextPow2(image->width) ||
            image->textureHeight != imageNextPow2(image->height))
            fail("impossible image record");
        // Every picture pixel must be addressable.
        volatile Color sink = 0;
        for (int y = 0; y < image->height; ++y) sink = sink ^ image->pixels[y * image->textureWidth + image->width - 1];
        imageFree(image);
    }
    RtHeapStats after;
    rtHeapGetStats(&after);
    if (after.bytesInUse != before.bytesInUse || after.liveBlocks != before.liveBlocks) fail("heap not restored");
    return 0;
}
