// Pictures of the LCD taken while a run goes on: at given moments of
// console time (--lcd-at) and every few frames (--lcd-every), each written
// as a PNG file as soon as it is taken, so a long sequence never piles up
// in memory. Written on the console's clock, so the same run gives the
// same pictures every time.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace mirl::app {

class LcdRecorder {
public:
    // Checks every target before the run, and makes the sequence's folder
    // (and any missing folder above it); false with a message.
    bool prepare(const Options &options, std::string &error);
    // Has the console call back at the moments and frames wanted.
    void attach();

    // After the run: the pictures written, and the first failure (empty if none).
    std::vector<std::string> written() const;
    std::string failure() const;

private:
    void take(const std::string &path);

    std::vector<LcdAt> moments_;
    int every_ = 0;
    std::string folder_;
    // Touched only with the clock's lock held, or after the run.
    std::vector<std::string> written_;
    std::string failure_;
};

// The file of the sequence for vertical blank `blank`: FOLDER/frame-000060.png.
std::string sequencePath(const std::string &folder, uint64_t blank);
// Whether a file name is one of a sequence's (frame-, six or more digits, .png).
bool isSequenceName(const std::string &name);

}  // namespace mirl::app
