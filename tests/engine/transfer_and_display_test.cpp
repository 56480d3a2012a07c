// Block transfers between main memory and video memory, and the LCD showing
// what the engine drew.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "console.h"
#include "display/display.h"
#include "engine/console_access.h"
#include "engine/engine.h"
#include "list_builder.h"
#include "memory/memory.h"

// Bounds of the host's data, from the image layout.
extern "C" char __mirl_host_data_start[], __mirl_host_data_end[];

namespace {

using mirl::emu::console;
using mirl::emu::Display;
using mirl::emu::Engine;
using namespace mirl::enginetest;

constexpr uint32_t VRAM_AREA = 0x140000;  // destination or source in video memory
constexpr int VRAM_STRIDE = 64;
constexpr int VRAM_ROWS = 24;
constexpr int MAIN_STRIDE = 32;
constexpr int MAIN_ROWS = 16;

alignas(16) uint32_t transferList[256];
alignas(16) uint32_t main32[MAIN_STRIDE * MAIN_ROWS];
alignas(16) uint16_t main16[MAIN_STRIDE * MAIN_ROWS];

struct Rect {
    int sx, sy, width, height, dx, dy;
};

ListBuilder transfer(const void *source, int sourceStride, const void *destination, int destinationStride, Rect r,
                     bool wide, uint32_t *listStorage = transferList) {
    ListBuilder list(listStorage, std::size(transferList));
    list.copyRect(source, sourceStride, r.sx, r.sy, destination, destinationStride, r.dx, r.dy, r.width, r.height, wide);
    return list.finishAndEnd();
}

template <class Pixel>
void expectCopied(const Pixel *source, int sourceStride, const Pixel *destination, int destinationStride,
                  int destinationRows, Rect r, Pixel background) {
    int wrong = 0;
    for (int y = 0; y < destinationRows; ++y)
        for (int x = 0; x < destinationStride; ++x) {
            bool in = x >= r.dx && x < r.dx + r.width && y >= r.dy && y < r.dy + r.height;
            Pixel expected = in ? source[(y - r.dy + r.sy) * sourceStride + (x - r.dx + r.sx)] : background;
            if (destination[y * destinationStride + x] != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(EngineTransfer, CopiesExactlyTheRectangleOf32BitPixels) {
    for (int i = 0; i < MAIN_STRIDE * MAIN_ROWS; ++i) main32[i] = 0x01000000u * static_cast<uint32_t>(i) + 0x10203u;
    auto *area = vram<uint32_t>(VRAM_AREA);
    std::fill(area, area + VRAM_STRIDE * VRAM_ROWS, 0xCDCDCDCDu);
    const Rect r{3, 2, 5, 4, 7, 9};
    auto before = console().engine().counters();
    runList(transfer(main32, MAIN_STRIDE, uncached(area), VRAM_STRIDE, r, true));
    expectCopied<uint32_t>(main32, MAIN_STRIDE, area, VRAM_STRIDE, VRAM_ROWS, r, 0xCDCDCDCDu);
    EXPECT_EQ(console().engine().counters().transfers, before.transfers + 1);
    EXPECT_EQ(console().engine().counters().faults, before.faults);
}

TEST(EngineTransfer, CopiesExactlyTheRectangleOf16BitPixels) {
    auto *area = vram<uint16_t>(VRAM_AREA);
    for (int i = 0; i < VRAM_STRIDE * VRAM_ROWS; ++i) area[i] = static_cast<uint16_t>(i * 37 + 5);
    std::fill(main16, main16 + MAIN_STRIDE * MAIN_ROWS, uint16_t{0xABCD});
    // Video memory to main memory; a width of one row's rest and odd positions.
    const Rect r{11, 5, 9, 7, 1, 3};
    runList(transfer(area, VRAM_STRIDE, main16, MAIN_STRIDE, r, false));
    expectCopied<uint16_t>(area, VRAM_STRIDE, main16, MAIN_STRIDE, MAIN_ROWS, r, 0xABCD);
}

TEST(EngineTransfer, RowsOutsideConsoleMemoryAreSkipped) {
    // Source outside console memory: nothing written, one fault.
    auto *area = vram<uint32_t>(VRAM_AREA);
    std::fill(area, area + VRAM_STRIDE * VRAM_ROWS, 0xCDCDCDCDu);
    auto before = console().engine().counters();
    runList(transfer(reinterpret_cast<void *>(uintptr_t{0x00010000}), 64, uncached(area), VRAM_STRIDE,
                     {0, 0, 8, 8, 0, 0}, true));
    expectCopied<uint32_t>(main32, MAIN_STRIDE, area, VRAM_STRIDE, VRAM_ROWS, {0, 0, 0, 0, 0, 0}, 0xCDCDCDCDu);
    EXPECT_EQ(console().engine().counters().faults, before.faults + 1);

    // Destination running past the end of video memory: the rows inside are
    // written, the others skipped.
    constexpr int width = 16;
    uint32_t tailOffset = VRAM_SIZE - 3 * width * 4;
    auto *tail = vram<uint32_t>(tailOffset);
    std::fill(tail, tail + 3 * width, 0u);
    for (int i = 0; i < MAIN_STRIDE * MAIN_ROWS; ++i) main32[i] = static_cast<uint32_t>(i) + 1;
    before = console().engine().counters();
    runList(transfer(main32, MAIN_STRIDE, tail, width, {0, 0, width, 10, 0, 0}, true));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(tail[y * width + x], main32[y * MAIN_STRIDE + x]);
    EXPECT_EQ(console().engine().counters().faults, before.faults + 1);
}

TEST(EngineTransfer, CanBeConfinedToVideoMemory) {
    auto *area = vram<uint16_t>(VRAM_AREA);
    std::fill(main16, main16 + MAIN_STRIDE * MAIN_ROWS, uint16_t{0xABCD});
    mirl::emu::engine::confineWritesToVideoMemory(true);
    auto before = console().engine().counters();
    runList(transfer(area, VRAM_STRIDE, main16, MAIN_STRIDE, {0, 0, 4, 4, 0, 0}, false));
    mirl::emu::engine::confineWritesToVideoMemory(false);
    EXPECT_EQ(console().engine().counters().faults, before.faults + 1);
    EXPECT_TRUE(std::all_of(main16, main16 + MAIN_STRIDE * MAIN_ROWS, [](uint16_t p) { return p == 0xABCD; }));
}

// Whether the four words at `at` are those of `row`; it reads the host's
// data as a whole, the red zones the address checks keep between its
// globals included.
__attribute__((no_sanitize_address)) bool holdsFourWords(const char *at, const uint32_t *row) {
    const auto *words = reinterpret_cast<const volatile uint32_t *>(at);
    for (int i = 0; i < 4; ++i)
        if (words[i] != row[i]) return false;
    return true;
}

// Transfers of 64-pixel rows aimed at each edge of the module's memory:
// rows on console memory are written, rows anywhere else are refused, and
// the host's own data (the console's pointer, the chosen kernels, the harness)
// is the same afterwards.
TEST(EngineTransfer, NeverReachesTheHostsObjects) {
    constexpr int side = 64;
    constexpr uint32_t rowBytes = side * 4;
    const uint32_t hostStart = consoleAddress(__mirl_host_data_start);
    const uint32_t hostEnd = consoleAddress(__mirl_host_data_end);
    const uint32_t poolEnd = consoleAddress(mirl::emu::userPoolStorage) + uint32_t{mirl::emu::USER_POOL_BYTES};
    // The image ends on a page boundary past the last static: the tail of
    // the last page is the module's, and holds nothing.
    uint32_t imageEnd = 0;
    for (const auto &segment : mirl::emu::console().memory().imageSegments())
        if (segment.writable) imageEnd = segment.end;
    struct Case {
        const char *what;
        uint32_t destination;
        int rows;
        int rowsWritten;
    };
    const Case cases[] = {
        {"the host's data", hostStart, std::min<int>(side, static_cast<int>((hostEnd - hostStart) / rowBytes)), 0},
        {"the rows before the module's data", hostEnd - 2 * rowBytes, 2, 0},
        {"the highest 4 KiB of the pool", poolEnd - 4096, 16, 16},
        {"across the image's end", imageEnd - 2 * rowBytes, 4, 2},
        {"across video memory's end", 0x04000000 + VRAM_SIZE - 8 * rowBytes, side, 8},
    };
    // The list and the rows live in video memory, out of the way.
    auto *sourceRows = vram<uint32_t>(VRAM_AREA);
    for (int i = 0; i < side * side; ++i) sourceRows[i] = static_cast<uint32_t>(i) * 2654435761u;
    auto *list = vram<uint32_t>(VRAM_AREA + side * side * 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto before = console().engine().counters();
        runList(transfer(sourceRows, side, reinterpret_cast<void *>(uintptr_t{c.destination | 0x40000000u}), side,
                         {0, 0, side, c.rows, 0, 0}, true, list));
        EXPECT_EQ(console().engine().counters().faults, before.faults + (c.rowsWritten < c.rows ? 1 : 0));
        const auto *written = reinterpret_cast<const uint32_t *>(uintptr_t{c.destination});
        for (int row = 0; row < c.rowsWritten; ++row)
            ASSERT_EQ(written[row * side + 5], sourceRows[row * side + 5]) << "row " << row;
    }
    // The host changes its own data as it runs; what must not be there is
    // any row of the transfers.
    for (const char *at = __mirl_host_data_start; at + 16 <= __mirl_host_data_end; at += 4)
        for (int row = 0; row < side; ++row)
            ASSERT_FALSE(holdsFourWords(at, &sourceRows[row * side])) << "a row landed on the host's data";
}

// A palette load and a textured draw whose data lie in the host's data
// are faults: nothing is read there, and nothing is drawn from it.
TEST(EngineTransfer, NeverReadsTheHostsObjects) {
    auto *frame = vram<uint32_t>(0);
    std::fill(frame, frame + 512 * 16, 0xFF112233u);
    auto *list = vram<uint32_t>(VRAM_AREA);
    auto before = console().engine().counters();
    ListBuilder builder(list, 256);
    builder.resetState().drawBuffer(3, 0, 512).clip(0, 0, 479, 271);
    const uint32_t host = consoleAddress(__mirl_host_data_start);
    builder.command(Command::CLUT_ADDRESS, host & 0xFFFFFF)
        .command(Command::CLUT_ADDRESS_HIGH, AddressBaseWord{}.highBits(host >> 24))
        .command(Command::CLUT_LOAD, ClutLoadWord{}.blocks(2));
    builder.texture(__mirl_host_data_start, 3, 3, 3, 8);
    builder.texturedSprite({0, 0, 0, 0, 0}, {8, 8, 8, 8, 0});
    runList(builder.finishAndEnd());
    EXPECT_EQ(console().engine().counters().faults, before.faults + 2);
    EXPECT_TRUE(std::all_of(frame, frame + 512 * 16, [](uint32_t pixel) { return pixel == 0xFF112233u; }))
        << "something was drawn from the host's data";
}

alignas(16) uint32_t displayList[1024];
alignas(16) uint32_t sprite32[4 * 64];

TEST(EngineDisplay, TheLcdShowsWhatTheEngineDrew) {
    // Frame buffer 0: 512 pixels per row, 32-bit, at the start of video memory.
    ASSERT_EQ(sceDisplaySetFrameBuf(reinterpret_cast<void *>(uintptr_t{0x44000000}), 512, 3, 0), 0);
    for (int i = 0; i < 4 * 64; ++i) sprite32[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305);
    ListBuilder list(displayList, std::size(displayList));
    list.resetState().drawBuffer(3, 0, 512).clip(0, 0, 479, 271);
    list.clear(3, 0xFF203040, 0, 0, 0, 480, 272);
    list.texture(sprite32, 3, 6, 2, 64);
    list.texturedSprite({0, 0, 100, 50, 0}, {64, 4, 164, 54, 0});
    runList(list.finishAndEnd());
    console().display().scanOutNow();
    std::vector<uint8_t> lcd = console().display().lcd();
    auto lcdPixel = [&](int x, int y) {
        const uint8_t *p = &lcd[(static_cast<size_t>(y) * 480 + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    EXPECT_EQ(lcdPixel(0, 0), 0x203040u);
    EXPECT_EQ(lcdPixel(479, 271), 0x203040u);
    EXPECT_EQ(lcdPixel(99, 50), 0x203040u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(lcdPixel(100 + x, 50 + y), sprite32[y * 64 + x] & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(lcdPixel(164, 50), 0x203040u);
}

TEST(EngineDisplay, TheLcdShowsA16BitBufferTheEngineCleared) {
    constexpr uint32_t offset = 0x88000;
    ASSERT_EQ(sceDisplaySetFrameBuf(reinterpret_cast<void *>(uintptr_t{0x44000000 + offset}), 512, 0, 0), 0);
    ListBuilder list(displayList, std::size(displayList));
    list.resetState().drawBuffer(0, offset, 512).clip(0, 0, 479, 271);
    list.clear(1, 0xFF0000FF, 0, 0, 0, 480, 272);  // red
    list.clear(1, 0xFFFF0000, 0, 10, 10, 20, 20);  // blue
    runList(list.finishAndEnd());
    console().display().scanOutNow();
    std::vector<uint8_t> lcd = console().display().lcd();
    auto at = [&](int x, int y) { return &lcd[(static_cast<size_t>(y) * 480 + x) * 4]; };
    EXPECT_EQ(at(5, 5)[0], 255);
    EXPECT_EQ(at(5, 5)[2], 0);
    EXPECT_EQ(at(15, 15)[0], 0);
    EXPECT_EQ(at(15, 15)[2], 255);
    ASSERT_EQ(sceDisplaySetFrameBuf(nullptr, 0, 0, 0), 0);
}

}  // namespace
