#include "display/display.h"

#include <cstring>

#include "engine/pixel_format.h"
#include "errors.h"
#include "memory/memory.h"

namespace mirl::emu {
namespace {

constexpr int MAX_BUFFER_WIDTH = 1024;

}  // namespace

Display &Display::instance() {
    static Display *display = new Display();
    return *display;
}

Display::Display() : lcd_(size_t{LCD_WIDTH} * LCD_HEIGHT * 4, 0) {
    for (size_t i = 3; i < lcd_.size(); i += 4) lcd_[i] = 255;
}

uint32_t Display::toRgba(uint32_t pixel, int format) {
    // The LCD shows no alpha: every pixel is opaque whatever its format.
    return engine::decodePixel(pixel, format, 255) | 0xFF000000u;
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
    if (pixelFormat < engine::FORMAT_5650 || pixelFormat > engine::FORMAT_8888 || syncMode < 0 || syncMode > 1) return ERROR_ILLEGAL_ARGUMENT;
    if (address != 0 && (bufferWidth < LCD_WIDTH || bufferWidth > MAX_BUFFER_WIDTH || bufferWidth % 64 != 0))
        return ERROR_ILLEGAL_SIZE;
    FrameBufferSetting setting{address, address ? bufferWidth : 0, address ? pixelFormat : 0};
    if (address != 0) {
        int bytes = engine::bytesPerPixel(pixelFormat);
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
    int bytes = engine::bytesPerPixel(setting.pixelFormat);
    const uint8_t *base = nullptr;
    if (setting.address != 0) {
        size_t length = size_t(setting.bufferWidth) * (LCD_HEIGHT - 1) * bytes + size_t(LCD_WIDTH) * bytes;
        base = static_cast<const uint8_t *>(Memory::instance().translate(setting.address, length, Access::Read));
    }
    for (int y = 0; y < LCD_HEIGHT; ++y) {
        uint8_t *out = &lcd_[size_t(y) * LCD_WIDTH * 4];
        if (base && setting.pixelFormat == engine::FORMAT_8888) {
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

}  // namespace mirl::emu
