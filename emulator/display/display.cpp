/*
 * Holds the display controller's state (mode, the buffer on show and one waiting for the next
 * blank) under one mutex, and turns the buffer on show into the host-side LCD picture.
 * setFrameBuffer checks a setting and either applies it at once or parks it as pending. onVblank
 * promotes the pending setting, scans out, and hands a copy of the picture to the listener.
 * scanOut translates the console address again at every scan and converts each row by pixel
 * format; a zero or untranslatable address gives a black picture. The getters return copies taken
 * under the lock.
 */
#include "display/display.h"

#include <bit>
#include <cstring>

#include "engine/pixel_format.h"
#include "errors.h"
#include "memory/memory.h"

namespace mirl::emu {
namespace {

// Largest row stride, in pixels, that setFrameBuffer accepts.
constexpr int MAX_BUFFER_WIDTH = 1024;

// LCD pixels are bytes red, green, blue, alpha: a 0xAABBGGRR word stored
// little-endian, as on the console and every host it builds for.
static_assert(std::endian::native == std::endian::little);
// With little-endian asserted, 0xFF000000 lands as the bytes 0, 0, 0, 255: opaque black.
inline void storeLcdPixel(uint8_t *out, uint32_t rgba) { std::memcpy(out, &rgba, 4); }

// One row of 480 pixels of format F, converted with the format known at
// compile time so that the loop vectorises (32-bit pixels are already the
// LCD's red, green and blue bytes and only turn opaque). The rows never
// overlap: the LCD picture is host memory, the frame buffer console memory.
template <int F>
void scanOutRow(const uint8_t *__restrict in, uint8_t *__restrict out) {
    // Every format but 8888 is two bytes per pixel.
    constexpr int BYTES = F == engine::FORMAT_8888 ? 4 : 2;
    for (int x = 0; x < LCD_WIDTH; ++x) {
        uint32_t pixel = 0;
        // Copying into a zeroed word avoids unaligned reads and leaves the upper half 0 for 16-bit
        // pixels.
        std::memcpy(&pixel, in + BYTES * x, BYTES);
        storeLcdPixel(out + 4 * x, Display::toRgba(pixel, F));
    }
}

}  // namespace

// The picture starts as opaque black: all bytes zero, then every fourth (alpha) set to 255.
Display::Display(const Memory &memory) : memory_(memory), lcd_(size_t{LCD_WIDTH} * LCD_HEIGHT * 4, 0) {
    for (size_t i = 3; i < lcd_.size(); i += 4) lcd_[i] = 255;
}

// Only mode 0 with a size inside the LCD is accepted. The stored size does not affect scanOut,
// which always reads 480x272.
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
    // Stride checks apply only to a real buffer: a multiple of 64 from 512 to 1024 pixels. Address
    // 0 blanks the display whatever the width.
    if (address != 0 && (bufferWidth < LCD_WIDTH || bufferWidth > MAX_BUFFER_WIDTH || bufferWidth % 64 != 0))
        return ERROR_ILLEGAL_SIZE;
    // A blank setting stores width and format as 0.
    FrameBufferSetting setting{address, address ? bufferWidth : 0, address ? pixelFormat : 0};
    if (address != 0) {
        int bytes = engine::bytesPerPixel(pixelFormat);
        // 271 full strides plus only the last row's 480 pixels, since that row's padding is never
        // read. At stride 512 and 4 bytes: 512*271*4 + 480*4 = 556928 bytes.
        size_t length = size_t(bufferWidth) * (LCD_HEIGHT - 1) * bytes + size_t(LCD_WIDTH) * bytes;
        if (!memory_.translate(address, length, Access::Read)) return ERROR_ILLEGAL_ADDRESS;
    }
    std::lock_guard lock(mutex_);
    // Sync 0 also discards any pending setting. Sync 1 overwrites an earlier pending one, so only
    // the last before a blank takes effect.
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
            // Listener and picture are copied under the lock and called after it is released, so
            // the listener can call this object's getters without blocking on the non-recursive
            // mutex.
            listener = listener_;
            picture = lcd_;
        }
    }
    if (listener) listener(picture);
}

// Applies no pending setting, but counts as a scanout.
void Display::scanOutNow() {
    std::lock_guard lock(mutex_);
    scanOut();
}

void Display::scanOut() {
    ++scanouts_;
    const FrameBufferSetting &setting = current_;
    const int bytes = engine::bytesPerPixel(setting.pixelFormat);
    const uint8_t *base = nullptr;
    if (setting.address != 0) {
        size_t length = size_t(setting.bufferWidth) * (LCD_HEIGHT - 1) * bytes + size_t(LCD_WIDTH) * bytes;
        // If translation fails now, base stays null and every row goes black.
        base = static_cast<const uint8_t *>(memory_.translate(setting.address, length, Access::Read));
    }
    for (int y = 0; y < LCD_HEIGHT; ++y) {
        uint8_t *out = &lcd_[size_t(y) * LCD_WIDTH * 4];
        // Each row starts a full stride after the last, skipping the padding beyond 480 pixels.
        const uint8_t *in = base ? base + size_t(y) * setting.bufferWidth * bytes : nullptr;
        // -1 falls to the default case, so a missing buffer draws black.
        switch (in ? setting.pixelFormat : -1) {
        case engine::FORMAT_5650: scanOutRow<engine::FORMAT_5650>(in, out); break;
        case engine::FORMAT_5551: scanOutRow<engine::FORMAT_5551>(in, out); break;
        case engine::FORMAT_4444: scanOutRow<engine::FORMAT_4444>(in, out); break;
        case engine::FORMAT_8888: scanOutRow<engine::FORMAT_8888>(in, out); break;
        default:  // blank: black
            for (int x = 0; x < LCD_WIDTH; ++x) storeLcdPixel(out + 4 * x, 0xFF000000u);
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
