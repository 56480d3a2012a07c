// The LCD's pictures as PNG files on the host.
//
// A picture is written whole or not at all: a regular file is written under
// a temporary name in its own folder and renamed over the target only once
// every byte and the close succeeded, so an earlier good picture survives a
// full disk. Targets that are not regular files (a device such as
// /dev/stdout) are written in place, every write checked.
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

// Checks, before a run, that a picture can later be written at `path`: its
// folder exists and may be written in, and the path is not a folder.
bool checkPictureTarget(const std::string &path, std::string &error);
// Writes the picture as an RGB PNG (alpha dropped: the LCD has none), or
// RGBA with `keepAlpha` (textures); false with a message.
bool writePng(const std::string &path, const Picture &picture, std::string &error, bool keepAlpha = false);
// Reads any PNG as RGBA; false with a message.
bool readPng(const std::string &path, Picture &picture, std::string &error);

}  // namespace mirl::app
