// Shared by the loader fuzz targets: any bytes in as a card file, an image or
// null out, no crash, and the run-time heap back where it was after every
// input.
//
// Seeds: MIRL_FUZZ_SEEDS=<folder> imagefiles_tests --gtest_filter=FuzzSeeds.*
// writes the loader tests' fixture files to <folder>/png_load_fuzz and
// <folder>/jpeg_load_fuzz.
#pragma once

#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/runtime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "fuzz_card.h"
#include "storage/storage.h"

namespace mirl::fuzz {

struct LoaderTarget {
    const char *name;        // for messages and the card folder
    const char *fileName;    // on the card, "ms0:/<fileName>"
    Image *(*load)(const char *path);
    int maxSide;             // the largest side a loaded picture may have, 0 for none
};

[[noreturn]] inline void fail(const LoaderTarget &target, const char *what) {
    std::fprintf(stderr, "%s: %s\n", target.name, what);
    std::abort();
}

inline std::string &cardFile() {
    static std::string path;
    return path;
}

inline void initialise(const LoaderTarget &target) {
    std::string error;
    if (!mirl::emu::console().boot(error)) fail(target, error.c_str());
    std::string card = temporaryFuzzCard(target.name);
    if (!mirl::emu::console().storage().setRoot(card, error)) fail(target, error.c_str());
    cardFile() = card + "/" + target.fileName;
    rtFree(rtMalloc(16));  // take the heap block now, so every run starts alike
}

inline void runOne(const LoaderTarget &target, const uint8_t *data, size_t size) {
    FILE *file = std::fopen(cardFile().c_str(), "wb");
    if (!file) fail(target, "cannot write the card file");
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    RtHeapStats before;
    rtHeapGetStats(&before);
    Image *image = target.load((std::string("ms0:/") + target.fileName).c_str());
    if (image) {
        bool tooBig = target.maxSide > 0 && (image->width > target.maxSide || image->height > target.maxSide);
        if (image->width < 1 || image->height < 1 || tooBig || image->textureWidth != imageNextPow2(image->width) ||
            image->textureHeight != imageNextPow2(image->height))
            fail(target, "impossible image record");
        // Every picture pixel must be addressable.
        volatile Color sink = 0;
        for (int y = 0; y < image->height; ++y) sink = sink ^ image->pixels[y * image->textureWidth + image->width - 1];
        imageFree(image);
    }
    RtHeapStats after;
    rtHeapGetStats(&after);
    if (after.bytesInUse != before.bytesInUse || after.liveBlocks != before.liveBlocks) fail(target, "heap not restored");
}

}  // namespace mirl::fuzz
