// The display controller: mode, frame buffer and the LCD picture.
//
// At every vertical blank the buffer on display is scanned out into a
// 480x272 RGBA picture (bytes red, green, blue, alpha; alpha always 255), in
// any of the four pixel formats. A frame buffer set with sync mode 1 takes
// effect at the next blank, with sync mode 0 at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pixel_format.h"

namespace mirl::emu {

class Memory;

constexpr int LCD_WIDTH = 480;
constexpr int LCD_HEIGHT = 272;

struct FrameBufferSetting {
    uint32_t address = 0;  // console address; 0 blanks the display
    int bufferWidth = 0;
    int pixelFormat = 0;
};

class Display {
public:
    // Scans frame buffers out of `memory`.
    explicit Display(const Memory &memory);
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    int setMode(int mode, int width, int height);
    int setFrameBuffer(uint32_t address, int bufferWidth, int pixelFormat, int syncMode);

    // Called by the clock at a vertical blank: applies a pending setting and
    // scans out the picture.
    void onVblank(uint64_t number);

    FrameBufferSetting current();
    int mode();
    int width();
    int height();
    // The last scanned-out picture, 480 x 272 x 4 bytes.
    std::vector<uint8_t> lcd();
    uint64_t scanouts();
    // Scans the current setting out now (without a blank), e.g. at the end of a run.
    void scanOutNow();
    // Told about every new LCD picture (from the clock's thread).
    void setFrameListener(std::function<void(const std::vector<uint8_t> &)> listener);

    // Converts one pixel of a display format to 0xAABBGGRR with alpha 255
    // (the LCD shows no alpha: every pixel is opaque whatever its format).
    static constexpr uint32_t toRgba(uint32_t pixel, int format) {
        return engine::decodePixel(pixel, format, 255) | 0xFF000000u;
    }

private:
    void scanOut();

    const Memory &memory_;
    std::mutex mutex_;
    int mode_ = 0, width_ = LCD_WIDTH, height_ = LCD_HEIGHT;
    FrameBufferSetting current_, pending_;
    bool hasPending_ = false;
    std::vector<uint8_t> lcd_;
    uint64_t scanouts_ = 0;
    std::function<void(const std::vector<uint8_t> &)> listener_;
};

}  // namespace mirl::emu
