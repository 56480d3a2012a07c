#include "display/display.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.h"
#include "memory/memory.h"

namespace mirl::emu {
namespace {

constexpr int MAX_BUFFER_WIDTH = 1024;

uint32_t expand(uint32_t value, int bits) {
    // Replicates the top bits so that full scale stays full scale.
    value &= (1u << bits) - 1;
    uint32_t wide = value << (8 - bits);
    return wide | (wide >> bits);
}

}  // namespace

Display &Display::instance() {
    static Display *display = new Display();
    return *display;
}

Display::Display() : lcd_(size_t{LCD_WIDTH} * LCD_HEIGHT * 4, 0) {
    for (size_t i = 3; i < lcd_.size(); i += 4) lcd_[i] = 255;
}

uint32_t Display::toRgba(uint32_t pixel, int format) {
    uint32_t r, g, b;
    switch (format) {
    case 0: r = expand(pixel, 5); g = expand(pixel >> 5, 6); b = expand(pixel >> 11, 5); break;
    case 1: r = expand(pixel, 5); g = expand(pixel >> 5, 5); b = expand(pixel >> 10, 5); break;
    case 2: r = expand(pixel, 4); g = expand(pixel >> 4, 4); b = expand(pixel >> 8, 4); break;
    default: r = pixel & 0xFF; g = (pixel >> 8) & 0xFF; b = (pixel >> 16) & 0xFF; break;
    }
    return 0xFF000000u | b << 16 | g << 8 | r;
}

int Display::setMode(int mode, int width, int height) {
    if (mode != 0 || width <= 0 || height <= 0 || width > LCD_WIDTH || height > LCD_HEIGHT)
        return ERROR_ILLEGAL_ARGUMENT;
    std::lock_guard lock(mutex_);
    mode_ = mode;
    width_ = width;
    height_ = height;
    return 0;
}

int Display::setFrameBuffer(uint32_t address, int bufferWidth, int pixelFormat, int syncMode) {
    if (pixelFormat < 0 || pixelFormat > 3 || syncMode < 0 || syncMode > 1) return ERROR_ILLEGAL_ARGUMENT;
    if (address != 0 && (bufferWidth < LCD_WIDTH || bufferWidth > MAX_BUFFER_WIDTH || bufferWidth % 64 != 0))
        return ERROR_ILLEGAL_SIZE;
    FrameBufferSetting setting{address, address ? bufferWidth : 0, address ? pixelFormat : 0};
    if (address != 0) {
        int bytes = pixelFormat == 3 ? 4 : 2;
        size_t length = size_t(bufferWidth) * (LCD_HEIGHT - 1) * bytes + size_t(LCD_WIDTH) * bytes;
        if (!Memory::instance().translate(address, length, Access::Read)) return ERROR_ILLEGAL_ADDRESS;
    }
    std::lock_guard lock(mutex_);
    if (syncMode == 0) {
        current_ = setting;
        hasPending_ = false;
    } else {
        pending_ = setting;
        hasPending_ = true;
    }
    return 0;
}

void Display::onVblank(uint64_t) {
    std::function<void(const std::vector<uint8_t> &)> listener;
    std::vector<uint8_t> picture;
    {
        std::lock_guard lock(mutex_);
        if (hasPending_) {
            current_ = pending_;
            hasPending_ = false;
        }
        scanOut();
        if (listener_) {
            listener = listener_;
            picture = lcd_;
        }
    }
    if (listener) listener(picture);
}

void Display::scanOutNow() {
    std::lock_guard lock(mutex_);
    scanOut();
}

void Display::scanOut() {
    ++scanouts_;
    const FrameBufferSetting &setting = current_;
    int bytes = setting.pixelFormat == 3 ? 4 : 2;
    const uint8_t *base = nullptr;
    if (setting.address != 0) {
        size_t length = size_t(setting.bufferWidth) * (LCD_HEIGHT - 1) * bytes + size_t(LCD_WIDTH) * bytes;
        base = static_cast<const uint8_t *>(Memory::instance().translate(setting.address, length, Access::Read));
    }
    for (int y = 0; y < LCD_HEIGHT; ++y) {
        uint8_t *out = &lcd_[size_t(y) * LCD_WIDTH * 4];
        if (base && setting.pixelFormat == 3) {
            // 32-bit pixels are already the LCD's red, green and blue bytes:
            // the row moves as it is and shows opaque.
            std::memcpy(out, base + size_t(y) * setting.bufferWidth * 4, size_t(LCD_WIDTH) * 4);
            for (int x = 0; x < LCD_WIDTH; ++x) out[4 * x + 3] = 0xFF;
            continue;
        }
        for (int x = 0; x < LCD_WIDTH; ++x, out += 4) {
            uint32_t rgba = 0xFF000000u;
            if (base) {
                const uint8_t *in = base + (size_t(y) * setting.bufferWidth + x) * bytes;
                uint32_t pixel = bytes == 4 ? uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                                                  uint32_t(in[3]) << 24
                                            : uint32_t(in[0]) | uint32_t(in[1]) << 8;
                rgba = toRgba(pixel, setting.pixelFormat);
            }
            out[0] = rgba & 0xFF;
            out[1] = (rgba >> 8) & 0xFF;
            out[2] = (rgba >> 16) & 0xFF;
            out[3] = 0xFF;
        }
    }
}

FrameBufferSetting Display::current() {
    std::lock_guard lock(mutex_);
    return current_;
}
int Display::mode() {
    std::lock_guard lock(mutex_);
    return mode_;
}
int Display::width() {
    std::lock_guard lock(mutex_);
    return width_;
}
int Display::height() {
    std::lock_guard lock(mutex_);
    return height_;
}
std::vector<uint8_t> Display::lcd() {
    std::lock_guard lock(mutex_);
    return lcd_;
}
uint64_t Display::scanouts() {
    std::lock_guard lock(mutex_);
    return scanouts_;
}

void Display::setFrameListener(std::function<void(const std::vector<uint8_t> &)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

bool Display::saveLcdPng(const std::string &path, std::string &error) {
    std::vector<uint8_t> picture = lcd();
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = LCD_WIDTH;
    image.height = LCD_HEIGHT;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(size_t{LCD_WIDTH} * LCD_HEIGHT * 3);
    for (size_t i = 0, j = 0; i < picture.size(); i += 4, j += 3) std::memcpy(&rgb[j], &picture[i], 3);
    if (!png_image_write_to_stdio(&image, file.get(), 0, rgb.data(), 0, nullptr)) {
        error = std::string("cannot write ") + path + ": " + image.message;
        return false;
    }
    return true;
}

}  // namespace mirl::emu
