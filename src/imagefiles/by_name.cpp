// Saving and loading by file name: JPEG for names that ask for it, PNG for
// all others.
#include <mirl/imagefiles.h>

#include <cstring>

namespace {

// Only the letters A to Z are folded, whatever the locale.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsFolded(const char *text, const char *lowerCase) {
    for (; *text && *lowerCase; ++text, ++lowerCase)
        if (foldAscii(*text) != *lowerCase) return false;
    return *text == *lowerCase;
}

}  // namespace

extern "C" int imageIsJpegName(const char *name) {
    const char *extension = std::strrchr(name, '.');
    if (!extension) return 0;
    return equalsFolded(extension, ".jpg") || equalsFolded(extension, ".jpeg") ? 1 : 0;
}

extern "C" void imageSave(const char *path, const Color *pixels, int width, int height, int stride, int hasAlpha) {
    if (imageIsJpegName(path)) imageSaveJpeg(path, pixels, width, height, stride);
    else imageSavePng(path, pixels, width, height, stride, hasAlpha);
}

extern "C" Image *imageLoad(const char *path) { return imageIsJpegName(path) ? imageLoadJpeg(path) : imageLoadPng(path); }
