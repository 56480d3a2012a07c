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

alignas(16) uint32_t fuzzList[MAX_WORDS + 2];
// Writable console memory the lists must never change.
alignas(16) uint32_t canary[CANARY_WORDS];
int handlerCalls = 0;

void onHandler(int, void *) { ++handlerCalls; }

uint32_t *uncachedList() { return reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(fuzzList) | UNCACHED_VIEW); }

int callbackId = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!mirl::emu::Console::instance().boot(error)) {
        std::fprintf(stderr, "cannot boot the emulated console: %s\n", error.c_str());
        std::abort();
    }
    std::string card = mirl::fuzz::temporaryFuzzCard("engine_fuzz");
    mirl::emu::Storage::instance().setRoot(card, error);
    mirl::emu::Engine::instance().setWordBudget(WORD_BUDGET);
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
    // The fixture again: draws of the last input may have written over it.
    auto *fixture = reinterpret_cast<uint8_t *>(uintptr_t{mirl::fuzz::FIXTURE_ADDRESS | UNCACHED_VIEW});
    for (uint32_t i = 0; i < mirl::fuzz::FIXTURE_BYTES; ++i) fixture[i] = mirl::fuzz::fixtureByte(i);
    std::memcpy(fixture, mirl::fuzz::FIXTURE_SPRITES, sizeof mirl::fuzz::FIXTURE_SPRITES);
    const uint8_t mode = data[0];
    ++data;
    --size;
    size_t words = std::min(size / 4, MAX_WORDS);
    uint32_t *list = uncachedList();
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, data + i * 4, 4);
        // Transfer destinations in video memory (the low 24 bits stay random,
        // so many point past its end).
        using mirl::emu::engine::Command;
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
        int id = sceGeListEnQueue(list, list, callbackId, nullptr);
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
        int id = sceGeListEnQueue(list, nullptr, callbackId, nullptr);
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
