// Frame capture: everything the graphics engine did during one frame.
//
// Frame N is console time from vertical blank N-1 to blank N. Into its folder
// go: lists.txt, the state the frame starts with (the registers that decide
// how a draw comes out, as its first word finds them), then every command
// word the engine executed in that time, in order, decoded field by field,
// with the vertices of each draw (in transform mode with the screen position
// the engine's transform path gives each); a PNG of
// each texture a draw sampled (level 0, as the draw's registers describe
// it); and the LCD before (blank N-1) and after (blank N) the frame.
// lists.txt stops at MAX_LISTS_BYTES (a list that loops for ever would fill
// the disk), with a last line that says so and how many words are missing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/texture_formats.h"

namespace mirl::app {

constexpr size_t MAX_LISTS_BYTES = 64 * 1024 * 1024;

class FrameCapture {
public:
    // `listsLimit`: bytes of lists.txt, a whole number of MiB.
    explicit FrameCapture(size_t listsLimit = MAX_LISTS_BYTES) : listsLimit_(listsLimit) {}
    // Makes the folder (and any missing folder above it); false with a message.
    bool prepare(uint64_t frame, const std::string &folder, std::string &error);
    // Has the console and the engine call back; nothing happens without it.
    void attach();

    // After the run.
    std::vector<std::string> written();
    // What was left out of lists.txt (empty if nothing), and the first failure.
    std::string notice();
    std::string failure();

private:
    void onBlank(uint64_t blank);
    void onCommand(const emu::TracedCommand &command);
    void saveTexture(const emu::engine::RegisterFile &registers, const emu::engine::PaletteMemory &palette);
    void write(const std::string &name, const std::string &text);
    void saveLcd(const std::string &name);
    std::string cutShort() const;  // what lists.txt leaves out
    // Lists the console time the last draw took, now that the engine's
    // work has moved on to `work`.
    void listDrawCost(uint64_t work);

    uint64_t frame_ = 0;
    std::string folder_;
    std::mutex mutex_;  // the thread running a list and the clock's both call in
    bool recording_ = false;
    bool done_ = false;
    const size_t listsLimit_;
    std::string lists_;
    bool drawPending_ = false;  // a draw listed whose cost is not yet
    uint64_t drawWork_ = 0;     // the engine's work before it
    std::atomic<bool> overflowing_{false};  // recording, past the limit
    std::atomic<uint64_t> unlisted_{0};     // command words executed past the limit
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> textures_;  // address, size word, format
    std::vector<std::string> written_;
    std::string failure_;
};

}  // namespace mirl::app
