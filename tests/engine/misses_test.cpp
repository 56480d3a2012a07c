// What the engine could not reach, or copied in a way that scrambles it, is
// counted and named in the end-of-run report: faults outside console memory
// by what the command reached for, and block transfers of swizzled images.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "engine/engine.h"
#include "list_builder.h"
#include "run_report.h"

// Bounds of the host's data, from the image layout: memory a module can
// point at (as it could at a block of the host's own allocator) that is not
// console memory.
extern "C" char __mirl_host_data_start[];

namespace {

using mirl::emu::console;
using mirl::emu::Engine;
using namespace mirl::enginetest;

// List memory shared by every case in both tests. Each case builds a new ListBuilder over it, so
// each list overwrites the one before.
alignas(16) uint32_t missList[512];

// Returns the first report line that contains `text`, or an empty string if none does. The
// callers' rfind check on the prefix then fails for an empty string, so a missing line still fails
// the test.
std::string lineWith(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &line : lines)
        if (line.find(text) != std::string::npos) return line;
    return "";
}

TEST(EngineMisses, FaultsOutsideConsoleMemorySayWhatTheyReachedFor) {
    // Every case aims the engine at the start of the host's data, which lies outside console
    // memory. So each case should raise exactly one fault.
    void *host = __mirl_host_data_start;
    struct Case {
        const char *name;
        std::function<void(ListBuilder &)> build;
        MemoryUse what;
        const char *phrase;  // in the report's line, whose counts add up over the binary's tests
    } cases[] = {
        {"a jump", [&](ListBuilder &list) { list.go(Command::JUMP, host); }, MemoryUse::List,
         " for list words"},
        {"vertices",
         [&](ListBuilder &list) {
             // A sprite reads two vertex records from the host address, so the fault should land
             // under Vertices and under no other kind.
             list.command(Command::VERTEX_TYPE, COLOUR_VERTEX).vertices(host).primitive(PrimitiveType::Sprites, 2);
         },
         MemoryUse::Vertices, " for vertices"},
        {"indices",
         [&](ListBuilder &list) {
             // The vertices are reserved inside the list, which keeps them in console memory. Only
             // the index address points outside, so only the Indices counter should move.
             auto *vertices = static_cast<ColourVertex *>(list.reserve(2 * sizeof(ColourVertex)));
             vertices[0] = {0xFFFFFFFF, 0, 0, 0, 0};
             vertices[1] = {0xFFFFFFFF, 4, 4, 0, 0};
             list.command(Command::VERTEX_TYPE, COLOUR_VERTEX.index(IndexFormat::Int8)).vertices(vertices);
             list.go(Command::INDEX_ADDRESS, host).primitive(PrimitiveType::Sprites, 2);
         },
         MemoryUse::Indices, " for indices"},
        {"a texture",
         [&](ListBuilder &list) {
             list.texture(host, 3, 3, 3, 8).texturedSprite({0, 0, 0, 0, 0}, {8, 8, 8, 8, 0});
         },
         MemoryUse::Texture, " texture"},
        {"a palette",
         [&](ListBuilder &list) {
             // The palette address is split across two words: the low part goes in CLUT_ADDRESS,
             // and the bits from 24 upward go in the high word. A one-block load then reads from
             // that address.
             const uint32_t address = consoleAddress(host);
             list.command(Command::CLUT_ADDRESS, lowOf(address))
                 .command(Command::CLUT_ADDRESS_HIGH, AddressBaseWord{}.highBits(address >> 24))
                 .command(Command::CLUT_LOAD, ClutLoadWord{}.blocks(1));
         },
         MemoryUse::Palette, " palette"},
        {"a block transfer",
         [&](ListBuilder &list) { list.copyRect(host, 8, 0, 0, vram(0x100000), 8, 0, 0, 8, 1, true); },
         MemoryUse::Transfer, " block transfer"},
    };
    // The run report is built for this module and searched after each case.
    const mirl::emu::LoadedModule module;
    const std::string outside = " that reached outside console memory: ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListBuilder list(missList, std::size(missList));
        list.resetState().drawBuffer(3, 0, 512).clip(0, 0, 479, 271);
        c.build(list);
        // The counters add up across every test in the binary, so they are read before and after
        // the run and the difference is checked.
        const auto before = console().engine().counters();
        runList(list.finishAndEnd());
        const auto after = console().engine().counters();
        // The case's kind must rise by exactly one and every other kind by zero. A fault filed
        // under the wrong kind therefore fails here.
        for (size_t what = 0; what < MEMORY_USES; ++what)
            EXPECT_EQ(after.outsideMemory[what] - before.outsideMemory[what], what == size_t(c.what) ? 1u : 0u)
                << "kind " << what;
        EXPECT_EQ(after.faults - before.faults, 1u);
        // The line is found by its shared middle text. Its counts include other tests, so only the
        // fixed prefix and the case's phrase are checked, never a number.
        const std::string line = lineWith(mirl::app::runReport(module), outside);
        EXPECT_EQ(line.rfind("the graphics engine skipped ", 0), 0u) << line;
        EXPECT_NE(line.find(c.phrase), std::string::npos) << line;
    }

    // The line names each kind with its count, in one order.
    EngineCounters counters;
    // Textures are set before vertices, yet the expected text lists vertices first. The order
    // comes from the summary, not from the order the counters were filled.
    counters.outsideMemory[size_t(MemoryUse::Texture)] = 2;
    counters.outsideMemory[size_t(MemoryUse::Vertices)] = 1;
    counters.outsideMemory[size_t(MemoryUse::Transfer)] = 3;
    EXPECT_EQ(outsideMemorySummary(counters), "1 for vertices, 2 for textures, 3 in block transfers");
}

