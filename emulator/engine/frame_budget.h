// The engine's share of each frame: when the engine was busy in console
// time, frame by frame (a frame runs from one vertical blank to the next),
// and the blanks that came while it was still drawing (a frame that missed
// its blank, as on the console).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirl::emu::engine {

class FrameBudget {
public:
    // The engine was busy from `start` to `end` (picoseconds of console
    // time; periods come in order and do not overlap).
    void add(uint64_t start, uint64_t end);

    // Frames that had engine work, their busy time and the blanks missed,
    // for --stats: "frames with engine work 600", "engine busy per frame:
    // mean 2.10 ms (12.6 % of a frame), most 21.40 ms (128.3 %) in frame
    // 151", "blanks missed 12".
    std::vector<std::string> statistics() const;
    // For the end-of-run report, empty when no blank was missed: "frames
    // 120-180: the graphics engine needed up to 21.4 ms of 16.7 ms; 12
    // blanks missed", a line per stretch of frames that missed blanks.
    std::vector<std::string> missedBlanks() const;
    // Vertical blanks missed so far.
    uint64_t blanksMissed() const;

private:
    // A stretch of uninterrupted engine work.
    struct Burst {
        uint64_t start = 0, end = 0;  // picoseconds
    };
    // Busy work that ran across blanks: its first frame, the blanks it
    // missed, how long it took.
    struct Miss {
        uint64_t frame, blanks, length;
    };
    void close(const Burst &burst);
    // The misses so far, the burst still open included.
    std::vector<Miss> allMisses() const;

    std::vector<uint64_t> busy_;  // picoseconds by frame number, up to MAX_FRAMES
    std::vector<Miss> misses_;
    Burst open_;
    bool isOpen_ = false;
};

}  // namespace mirl::emu::engine
