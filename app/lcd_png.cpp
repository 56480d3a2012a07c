#include "lcd_png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mirl::app {
namespace {

std::string folderOf(const std::string &path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

bool writeAll(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool encode(const Picture &picture, bool keepAlpha, std::vector<uint8_t> &png, std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = keepAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    if (!keepAlpha) {
        rgb.resize(size_t(picture.width) * picture.height * 3);
        for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) std::memcpy(&rgb[j], &picture.rgba[i], 3);
    }
    const uint8_t *pixels = keepAlpha ? picture.rgba.data() : rgb.data();
    png_alloc_size_t size = 0;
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

// Read once, before any thread starts: reading it means setting it.
const mode_t processUmask = [] {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

}  // namespace

bool checkPictureTarget(const std::string &path, std::string &error) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = path + " is a folder, not a picture file";
        return false;
    }
    std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "cannot write " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0 && ::access(path.c_str(), W_OK) != 0) {
        error = "cannot write " + path + ": the folder " + folder + " is not writable";
        return false;
    }
    return true;
}

bool writePng(const std::string &path, const Picture &picture, std::string &error, bool keepAlpha) {
    std::vector<uint8_t> png;
    if (!encode(picture, keepAlpha, png, error)) return false;
    struct stat status;
    bool inPlace = ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
    std::string written = path;
    int descriptor;
    if (inPlace) {
        descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        written = path + ".XXXXXX";
        descriptor = ::mkstemp(written.data());
    }
    if (descriptor < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // A temporary file is made private; the picture gets the usual mode.
    if (!inPlace) ::fchmod(descriptor, 0666 & ~processUmask);
    bool good = writeAll(descriptor, png);
    int saved = errno;
    if (::close(descriptor) != 0 && good) {
        good = false;
        saved = errno;
    }
    if (good && !inPlace) {
        if (::rename(written.c_str(), path.c_str()) != 0) {
            good = false;
            saved = errno;
        }
    }
    if (good) return true;
    if (!inPlace) ::unlink(written.c_str());
    error = "cannot write " + path + ": " + std::strerror(saved) +
            (inPlace ? "" : "; nothing was left behind");
    return false;
}

bool readPng(const std::string &path, Picture &picture, std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read the picture " + path + ": " + image.message;
        return false;
    }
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
