/*
 * Walks a command list word by word from `start`, following jumps, calls and returns with the
 * address base in force, and records each word with a note on where its path went. A set of
 * physical addresses already met stops loops and repeat visits. A stack of call frames keeps each
 * call's return address and the base to restore. When a path ends inside a call, the walk unwinds
 * frames until it reaches a return address not yet met, and goes on from there.
 */
#include "engine/list_walk.h"

#include <unordered_set>

#include "engine/command_interpreter.h"
#include "memory/memory.h"

namespace mirl::emu::engine {

std::vector<WalkedWord> walkList(uint32_t start, const std::function<bool(uint32_t, uint32_t &)> &fetch) {
    std::vector<WalkedWord> walked;
    std::unordered_set<uint32_t> met;  // physical addresses
    // Masking to the physical address makes a cached and an uncached alias of one word count as
    // the same word.
    auto isMet = [&](uint32_t address) { return met.contains(address & PHYSICAL_MASK); };
    auto fetchable = [&](uint32_t address) {
        uint32_t word;
        return fetch(address, word);
    };
    AddressBaseWord base{};  // as at power-on
    std::vector<CallFrame> calls;
    uint32_t next = start;
    for (;;) {
        uint32_t word;
        if (!fetch(next, word)) break;  // the list's memory ends without an end word
        met.insert(next & PHYSICAL_MASK);
        // This reference is used only within this iteration, before the next emplace_back can move
        // the vector's storage.
        WalkedWord &at = walked.emplace_back(WalkedWord{next, word});
        // By default the walk goes on with the following word; a jump, call or return overwrites
        // `next`.
        next += 4;
        bool pathEnds = false;
        switch (static_cast<Command>(opcodeOf(word))) {
        case Command::ADDRESS_BASE: base = AddressBaseWord{argumentOf(word)}; break;
        case Command::JUMP:
            at.target = jumpTarget(base, AddressWord{argumentOf(word)});
            if (!fetchable(at.target)) {
                at.note = WalkNote::JumpOutside;
                pathEnds = true;
            } else if (isMet(at.target)) {
                at.note = WalkNote::JumpToMet;
                pathEnds = true;
            } else {
                next = at.target;
            }
            break;
        case Command::CALL:
            at.target = jumpTarget(base, AddressWord{argumentOf(word)});
            // Depth is checked first: a call beyond MAX_CALL_DEPTH is noted and skipped, and the
            // walk goes on with the word after it.
            if (calls.size() >= MAX_CALL_DEPTH) {
                at.note = WalkNote::CallTooDeep;
            } else if (!fetchable(at.target)) {
                at.note = WalkNote::CallOutside;
            } else if (isMet(at.target)) {
                at.note = WalkNote::CallToMet;
            } else {
                // The frame saves the base as it stands now, so a return restores it even if the
                // sublist set another base.
                calls.push_back({next, base.word});
                next = at.target;
            }
            break;
        case Command::RETURN:
            if (calls.empty()) {
                at.note = WalkNote::ReturnWithoutCall;
                break;
            }
            next = calls.back().returnAddress;
            base = AddressBaseWord{calls.back().base};
            calls.pop_back();
            break;
        case Command::END: return walked;
        default: break;
        }
        // This only applies to a word that has no note and did not end its path. For example, if
        // 0x110 was met before, the word at 0x10C gets RunsIntoMet with target 0x110. An
        // unfetchable `next` is left for the next fetch, which ends the walk.
        if (!pathEnds && at.note == WalkNote::None && isMet(next) && fetchable(next)) {
            at.note = WalkNote::RunsIntoMet;
            at.target = next;
            pathEnds = true;
        }
        if (!pathEnds) continue;
        // A path that ends inside a sublist: what it met before is taken to
        // return, so the walk goes on after the call.
        bool resumed = false;
        // A popped frame whose return address was also met is discarded, and the one below it is
        // tried; an empty stack ends the walk.
        while (!resumed && !calls.empty()) {
            next = calls.back().returnAddress;
            base = AddressBaseWord{calls.back().base};
            calls.pop_back();
            resumed = !isMet(next);
        }
        if (!resumed) break;
        at.backFromCall = true;
        at.resume = next;
    }
    return walked;
}

}  // namespace mirl::emu::engine
