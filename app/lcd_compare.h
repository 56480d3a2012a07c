// Comparing the LCD with a golden picture, for tests of a module's output.
//
// Two pixels match when no channel (red, green, blue) differs by more than
// the tolerance. The difference picture shows the LCD dimmed to grey, with
// every pixel that does not match in full red, so that the places to look
// at stand out.
#pragma once

#include <cstdint>
#include <string>

#include "lcd_png.h"

namespace mirl::app {

struct PictureDifference {
    uint64_t pixels = 0;  // pixels that differ beyond the tolerance
    int largest = 0;      // the largest channel difference among them
};

// The pictures must have the same size.
PictureDifference comparePictures(const Picture &actual, const Picture &expected, int tolerance);
Picture differencePicture(const Picture &actual, const Picture &expected, int tolerance);
// "12 pixels differ by more than 2, by up to 200 in a channel"
std::string describeDifference(const PictureDifference &difference, int tolerance);

}  // namespace mirl::app
