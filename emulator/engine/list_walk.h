// The words of a list in the order the engine meets them, without carrying
// them out: jumps and calls followed (with the address base the words before
// them set), returns back after their call, an end word ending the walk; for
// tools that decode lists (`mirl lists`), so that data a jump skips is not
// read as commands. Every word is met once: a path that comes back to a word
// already met (a loop, or a second call of the same sublist) stops there, and
// the walk says so.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mirl::emu::engine {

// What happened at a word besides the word itself.
enum class WalkNote : uint8_t {
    None,
    JumpToMet,          // a jump to a word met before: this path ends
    CallToMet,          // a call of a sublist met before: not walked again; the walk goes on after it
    RunsIntoMet,        // the word after this one was met before: this path ends
    JumpOutside,        // a jump to where there is no word to walk: this path ends
    CallOutside,        // a call to where there is no word to walk: not followed
    ReturnWithoutCall,  // skipped, as the engine skips it
    CallTooDeep,        // skipped, as the engine skips it
};

struct WalkedWord {
    uint32_t address = 0;
    uint32_t word = 0;
    WalkNote note = WalkNote::None;
    uint32_t target = 0;  // of a jump or call; for RunsIntoMet, the next word
    // When this word ends a path inside a call, the walk goes back to the
    // word after that call.
    bool backFromCall = false;
    uint32_t resume = 0;
};

// `fetch(address, word)` gives the word at an address, or false where there
// is none to walk. Addresses are compared physically (an uncached view and
// the cached one are the same word).
std::vector<WalkedWord> walkList(uint32_t start, const std::function<bool(uint32_t address, uint32_t &word)> &fetch);

}  // namespace mirl::emu::engine
