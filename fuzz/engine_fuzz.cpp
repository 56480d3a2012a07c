// Feeds random command words to the graphics engine: list control, state
// registers, draws and block transfers. The engine must not crash, must
// finish every list (the word budget ends lists that loop), and must never
// write outside video memory here: draws only ever write video memory and
// transfers are confined to it, so the executable's own writable memory
// (a canary array of it is checked) has to stay as it was.
#include <mirl/services.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "engine/console_access.h"
#include "engine/engine.h"
#include "engine/registers.h"
#include "engine_fuzz_fixture.h"
#include "fuzz_card.h"
#include "storage/storage.h"

namespace {

constexpr size_t MAX_WORDS = 4096;
// Bounds on the work one input can ask for (every draw clipped to 128 x 128
// pixels, at most 32 vertices a draw, 8192 words a list), so that inputs
// stay fast; the clipping itself is still exercised through buffer widths,
// offsets and coordinates.
constexpr uint64_t WORD_BUDGET = 8192;
constexpr uint32_t CLIP_END_MASK = 0x7F | 0x7F << 10;
constexpr uint32_t MAX_DRAW_VERTICES = 32;
constexpr size_t CANARY_WORDS = 1024;
constexpr uint32_t VRAM_HIGH_BITS = 0x4;  // address bits 24-27 of video memory
constexpr uint32_t VRAM_OFFSET_MASK = 0x1FFFFF;
constexpr uint32_t TEXTURE_LEVELS = 8;

// Ahead of every input: a 128 x 128 drawing area in video memory, the
// fixture's 16 x 16 texture, palette and sprite vertices, and a camera for
// them in transform mode, so that short inputs draw something from the
// engine's power-on state. Inputs override any of it.
using mirl::emu::engine::Command;

std::vector<uint32_t> prologue() {
    using mirl::emu::engine::commandWord;
    constexpr uint32_t VIDEO_HIGH_BITS = VRAM_HIGH_BITS << 16;  // address-base and CLUT high-bits fields
    constexpr uint32_t LOW_24 = 0xFFFFFF;
    std::vector<uint32_t> words = {
        commandWord(Command::DRAW_BUFFER, 0),
        commandWord(Command::DRAW_BUFFER_WIDTH, 512),
        commandWord(Command::DRAW_BUFFER_FORMAT, 3),
        commandWord(Command::REGION_START, 0),
        commandWord(Command::REGION_END, CLIP_END_MASK),
        commandWord(Command::SCISSOR_START, 0),
        commandWord(Command::SCISSOR_END, CLIP_END_MASK),
        commandWord(Command::TEXTURE_ADDRESS, mirl::fuzz::FIXTURE_TEXELS & LOW_24),
        commandWord(Command::TEXTURE_BUFFER_WIDTH, 16 | VIDEO_HIGH_BITS),
        commandWord(Command::TEXTURE_SIZE, 4 | 4 << 8),
        commandWord(Command::CLUT_ADDRESS, mirl::fuzz::FIXTURE_PALETTE & LOW_24),
        commandWord(Command::CLUT_ADDRESS_HIGH, VIDEO_HIGH_BITS),
        commandWord(Command::VERTEX_TYPE, mirl::fuzz::FIXTURE_VERTEX_TYPE),
        commandWord(Command::ADDRESS_BASE, VIDEO_HIGH_BITS),
        commandWord(Command::VERTEX_ADDRESS, mirl::fuzz::FIXTURE_VERTICES & LOW_24),
        commandWord(Command::ADDRESS_BASE, 0),
    };
    mirl::fuzz::appendFixtureCamera(words);
    return words;
}
const std::vector<uint32_t> PROLOGUE = prologue();
constexpr size_t PROLOGUE_CAPACITY = 128;

alignas(16) uint32_t fuzzList[PROLOGUE_CAPACITY + MAX_WORDS + 2];
// Writable console memory the lists must never change.
alignas(16) uint32_t canary[CANARY_WORDS];
int handlerCalls = 0;

void onHandler(int, void *) { ++handlerCalls; }

uint32_t *uncachedList() { return reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(fuzzList) | UNCACHED_VIEW); }

int callbackId = -1;

}  // namespace

