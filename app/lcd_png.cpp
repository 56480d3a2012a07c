/*
 * Turns Picture values into PNG bytes and back with libpng's simplified png_image interface, and
 * moves the bytes through host_files.h. writePng encodes the whole picture in memory first and
 * only then writes the file, so a failed encode never touches the target. readLcdPng reads the
 * file, checks the header's size against the LCD before decoding any pixels, and has libpng
 * convert whatever the file holds to RGBA.
 */
#include "lcd_png.h"

#include <png.h>

#include <cstring>

#include "display/display.h"
#include "host_files.h"

namespace mirl::app {
namespace {

// A 480 x 272 PNG takes well under 1 MiB; room for large ancillary chunks.
constexpr size_t MAX_PICTURE_FILE_BYTES = 16 * 1024 * 1024;

bool encode(const Picture &picture, bool keepAlpha, std::vector<uint8_t> &png, std::string &error) {
    png_image image;
    // libpng requires the png_image to be zeroed, with only its version set, before it takes it.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = keepAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    if (!keepAlpha) {
        rgb.resize(size_t(picture.width) * picture.height * 3);
        // Keeps three bytes of every four: with i stepping by 4 and j by 3, pixel 1's red at
        // rgba[4] lands at rgb[3]; a 480 x 272 picture gives 391680 bytes.
        for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) std::memcpy(&rgb[j], &picture.rgba[i], 3);
    }
    const uint8_t *pixels = keepAlpha ? picture.rgba.data() : rgb.data();
    png_alloc_size_t size = 0;
    // A null buffer asks only for the encoded size; the second call writes into a buffer of that
    // size and sets size to the bytes actually used, which the second resize keeps.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr)) {
            png.resize(size);
            return true;
        }
    }
    error = std::string("cannot encode the picture: ") + image.message;
    return false;
}

}  // namespace

bool writePng(const std::string &path, const Picture &picture, std::string &error, bool keepAlpha) {
    std::vector<uint8_t> png;
    return encode(picture, keepAlpha, png, error) && writeHostFile(path, png.data(), png.size(), error);
}

bool readLcdPng(const std::string &path, Picture &picture, std::string &error) {
    std::string bytes;
    if (!readHostFile("the picture", path, MAX_PICTURE_FILE_BYTES, Devices::Refused, bytes, error)) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = "cannot read the picture " + path + ": " + image.message;
        return false;
    }
    // Only the header has been parsed here; png_image_free releases what begin_read set up, as on
    // the failing finish below.
    if (image.width != png_uint_32(emu::LCD_WIDTH) || image.height != png_uint_32(emu::LCD_HEIGHT)) {
        error = path + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " pixels; the LCD is " + std::to_string(emu::LCD_WIDTH) + "x" + std::to_string(emu::LCD_HEIGHT);
        png_image_free(&image);
        return false;
    }
    // Setting the format after begin_read asks libpng to convert any colour type or bit depth in
    // the file to 8-bit RGBA, so PNG_IMAGE_SIZE gives width times height times 4 bytes.
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        error = "cannot read the picture " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace mirl::app
