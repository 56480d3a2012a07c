// The LCD's pictures as PNG files on the host, written and read through
// host_files.h: whole or not at all, never blocking on what is not a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirl::app {

// Bytes red, green, blue, alpha per pixel, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Writes the picture as an RGB PNG (alpha dropped: the LCD has none), or
// RGBA with `keepAlpha` (textures); false with a message.
bool writePng(const std::string &path, const Picture &picture, std::string &error, bool keepAlpha = false);
// Reads a picture of the LCD's size (a regular file of at most 16 MiB) as
// RGBA; any other size is refused from the header, before its pixels take
// any memory. False with a message.
bool readLcdPng(const std::string &path, Picture &picture, std::string &error);

}  // namespace mirl::app
