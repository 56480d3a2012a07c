/*
 * Collects the graphics engine's busy periods into busy time per frame, and finds runs of unbroken
 * work that a vertical blank fell inside. add splits each period at frame edges into busy_ and
 * merges touching periods into one open burst. A burst is checked for blanks only when a later,
 * separate period closes it. The reports read the recorded misses plus the still-open burst
 * through allMisses without changing any state, so they can be called at any point.
 */
#include "engine/frame_budget.h"

#include <algorithm>
#include <cstdio>

#include "display/vertical_blank.h"
#include "engine/work_cost.h"

namespace mirl::emu::engine {
namespace {

constexpr uint64_t PS = PICOSECONDS_PER_MICROSECOND;
// Frames whose busy time is kept (about 19 console hours); later work
// still counts towards the blanks missed.
constexpr uint64_t MAX_FRAMES = uint64_t{1} << 22;
// Stretches of missed blanks the report names one by one.
constexpr size_t MAX_REPORTED_STRETCHES = 8;

// The frame holding a time is the count of blanks up to that time's microsecond.
uint64_t frameAt(uint64_t picoseconds) { return VerticalBlank::countUpTo(picoseconds / PS); }

// Reads the time of blank 1 (in microseconds) as the length of a frame, in milliseconds.
double frameMilliseconds() { return static_cast<double>(VerticalBlank::time(1)) / 1000.0; }

// Output past 159 characters is cut off, and the pattern may use at most two doubles.
std::string format(const char *pattern, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

void FrameBudget::add(uint64_t start, uint64_t end) {
    // Empty or reversed periods add no time and open no burst.
    if (end <= start) return;
    // Each frame takes the part of the period between its own blanks. For example, with 16.7 ms
    // frames, 10 to 20 ms adds 6.7 ms to frame 0 and 3.3 ms to frame 1. The loop stops at the
    // first frame that starts at or after end. Frames past MAX_FRAMES get no busy time, but the
    // burst below is still kept.
    for (uint64_t frame = frameAt(start); frame < MAX_FRAMES; ++frame) {
        const uint64_t from = std::max(start, VerticalBlank::time(frame) * PS);
        const uint64_t to = std::min(end, VerticalBlank::time(frame + 1) * PS);
        if (from >= end) break;
        if (busy_.size() <= frame) busy_.resize(frame + 1);
        if (to > from) busy_[frame] += to - from;
    }
    // A period that starts at or before the open burst's end extends that burst, so back-to-back
    // work is judged as one burst.
    if (isOpen_ && start <= open_.end) {
        open_.end = std::max(open_.end, end);
        return;
    }
    if (isOpen_) close(open_);
    open_ = {start, end};
    isOpen_ = true;
}

void FrameBudget::close(const Burst &burst) {
    // The blanks that came strictly inside the burst.
    const uint64_t blanks = VerticalBlank::countUpTo((burst.end - 1) / PS) - VerticalBlank::countUpTo(burst.start / PS);
    if (blanks > 0) misses_.push_back({frameAt(burst.start), blanks, burst.end - burst.start});
}

std::vector<FrameBudget::Miss> FrameBudget::allMisses() const {
    // Closing a copy counts the open burst without closing the real one.
    FrameBudget copy;
    copy.misses_ = misses_;
    if (isOpen_) copy.close(open_);
    return copy.misses_;
}

uint64_t FrameBudget::blanksMissed() const {
    uint64_t blanks = 0;
    for (const Miss &miss : allMisses()) blanks += miss.blanks;
    return blanks;
}

std::vector<std::string> FrameBudget::statistics() const {
    uint64_t frames = 0, total = 0, most = 0, mostFrame = 0;
    for (uint64_t frame = 0; frame < busy_.size(); ++frame) {
        if (busy_[frame] == 0) continue;
        ++frames;
        total += busy_[frame];
        if (busy_[frame] > most) most = busy_[frame], mostFrame = frame;
    }
    std::vector<std::string> lines{"frames with engine work " + std::to_string(frames)};
    if (frames > 0) {
        // Dividing picoseconds by 1e9 gives milliseconds.
        const double mean = static_cast<double>(total) / static_cast<double>(frames) / 1e9;
        const double peak = static_cast<double>(most) / 1e9;
        lines.push_back("engine busy per frame: mean " + format("%.2f ms (%.1f %% of a frame)", mean, 100 * mean / frameMilliseconds()) +
                        ", most " + format("%.2f ms (%.1f %%)", peak, 100 * peak / frameMilliseconds()) + " in frame " +
                        std::to_string(mostFrame));
    }
    lines.push_back("blanks missed " + std::to_string(blanksMissed()));
    return lines;
}

std::vector<std::string> FrameBudget::missedBlanks() const {
    struct Stretch {
        uint64_t first, last, blanks, longest;
    };
    std::vector<Stretch> stretches;
    for (const Miss &miss : allMisses()) {
        // The first frame plus the blanks missed is the frame in which the burst ended.
        const uint64_t last = miss.frame + miss.blanks;
        // A miss that starts no later than the frame after the stretch's last frame joins that
        // stretch, so adjacent misses report as one line.
        if (!stretches.empty() && miss.frame <= stretches.back().last + 1) {
            Stretch &stretch = stretches.back();
            stretch.last = std::max(stretch.last, last);
            stretch.blanks += miss.blanks;
            stretch.longest = std::max(stretch.longest, miss.length);
        } else {
            stretches.push_back({miss.frame, last, miss.blanks, miss.length});
        }
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < stretches.size() && i < MAX_REPORTED_STRETCHES; ++i) {
        const Stretch &s = stretches[i];
        const double longest = static_cast<double>(s.longest) / 1e9;
        // Work shorter than a frame misses a blank only by starting late.
        const std::string why =
            longest < frameMilliseconds()
                ? format("the graphics engine's work, up to %.1f ms of a frame's %.1f ms, started too late to end "
                         "before the blank",
                         longest, frameMilliseconds())
                : format("the graphics engine needed up to %.1f ms of %.1f ms", longest, frameMilliseconds());
        lines.push_back("frames " + std::to_string(s.first) + "\u2013" + std::to_string(s.last) + ": " + why + "; " +
                        std::to_string(s.blanks) + (s.blanks == 1 ? " blank" : " blanks") + " missed");
    }
    // Stretches beyond the named ones are reported only as a count.
    if (stretches.size() > MAX_REPORTED_STRETCHES) {
        const size_t more = stretches.size() - MAX_REPORTED_STRETCHES;
        lines.push_back("the graphics engine missed blanks in " + std::to_string(more) + " more stretch" +
                        (more == 1 ? "" : "es") + " of frames");
    }
    return lines;
}

}  // namespace mirl::emu::engine
