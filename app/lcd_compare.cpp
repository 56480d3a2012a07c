/*
 * Compares two RGBA pictures pixel by pixel, judging each pixel only by its largest red, green or
 * blue difference against a tolerance; alpha never counts. comparePictures counts the pixels
 * beyond the tolerance and keeps their largest difference, and differencePicture paints those same
 * pixels red over a dimmed grey copy of the actual picture.
 */
#include "lcd_compare.h"

#include <algorithm>
#include <cstdlib>

namespace mirl::app {
namespace {

// The largest of the three colour channel differences of pixel `i`.
int channelDifference(const Picture &a, const Picture &b, size_t i) {
    int largest = 0;
    // Only channels 0 to 2 of the pixel starting at byte i are compared: 10 against 200 gives 190.
    for (size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
    return largest;
}

}  // namespace

PictureDifference comparePictures(const Picture &actual, const Picture &expected, int tolerance) {
    PictureDifference difference;
    for (size_t i = 0; i + 3 < actual.rgba.size(); i += 4) {
        int channel = channelDifference(actual, expected, i);
        // A difference equal to the tolerance still matches: with tolerance 2, a channel off by
        // exactly 2 is not counted.
        if (channel <= tolerance) continue;
        ++difference.pixels;
        difference.largest = std::max(difference.largest, channel);
    }
    return difference;
}

Picture differencePicture(const Picture &actual, const Picture &expected, int tolerance) {
    Picture picture{actual.width, actual.height, std::vector<uint8_t>(actual.rgba.size())};
    for (size_t i = 0; i + 3 < actual.rgba.size(); i += 4) {
        uint8_t *out = &picture.rgba[i];
        if (channelDifference(actual, expected, i) > tolerance) {
            out[0] = 255;
            out[1] = out[2] = 0;
        } else {
            // The three channels summed and divided by 12 is their mean divided by 4, which dims
            // the picture: 240, 120 and 0 give 30.
            auto grey = static_cast<uint8_t>((actual.rgba[i] + actual.rgba[i + 1] + actual.rgba[i + 2]) / 12);
            out[0] = out[1] = out[2] = grey;
        }
        out[3] = 255;
    }
    return picture;
}

std::string describeDifference(const PictureDifference &difference, int tolerance) {
    return std::to_string(difference.pixels) + (difference.pixels == 1 ? " pixel differs" : " pixels differ") +
           " by more than " + std::to_string(tolerance) + ", by up to " + std::to_string(difference.largest) +
           " in a channel";
}

}  // namespace mirl::app
