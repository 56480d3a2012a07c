// Fonts from any bytes: fontLoadMemory, then (when a font comes out) a size,
// a measure and drawing, in software and by the engine, of text that mixes
// good and bad UTF-8 with bytes of the input. No crash, and the run-time
// heap back where it was once the font is freed.
//
// The input's first byte picks the size (1 to 256); the rest is the font.
#include <mirl/fonts.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "fuzz_card.h"
#include "storage/storage.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "font_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

// The module's main, which the fuzz target never starts: with it the
// project's frame loop stays out of the image (fuzz/CMakeLists.txt).
extern "C" int mirlModuleMain(int, char *[]) { return 0; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!mirl::emu::console().boot(error)) fail(error.c_str());
    if (!mirl::emu::console().storage().setRoot(mirl::fuzz::temporaryFuzzCard("font_fuzz"), error)) fail(error.c_str());
    rtFree(rtMalloc(16));  // take the heap block now, so every run starts alike
    gfxStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    RtHeapStats before;
    rtHeapGetStats(&before);
    Font *font = fontLoadMemory(data + 1, size - 1);
    if (font) {
        fontSetSize(font, 1 + data[0]);
        // Text: every glyph class the layout meets, then up to 32 bytes of the input as they are.
        std::string text = "Wrap me AV\n\xFF\xC0\xAF\xED\xA0\x80\xE2\x82 \xF0\x9F\x98\x80 ";
        text.append(reinterpret_cast<const char *>(data), size < 32 ? size : 32);
        int width = 0, height = 0;
        fontMeasure(font, text.c_str(), &width, &height);
        if (width < 0 || height < 0) fail("a negative measure");
        fontSetLayout(font, data[0] % 3, data[0] & 1 ? 50 : 0, (data[0] >> 1) & 1);
        if (Image *image = imageCreate(64, 32)) {
            fontDrawText(font, -3, -5, text.c_str(), 0xFFFFFFFF, image);
            imageFree(image);
        }
        fontDrawTextScreen(font, 470, 260, text.c_str(), 0x80FFFFFF);
        gfxDrawText(font, -20, 100, text.c_str(), 0xFF00FF00);
        fontFree(font);
    }
    RtHeapStats after;
    rtHeapGetStats(&after);
    if (after.bytesInUse != before.bytesInUse || after.liveBlocks != before.liveBlocks) fail("heap not restored");
    return 0;
}
