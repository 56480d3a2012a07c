// Compact copies of images: 16-bit texels, or palette indices with a
// palette given or fitted (palette_fitting.cpp). The picture is converted;
// the margin of the copy's block stays 0.
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <cstring>

#include "graphics/image_formats.h"
#include "graphics/palette_fitting.h"
#include "graphics/video_memory.h"
#include "runtime/refusal.h"

namespace {

using namespace mirl;

// The heap description is written into a stack buffer and appended to the refusal, after the
// format name, what was asked for and its byte count.
void refuseForHeap(int format, const char *what, size_t bytes) {
    char heapState[runtime::HEAP_DESCRIPTION_BYTES];
    rtDescribeHeap(heapState, sizeof heapState);
    rtRefuse("imageConvert(%s): refused: no room for %s of %zu bytes: %s", formats::name(format), what, bytes,
             heapState);
}

bool readable(const Image *source) {
    // The picture may be 0 x 0, but the block must have positive sides that hold it, and the
    // format must be one that known() accepts.
    if (!source || !source->pixels || source->width < 0 || source->height < 0 || source->textureWidth <= 0 ||
        source->textureHeight <= 0 || source->width > source->textureWidth ||
        source->height > source->textureHeight || !formats::known(source->format)) {
        rtRefuse("imageConvert: refused: the source is not an image (null, no texels, or sizes or a format that "
                 "cannot be)");
        return false;
    }
    if (formats::paletted(source->format) && !source->palette) {
        rtRefuse("imageConvert: refused: the source is a palette image without a palette");
        return false;
    }
    // Swizzled texels are refused because formats::texel reads the block as plain rows.
    if (video::placementOf(source->pixels).swizzled) {
        rtRefuse("imageConvert: refused: the source is swizzled in video memory, for the engine alone; "
                 "gfxImageToMainMemory brings it back in rows");
        return false;
    }
    return true;
}

// Only the source's width x height texels are written; the block margin keeps the zeroes
// imageConvert put there.
void convertTexels(const Image *source, Image *copy, palettes::Nearest *nearest) {
    auto *block = reinterpret_cast<uint8_t *>(copy->pixels);
    const size_t pitch = formats::rowBytes(copy);
    for (int y = 0; y < source->height; ++y) {
        uint8_t *row = block + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < source->width; ++x) {
            const Color c = formats::texel(source, x, y);
            switch (copy->format) {
            case IMAGE_FORMAT_8888: std::memcpy(row + 4 * static_cast<size_t>(x), &c, sizeof c); break;
            case IMAGE_FORMAT_PALETTE8: row[x] = (*nearest)(c); break;
            // 4-bit indices are ORed in, which relies on the zeroed block. An even x fills the low
            // nibble and an odd x the high one: x = 5 goes to row[2], shifted by 4.
            case IMAGE_FORMAT_PALETTE4: row[x / 2] |= static_cast<uint8_t>((*nearest)(c) << ((x & 1) * 4)); break;
            // The remaining formats are the direct 16-bit ones; each texel is rounded by encode16
            // and stored as two bytes.
            default: {
                const auto raw = static_cast<uint16_t>(formats::encode16(c, copy->format));
                std::memcpy(row + 2 * static_cast<size_t>(x), &raw, sizeof raw);
            }
            }
        }
    }
}

}  // namespace

extern "C" Image *imageConvert(const Image *source, int format, const Color *palette, int paletteSize) {
    // The target format is checked before the source is read, so a bad format is reported even for
    // a bad source.
    if (!formats::known(format)) {
        rtRefuse("imageConvert: refused: %d is not an image format (IMAGE_FORMAT_8888 to IMAGE_FORMAT_PALETTE8)",
                 format);
        return nullptr;
    }
    if (!readable(source)) return nullptr;
    const int entries = formats::paletteEntries(format);
    // A direct format has 0 entries, so any non-null palette passed with it is refused. For
    // PALETTE4, 1 to 16 colours are accepted.
    if (palette && (paletteSize < 1 || paletteSize > entries)) {
        rtRefuse("imageConvert(%s): refused: a palette of %d colours; this format holds 1 to %d",
                 formats::name(format), paletteSize, entries);
        return nullptr;
    }
    // 100 texels at 5-6-5 give a block width of 128, because the 16-byte floor is only 8 texels;
    // at PALETTE4 the floor is 32 texels.
    const int textureWidth = formats::blockWidth(source->width, format);
    const int textureHeight = imageNextPow2(source->height);
    const size_t bytes = formats::blockBytes(textureWidth, textureHeight, format);

    auto *copy = static_cast<Image *>(rtCalloc(1, sizeof(Image)));
    if (!copy) {
        refuseForHeap(format, "the image record", sizeof(Image));
        return nullptr;
    }
    *copy = Image{textureWidth, textureHeight, source->width, source->height, nullptr, format, nullptr};
    // A blockBytes of 0 (overflow) leaves pixels null, which the check below refuses.
    copy->pixels = bytes ? static_cast<Color *>(rtMemalign(16, bytes)) : nullptr;
    if (entries) copy->palette = static_cast<Color *>(rtMemalign(16, sizeof(Color) * static_cast<size_t>(entries)));
    if (!copy->pixels || (entries && !copy->palette)) {
        if (!copy->pixels)
            refuseForHeap(format, "the texel block", bytes);
        else
            refuseForHeap(format, "the palette", sizeof(Color) * static_cast<size_t>(entries));
        // The record and whatever was allocated go back through imageFree on every failure after
        // the record exists.
        imageFree(copy);
        return nullptr;
    }
    // Zeroing keeps the margin at 0 and gives the 4-bit OR a clean start.
    std::memset(copy->pixels, 0, bytes);
    int used = entries;
    if (entries) {
        // Entries past a short given palette stay 0; used limits the nearest-colour search to the
        // given ones.
        std::memset(copy->palette, 0, sizeof(Color) * static_cast<size_t>(entries));
        if (palette) {
            std::memcpy(copy->palette, palette, sizeof(Color) * static_cast<size_t>(paletteSize));
            used = paletteSize;
        } else {
            size_t needed = 0;
            used = palettes::fit(source, entries, copy->palette, &needed);
            // fit returns the number of colours it placed. 0 means its colour table could not be
            // allocated, and `needed` holds that table's size for the message.
            if (!used) {
                refuseForHeap(format, "the table of colours that fits the palette", needed);
                imageFree(copy);
                return nullptr;
            }
        }
    }
    // For direct formats, used is 0 and the palette null; convertTexels never calls nearest for
    // them.
    palettes::Nearest nearest(copy->palette, used);
    convertTexels(source, copy, &nearest);
    return copy;
}