// A swizzled image is stored in blocks of 16 bytes by 8 rows; a block
// transfer copies rows, so one from or to memory that a draw last sampled
// as swizzled is counted (and still carried out, as the engine does).
TEST(EngineMisses, BlockTransfersOfSwizzledImagesAreCounted) {
    // ELSEWHERE lies 0x10000 bytes (64 KiB) past IMAGE, far beyond the 1 KiB image. A copy's other
    // end therefore never overlaps the image.
    constexpr uint32_t IMAGE = 0x150000, ELSEWHERE = 0x160000;
    // Each row is 32 texels × 4 bytes = 128 bytes, and 8 rows make 1024 bytes.
    constexpr int WIDTH = 32, HEIGHT = 8;  // 1 KiB of 8-8-8-8 texels
    enum class Draw { None, Swizzled, SwizzledThenRows, SwizzledCompressed, SwizzledInClearMode };
    enum class Copy { FromImage, OntoImage, OntoItsLastRow, PastIt };
    struct Case {
        const char *name;
        Draw draw;
        Copy copy;
        uint64_t counted;
    } cases[] = {
        {"a copy of a swizzled image", Draw::Swizzled, Copy::FromImage, 1},
        {"a copy onto a swizzled image", Draw::Swizzled, Copy::OntoImage, 1},
        {"a copy onto its last row", Draw::Swizzled, Copy::OntoItsLastRow, 1},
        {"a copy onto the memory just past it", Draw::Swizzled, Copy::PastIt, 0},
        {"a copy of memory no draw sampled", Draw::None, Copy::FromImage, 0},
        {"a copy after a draw sampled the memory as rows", Draw::SwizzledThenRows, Copy::FromImage, 0},
        {"a compressed texture, which the swizzle bit leaves in rows", Draw::SwizzledCompressed, Copy::FromImage, 0},
        {"a clear, which samples no texture", Draw::SwizzledInClearMode, Copy::FromImage, 0},
    };
    const mirl::emu::LoadedModule module;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from reset engine state. The "no draw sampled" case expects no count,
        // which holds only if an earlier case's swizzled sample does not carry over.
        ASSERT_TRUE(console().engine().resetState());
        ListBuilder list(missList, std::size(missList));
        list.resetState().drawBuffer(3, 0, 512).clip(0, 0, 479, 271);
        // Binds IMAGE as a texture, sets or clears the swizzle bit, and draws one sprite over the
        // full 32 × 8 texture rectangle.
        auto sample = [&](bool swizzled, TexelFormat format) {
            list.texture(vram(IMAGE), static_cast<int>(format), 5, 3, WIDTH);
            list.command(Command::TEXTURE_MODE, TextureModeWord{}.swizzled(swizzled));
            list.texturedSprite({0, 0, 0, 0, 0}, {WIDTH, HEIGHT, WIDTH, HEIGHT, 0});
        };
        // SwizzledThenRows samples the memory swizzled and then as rows, and expects no count. So
        // the latest sample decides.
        if (c.draw == Draw::Swizzled || c.draw == Draw::SwizzledThenRows) sample(true, TexelFormat::Rgba8888);
        if (c.draw == Draw::SwizzledThenRows) sample(false, TexelFormat::Rgba8888);
        if (c.draw == Draw::SwizzledCompressed) sample(true, TexelFormat::Dxt1);
        if (c.draw == Draw::SwizzledInClearMode) {
            list.command(Command::CLEAR_MODE, ClearModeWord{}.enable(true).colour(true));
            sample(true, TexelFormat::Rgba8888);
            list.command(Command::CLEAR_MODE, 0);
        }
        switch (c.copy) {
        // Reads a 4 × 4 rectangle from the image's top-left corner into ELSEWHERE.
        case Copy::FromImage: list.copyRect(vram(IMAGE), WIDTH, 0, 0, vram(ELSEWHERE), WIDTH, 0, 0, 4, 4, true); break;
        // Writes a 4 × 4 rectangle into the image at column 8, row 2, inside it.
        case Copy::OntoImage: list.copyRect(vram(ELSEWHERE), WIDTH, 0, 0, vram(IMAGE), WIDTH, 8, 2, 4, 4, true); break;
        case Copy::OntoItsLastRow:
            // The single texel at (31, 7) starts at byte (7·32 + 31)·4 = 1020, the image's last
            // four bytes.
            list.copyRect(vram(ELSEWHERE), WIDTH, 0, 0, vram(IMAGE), WIDTH, WIDTH - 1, HEIGHT - 1, 1, 1, true);
            break;
        case Copy::PastIt:
            // Row 8 starts at byte 8·128 = 1024, the first byte after the image, so this copy must
            // not be counted.
            list.copyRect(vram(ELSEWHERE), WIDTH, 0, 0, vram(IMAGE), WIDTH, 0, HEIGHT, WIDTH, 4, true);
            break;
        }
        const auto before = console().engine().counters();
        runList(list.finishAndEnd());
        const auto after = console().engine().counters();
        // swizzledTransfers counts only the copies flagged here, while transfers counts every
        // copy. Checking both shows the flagged copy was still carried out.
        EXPECT_EQ(after.swizzledTransfers - before.swizzledTransfers, c.counted);
        EXPECT_EQ(after.transfers - before.transfers, 1u) << "carried out all the same";
        // The report line exists only when something was counted, so it is looked up just for
        // those cases.
        if (c.counted) {
            const std::string line = lineWith(mirl::app::runReport(module), " from or to a swizzled image row by row");
            EXPECT_EQ(line.rfind("the graphics engine copied ", 0), 0u) << line;
        }
    }
}

}  // namespace
