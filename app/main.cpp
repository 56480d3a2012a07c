// The `mirl` command: the console on a PC, running the module built into it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "console.h"
#include "display/display.h"
#include "escaped_text.h"
#include "frame_capture.h"
#include "host_files.h"
#include "kernel/real_time_clock.h"
#include "kernel/scheduler.h"
#include "lcd_compare.h"
#include "lcd_png.h"
#include "lcd_recorder.h"
#include "list_text.h"
#include "options.h"
#include "pad/pad.h"
#include "run_report.h"
#include "services.h"
#include "storage/storage.h"
#include "wav_recorder.h"
#ifdef MIRL_HAVE_WINDOW
#include "window.h"
#endif

namespace {

// Exit statuses: 2 for bad usage and for host files, folders or a window that cannot be used; 1
// when the run or a later output fails; 3 when the LCD differs from --expect-lcd and nothing else
// set a status; otherwise the module's own exit status.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILURE_TO_RUN = 1;
constexpr int EXIT_LCD_DIFFERS = 3;
// A window run without --seconds lasts until the window is closed.
constexpr double WINDOW_RUN_SECONDS = 1e6;

// The window's key help for the usage text, or an empty string when built without a window.
std::string windowKeys() {
#ifdef MIRL_HAVE_WINDOW
    return mirl::emu::Window::keyHelp();
#else
    return "";
#endif
}

#ifdef MIRL_HAVE_WINDOW
// The folder that holds the card's folder: where the window saves pictures.
std::string besideTheCard(const std::string &card) {
    // A trailing slash leaves an empty filename after normalising, so it is dropped first:
    // cards/ms0 and cards/ms0/ both give the absolute path of cards.
    std::filesystem::path path = std::filesystem::absolute(card).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    return path.parent_path().string();
}
#endif

// Runs the module, in a window when asked; false with a message on failure.
bool runModule(const mirl::app::Options &options, mirl::emu::RunResult &result, std::string &error, int &status) {
    using namespace mirl;
    emu::RunOptions run;
    run.seconds = options.seconds;
    run.realtime = options.realtime;
    run.arguments = options.arguments;
    run.exitAt = options.exitAt;
    emu::Console &console = emu::console();
    // Without a window the run happens on this thread and its result is returned directly.
    if (!options.window) return console.run(run, result, error);
#ifdef MIRL_HAVE_WINDOW
    emu::Window window;
    if (!window.open(options.scale, besideTheCard(options.ms0), error)) {
        // A window that cannot open is reported with the usage status, not as a failed run.
        status = EXIT_USAGE;
        return false;
    }
    // A window run always goes at real speed, whatever --realtime says.
    run.realtime = true;
    if (!options.secondsGiven) run.seconds = WINDOW_RUN_SECONDS;
    std::atomic<bool> done{false};
    bool ran = false;
    // The console runs on its own thread while this one drives the window; done lets the window
    // loop see the end of the run, and ran and result are read only after join.
    std::thread runner([&] {
        ran = console.run(run, result, error);
        done = true;
    });
    // Closing the window asks the module to quit, as the console's home menu does.
    if (window.run([&] { return done.load(); })) console.requestExit();
    // join waits for the run to end, whether the module ended it or was asked to quit.
    runner.join();
    return ran;
#else
    error = "--window needs SDL2 when mirl is built, and this mirl was built without it: install SDL2's "
            "development files (Debian: libsdl2-dev) and build mirl again";
    status = EXIT_USAGE;
    return false;
#endif
}

// Error messages may quote what the user or the module gave: control bytes
// are shown escaped, never sent to the terminal.
void complain(const std::string &message) {
    // Every message goes to stderr after "mirl: ", with control bytes escaped, so a quoted name
    // with a newline stays on one line.
    std::fprintf(stderr, "mirl: %s\n", mirl::app::escapeControlBytes(message).c_str());
}

// The same for what goes to standard output.
std::string shown(const std::string &text) { return mirl::app::escapeControlBytes(text); }

// What reached the card, and then, per file, what failed: a file that did
// not reach the card whole, or was removed, is never listed as written.
void printCard(const std::string &root) {
    // Only records with written() set are listed; the heading is printed before the first of them,
    // so there is no heading when none qualify.
    auto records = mirl::emu::console().storage().fileRecords();
    bool wrote = false;
    for (const auto &record : records) {
        if (!record.written()) continue;
        if (!wrote) std::printf("The module wrote on the memory card (%s):\n", shown(root).c_str());
        wrote = true;
        // The record's path, minus its first four characters, is appended to the card's root to
        // name the host file.
        std::string host = root + record.path.substr(4);
        std::printf("  %s  written %llu time%s, %llu bytes in all -> %s\n", shown(record.path).c_str(),
                    static_cast<unsigned long long>(record.writeOpens), record.writeOpens == 1 ? "" : "s",
                    static_cast<unsigned long long>(record.bytesWritten), shown(host).c_str());
    }
    auto failed = mirl::emu::console().storage().failedFiles();
    // A file written but not whole is not "nothing": the failures say what it is.
    bool partlyWritten = std::any_of(failed.begin(), failed.end(),
                                     [](const auto &record) { return record.writeOpens > 0 && !record.removed; });
    // The "nothing" line appears only when no file was written whole and no failed file was left
    // partly written.
    if (!wrote && !partlyWritten)
        std::printf("The module wrote nothing on the memory card (%s).\n", shown(root).c_str());
    if (failed.empty()) return;
    std::printf("The memory card failed the module:\n");
    for (const auto &record : failed)
        std::printf("  %s: %s\n", shown(record.path).c_str(), shown(mirl::emu::describeFailures(record)).c_str());
}

void printStats() {
    std::printf("Console services called:\n");
    for (const auto &service : mirl::emu::serviceTable()) {
        uint64_t calls = mirl::emu::serviceCalls(service.name);
        // Services never called are left out.
        if (calls) std::printf("  %-32s %llu\n", service.name, static_cast<unsigned long long>(calls));
    }
    mirl::emu::Audio &audio = mirl::emu::console().audio();
    std::printf("Sound mix: %llu frames (%.3f s), %llu samples clipped\n",
                static_cast<unsigned long long>(audio.framesMixed()),
                static_cast<double>(audio.framesMixed()) / mirl::emu::AUDIO_FRAMES_PER_SECOND,
                static_cast<unsigned long long>(audio.samplesClipped()));
}

// Compares the LCD with the golden picture; on a difference, says how and
// writes the LCD and a difference picture into the current folder.
bool matchesGolden(const mirl::app::Options &options, const mirl::app::Picture &golden,
                   const mirl::app::Picture &lcd) {
    using namespace mirl::app;
    PictureDifference difference = comparePictures(lcd, golden, options.tolerance);
    if (difference.pixels == 0) {
        std::printf("The LCD matches %s.\n", shown(options.expectLcd).c_str());
        return true;
    }
    // The stem drops folder and extension: tests/title.png gives title.actual.png and
    // title.difference.png, in the current folder.
    std::string stem = std::filesystem::path(options.expectLcd).stem().string();
    std::string actualPath = stem + ".actual.png", differencePath = stem + ".difference.png";
    std::string error, written;
    // The difference picture is written only if the LCD picture was; the first error then takes
    // the place of the file names in the message.
    if (writePng(actualPath, lcd, error) &&
        writePng(differencePath, differencePicture(lcd, golden, options.tolerance), error))
        written = "; the LCD is in " + actualPath + ", the differing pixels in red in " + differencePath;
    else
        written = "; " + error;
    complain("the LCD differs from " + options.expectLcd + ": " + describeDifference(difference, options.tolerance) +
             written);
    return false;
}

// How the run ended, after "Ran the module ... for N console seconds".
std::string howItEnded(const mirl::emu::RunResult &result) {
    using End = mirl::emu::Console::RunEnd;
    char asked[64] = "";
    // UINT64_MAX means the module was never asked to quit; otherwise the time is in microseconds,
    // and 2500000 prints "asked to quit at 2.500 s, ".
    if (result.exitAskedAt != UINT64_MAX)
        std::snprintf(asked, sizeof asked, "asked to quit at %.3f s, ", result.exitAskedAt / 1e6);
    switch (static_cast<End>(result.end)) {
    // Ending at the time limit adds nothing after the sentence's seconds.
    case End::TimeUp: return "";
    case End::ModuleStopped:
        return std::string("; ") + asked + "it stopped and unloaded itself with status " +
               std::to_string(result.exitStatus);
    case End::ExitGame: return std::string("; ") + asked + "it ended the game (sceKernelExitGame)";
    case End::QuitWithoutCallback:
        return std::string("; ") + asked + "it had no exit callback, so the run ended there";
    case End::ExitCallbackIgnored:
        return std::string("; ") + asked + "its exit callback was called, but it had not ended the run " +
               std::to_string(mirl::emu::EXIT_CALLBACK_GRACE / 1000000) + " console seconds later";
    }
    // An end value outside the enum adds nothing.
    return "";
}

// Leaves without running destructors: module threads are parked, not ended.
[[noreturn]] void leave(int status) {
    // _Exit need not write out stdio buffers, so both streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char *argv[]) {
    using namespace mirl;
    app::Options options;
    std::string error;
    if (!app::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        complain(error);
        return EXIT_USAGE;
    }
    if (options.command == "help") {
        std::fputs(app::usage(windowKeys()).c_str(), stdout);
        return 0;
    }
    // Decoding a list dump needs no console: this returns before anything is checked or booted.
    if (options.command == "lists") {
        std::string text;
        if (!app::decodeListFile(options.listFile, options.listBase, text, error)) {
            complain(error);
            return EXIT_USAGE;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // Everything the run will need from the host is checked before it starts.
    if (!options.lcdPath.empty() && !app::checkFileTarget(options.lcdPath, error)) {
        complain("--lcd: " + error);
        return EXIT_USAGE;
    }
    // A missing card folder is made, formatted, with any missing folder
    // above it, when the card is set; what stands in its way is named now.
    if (std::string problem = app::folderProblem(options.ms0); !problem.empty()) {
        complain("--ms0: " + problem);
        return EXIT_USAGE;
    }
    app::WavRecorder sound;
    if (!options.audioPath.empty() && !sound.prepare(options.audioPath, error)) {
        complain("--audio: " + error);
        return EXIT_USAGE;
    }
    app::LcdRecorder recorder;
    if (!recorder.prepare(options, error)) {
        complain(error);
        return EXIT_USAGE;
    }
    app::FrameCapture capture;
    if (options.captureFrame && !capture.prepare(options.captureFrame, options.captureFolder, error)) {
        complain(error);
        return EXIT_USAGE;
    }
    app::Picture golden;
    // The golden picture is read before the run, so a missing or wrongly sized file stops the
    // command before any console time is spent.
    if (!options.expectLcd.empty() && !app::readLcdPng(options.expectLcd, golden, error)) {
        complain("--expect-lcd: " + error);
        return EXIT_USAGE;
    }
    emu::Console &console = emu::console();
    // A boot failure is a failure to run, status 1, unlike the usage errors above.
    if (!console.boot(error)) {
        complain(error);
        return EXIT_FAILURE_TO_RUN;
    }
    if (!emu::console().storage().setRoot(options.ms0, error)) {
        complain(error);
        return EXIT_USAGE;
    }
    console.watchdog().setNotice([](const std::string &notice) { complain(notice); });
    // The pad script is timed from the scheduler's clock as it stands now, before the run.
    emu::console().pad().setScript(options.holds, emu::console().scheduler().now());
    if (options.dateGiven) emu::RealTimeClock::setOrigin(options.dateTicks);
    // Every observer is attached after boot and before runModule starts the run.
    recorder.attach();
    capture.attach();
    if (!options.audioPath.empty()) sound.attach();
    emu::RunResult result;
    // Preset to 1, so a failed run leaves with it unless runModule chose 2 for a window problem.
    int status = EXIT_FAILURE_TO_RUN;
    if (!runModule(options, result, error, status)) {
        complain(error);
        // A failed run leaves at once, with no card, picture or sound report.
        leave(status);
    }
    std::printf("Ran the module %s for %.3f console seconds%s.\n", shown(console.module().name).c_str(),
                result.consoleTime / 1e6, howItEnded(result).c_str());
    // From here on the module's own exit status is the command's, unless a later output fails (1)
    // or the LCD differs (3).
    status = result.exitStatus;
    // The sound up to the end of the run is final now.
    emu::console().audio().flush(result.consoleTime);
    printCard(emu::console().storage().root());
    if (std::string heap = app::heapSummary(); !heap.empty()) std::printf("%s\n", heap.c_str());
    for (const auto &path : recorder.written()) std::printf("A picture of the LCD: %s\n", shown(path).c_str());
    if (!recorder.failure().empty()) {
        complain(recorder.failure());
        status = EXIT_FAILURE_TO_RUN;
    }
    if (options.captureFrame) {
        for (const auto &path : capture.written())
            std::printf("Frame %llu: %s\n", static_cast<unsigned long long>(options.captureFrame), shown(path).c_str());
        // stdout is flushed before the stderr notices, so the frame lines come first when both go
        // to one terminal.
        std::fflush(stdout);
        if (!capture.notice().empty()) complain(capture.notice());
        if (!capture.failure().empty()) {
            complain(capture.failure());
            status = EXIT_FAILURE_TO_RUN;
        }
    }
    // The LCD as it stands at the end of the run, used both for --lcd and for the golden
    // comparison.
    app::Picture lcd{emu::LCD_WIDTH, emu::LCD_HEIGHT, emu::console().display().lcd()};
    if (!options.lcdPath.empty()) {
        if (app::writePng(options.lcdPath, lcd, error)) {
            std::printf("The LCD picture at the end of the run: %s\n", shown(options.lcdPath).c_str());
        } else {
            complain(error);
            status = EXIT_FAILURE_TO_RUN;
        }
    }
    if (!options.audioPath.empty()) {
        if (sound.finish(result.consoleTime, error)) {
            std::printf("The sound of the run: %s (%.3f seconds)\n", shown(options.audioPath).c_str(),
                        static_cast<double>(sound.frames()) / emu::AUDIO_FRAMES_PER_SECOND);
        } else {
            complain(error);
            status = EXIT_FAILURE_TO_RUN;
        }
        // Sound cut off at the file's limit is reported, but it leaves the status as it was.
        if (sound.framesLeftOut())
            complain("the sound of the run goes on past the 4 GiB a WAV file can hold: " + options.audioPath +
                     " holds its first " + std::to_string(sound.frames() / emu::AUDIO_FRAMES_PER_SECOND) + " seconds");
    }
    // Compared after every other output; a difference sets 3 only when status is still 0, so an
    // earlier failure or the module's own nonzero status wins.
    if (!options.expectLcd.empty() && !matchesGolden(options, golden, lcd) && status == 0) status = EXIT_LCD_DIFFERS;
    if (options.stats) {
        printStats();
        std::printf("Graphics engine counters:\n%s", app::engineStatistics().c_str());
    }
    // Flushed so the report lines on stderr follow everything printed so far.
    std::fflush(stdout);
    for (const auto &line : app::runReport(console.module())) complain(line);
    // result.end is stored as an int and compared here with the RunEnd value.
    if (result.end == static_cast<int>(emu::Console::RunEnd::ExitCallbackIgnored))
        complain("the module was asked to quit at " + std::to_string(result.exitAskedAt / 1000) +
                 " ms and its exit callback was called, but the module had not ended the run " +
                 std::to_string(emu::EXIT_CALLBACK_GRACE / 1000000) +
                 " console seconds later (does its callback's thread wait with callbacks, "
                 "sceKernelSleepThreadCB, or call sceKernelCheckCallback?)");
    // The command's status is whatever the steps above left, with 0 only when the module's status
    // was 0 and nothing failed.
    leave(status);
}
