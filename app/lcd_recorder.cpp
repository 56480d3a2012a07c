/*
 * Saves LCD pictures during a run: prepare checks every target and only then stores the options,
 * attach registers console callbacks for each moment and for every N-th vertical blank, and each
 * callback calls take, which writes one PNG at once and keeps its path or the first error. prepare
 * must succeed before attach, and the recorder must outlive the run, as the callbacks hold this.
 */
#include "lcd_recorder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "console.h"
#include "display/display.h"
#include "host_files.h"
#include "lcd_png.h"

namespace mirl::app {

bool isSequenceName(const std::string &name) {
    constexpr std::string_view PREFIX = "frame-", SUFFIX = ".png";
    // The length check asks for at least six digits: frame-000060.png and frame-1234567.png pass,
    // frame-12.png fails; the digits test then refuses frame-00a060.png.
    if (name.size() < PREFIX.size() + 6 + SUFFIX.size() || !name.starts_with(PREFIX) || !name.ends_with(SUFFIX))
        return false;
    const std::string digits = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string sequencePath(const std::string &folder, uint64_t blank) {
    char name[40];
    // Padded to six digits, so blank 60 gives frame-000060.png; from blank 1000000 the name grows
    // to seven digits, which isSequenceName still accepts.
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(blank));
    return (std::filesystem::path(folder) / name).string();
}

bool LcdRecorder::prepare(const Options &options, std::string &error) {
    for (const auto &at : options.lcdAt)
        if (!checkFileTarget(at.path, error)) {
            error = "--lcd-at: " + error;
            return false;
        }
    if (options.lcdEvery > 0) {
        const std::string &folder = options.lcdEveryFolder;
        // The folder is made first because checkFileTarget needs the target's folder to exist; the
        // file for blank 0 stands for every file of the sequence.
        if (!makeFolders(folder, error) || !checkFileTarget(sequencePath(folder, 0), error) ||
            !checkFolderEntries(folder, isSequenceName, error)) {
            error = "--lcd-every: " + error;
            return false;
        }
    }
    moments_ = options.lcdAt;
    every_ = options.lcdEvery;
    folder_ = options.lcdEveryFolder;
    return true;
}

void LcdRecorder::attach() {
    emu::Console &console = emu::console();
    for (const auto &at : moments_) {
        std::string path = at.path;
        // Seconds become microseconds of console time, rounded to the nearest: 1.5 gives 1500000.
        console.observeAt(static_cast<uint64_t>(std::llround(at.seconds * 1e6)), [this, path] { take(path); });
    }
    if (every_ > 0)
        console.addFrameObserver([this](uint64_t blank) {
            // With every_ at 30 this takes blanks 30, 60, 90 and so on, and blank 0 too if it is
            // reported, since 0 % 30 is 0.
            if (blank % static_cast<uint64_t>(every_) == 0) take(sequencePath(folder_, blank));
        });
}

void LcdRecorder::take(const std::string &path) {
    if (!failure_.empty()) return;  // one failure is enough to say
    Picture lcd{emu::LCD_WIDTH, emu::LCD_HEIGHT, emu::console().display().lcd()};
    std::string error;
    if (writePng(path, lcd, error)) written_.push_back(path);
    else failure_ = error;
}

std::vector<std::string> LcdRecorder::written() const { return written_; }
std::string LcdRecorder::failure() const { return failure_; }

}  // namespace mirl::app