// The module's main, which the fuzz target never starts: with it the
// project's frame loop stays out of the image (fuzz/CMakeLists.txt).
extern "C" int mirlModuleMain(int, char *[]) { return 0; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!mirl::emu::console().boot(error)) {
        std::fprintf(stderr, "cannot boot the emulated console: %s\n", error.c_str());
        std::abort();
    }
    std::string card = mirl::fuzz::temporaryFuzzCard("engine_fuzz");
    mirl::emu::console().storage().setRoot(card, error);
    mirl::emu::console().engine().setWordBudget(WORD_BUDGET);
    if (PROLOGUE.size() > PROLOGUE_CAPACITY) std::abort();
    // Jumps may reach any console memory, and words there could aim a
    // transfer at the fuzzer's own data.
    mirl::emu::engine::confineWritesToVideoMemory(true);
    SceGeCallbackData callbacks{onHandler, nullptr, onHandler, nullptr};
    callbackId = sceGeSetCallback(&callbacks);
    for (size_t i = 0; i < CANARY_WORDS; ++i) canary[i] = static_cast<uint32_t>(i) * 0x9E3779B9u;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // Every input starts from the engine's power-on state and from the same
    // memory (video memory cleared, no words of a longer input left behind
    // its own), so that a finding, a slow input included, replays on its own.
    if (!mirl::emu::console().engine().resetState()) std::abort();
    std::memset(reinterpret_cast<void *>(uintptr_t{mirl::emu::VRAM_ADDRESS | UNCACHED_VIEW}), 0, mirl::emu::VRAM_BYTES);
    std::memset(uncachedList(), 0, sizeof fuzzList);
    // The fixture, in the video memory just cleared.
    auto *fixture = reinterpret_cast<uint8_t *>(uintptr_t{mirl::fuzz::FIXTURE_ADDRESS | UNCACHED_VIEW});
    for (uint32_t i = 0; i < mirl::fuzz::FIXTURE_BYTES; ++i) fixture[i] = mirl::fuzz::fixtureByte(i);
    std::memcpy(fixture, mirl::fuzz::FIXTURE_SPRITES, sizeof mirl::fuzz::FIXTURE_SPRITES);
    const uint8_t mode = data[0];
    ++data;
    --size;
    size_t words = std::min(size / 4, MAX_WORDS);
    uint32_t *const start = uncachedList();
    std::copy(PROLOGUE.begin(), PROLOGUE.end(), start);
    uint32_t *list = start + PROLOGUE.size();
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, data + i * 4, 4);
        // Transfer destinations in video memory (the low 24 bits stay random,
        // so many point past its end).
        const auto command = static_cast<Command>(mirl::emu::engine::opcodeOf(word));
        if (command == Command::REGION_END || command == Command::SCISSOR_END) word &= 0xFF000000 | CLIP_END_MASK;
        mirl::emu::engine::PrimitiveWord primitive{word};
        if (command == Command::DRAW_PRIMITIVES && primitive.count() > MAX_DRAW_VERTICES)
            word = primitive.count(primitive.count() & 0x1F).word;
        // Texture levels and palettes mostly in video memory, so that draws
        // get past the address check to the texel formats (mode bit 7 keeps
        // the addresses random).
        const uint32_t code = mirl::emu::engine::opcodeOf(word);
        const auto inTable = [code](Command first) { return code - opcode(first) < TEXTURE_LEVELS; };
        if (!(mode & 0x80)) {
            if (inTable(Command::TEXTURE_BUFFER_WIDTH))
                word = mirl::emu::engine::TextureBufferWidthWord{word}.highBits(VRAM_HIGH_BITS).word;
            if (command == Command::CLUT_ADDRESS_HIGH)
                word = mirl::emu::engine::AddressBaseWord{word}.highBits(VRAM_HIGH_BITS).word;
            if (inTable(Command::TEXTURE_ADDRESS) || command == Command::CLUT_ADDRESS) word &= 0xFF000000 | VRAM_OFFSET_MASK;
        }
        list[i] = word;
    }
    list[words] = 0x0F000000;      // finish
    list[words + 1] = 0x0C000000;  // end
    if (mode & 1) {
        // Released in steps through the stall address.
        int id = sceGeListEnQueue(start, list, callbackId, nullptr);
        if (id < 0) std::abort();
        size_t step = 1 + (mode >> 1) % 64;
        for (size_t released = 0; released < words + 2;) {
            released = std::min(words + 2, released + step);
            sceGeListUpdateStallAddr(id, list + released);
        }
        // Jumps past the last release point would wait there for ever: lift
        // the stall once the whole list is out.
        sceGeListUpdateStallAddr(id, nullptr);
        if (sceGeListSync(id, 0) != 0) std::abort();
    } else {
        int id = sceGeListEnQueue(start, nullptr, callbackId, nullptr);
        if (id < 0) std::abort();
        if (sceGeDrawSync(0) != 0) std::abort();
    }
    for (size_t i = 0; i < CANARY_WORDS; ++i)
        if (canary[i] != static_cast<uint32_t>(i) * 0x9E3779B9u) {
            std::fprintf(stderr, "the engine wrote outside video memory\n");
            std::abort();
        }
    return 0;
}
