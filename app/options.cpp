/*
 * Turns the words after the program name into an Options record for one of three commands: help,
 * lists or run. parseOptions picks the command from the first word and hands lists to
 * parseListsOptions. For run it walks the options in turn, and each option takes its value words
 * through a shared lambda that advances the index. Checks that relate one option to another wait
 * until every word is read, since --seconds may come after --exit-at, --lcd-at or --capture-frame.
 * On failure a message for the user goes into error, false is returned, and options may be left
 * partly filled.
 */
#include "options.h"

#include <mirl/runtime.h>

#include <sstream>

#include "display/vertical_blank.h"
#include "kernel/real_time_clock.h"
#include "host_files.h"

namespace mirl::app {
namespace {

using emu::parsePlainDecimal;

// Upper bound shared by --seconds, --exit-at and --lcd-at; only this upper bound is checked here.
constexpr double MAX_SECONDS = 1e6;
// A pad script is a few lines; anything bigger is not one.
constexpr size_t MAX_PAD_FILE_BYTES = 16 * 1024 * 1024;
// The module's argument vector holds its own path and at most this many more.
constexpr size_t MAX_MODULE_ARGUMENTS = RT_MAX_ARGUMENTS - 1;

// Appends the file to script as one comma-joined pad script, one hold per line, with everything
// from '#' to the end of a line dropped. For example "L@1-2 # fire\nCROSS@3-4" becomes "L@1-2
// ,CROSS@3-4,", and every line, the last included, is followed by a comma.
bool readPadFile(const std::string &path, std::string &script, std::string &error) {
    std::string bytes;
    // Reached by "--pad @", since the caller passes the text after '@'.
    if (path.empty()) {
        error = "--pad @FILE wants a file name after @";
        return false;
    }
    // readHostFile fills error itself on failure, so its message is passed on unchanged.
    if (!readHostFile("the pad script file", path, MAX_PAD_FILE_BYTES, Devices::Refused, bytes, error)) return false;
    std::istringstream file(bytes);
    std::string line;
    // Lines are numbered from 1 for messages; std::getline drops the '\n' but keeps a '\r' from
    // CRLF line ends.
    for (int number = 1; std::getline(file, line); ++number) {
        // An embedded NUL would otherwise pass into the script unnoticed; it is reported with its
        // line number.
        if (line.find('\0') != std::string::npos) {
            error = "pad script file " + path + ", line " + std::to_string(number) + ": a NUL byte is not text";
            return false;
        }
        // '#' starts a comment anywhere on the line, so a hold can carry a trailing note.
        size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        script += line + ",";
    }
    return true;
}

// A whole number from `lowest` to `highest`, digits only.
bool parseWhole(const std::string &text, long lowest, long highest, long &value) {
    // At most 9 digits keeps the value at 999999999 or below, which fits a 32-bit long, so
    // std::stol cannot throw; the digit check also rules out signs, spaces and the empty text.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stol(text);
    return value >= lowest && value <= highest;
}

// "@1-2" is a hold without a button, not a file name.
bool looksLikeTimes(const std::string &text) {
    // True when the text holds a dash and both sides of the first dash parse as plain decimals.
    // For example "1-2" and "10.5-10.6" are times, "holds.txt" has no dash and "a-b" fails to
    // parse.
    size_t dash = text.find('-');
    double ignored;
    return dash != std::string::npos && parsePlainDecimal(text.substr(0, dash), ignored) &&
           parsePlainDecimal(text.substr(dash + 1), ignored);
}

// arguments[0] is "lists". The first word not starting with '-' becomes the list file, and --base
// takes a hexadecimal value and may repeat, with the last one kept. Any other word fails: a second
// file, an unknown dash word or an empty word.
bool parseListsOptions(const std::vector<std::string> &arguments, Options &options, std::string &error) {
    options.command = "lists";
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--base") {
            // A missing value becomes empty text, which the check below refuses with the --base
            // message.
            std::string text = i + 1 < arguments.size() ? arguments[++i] : "";
            // Only a lowercase "0x" prefix is dropped; "0X10" then fails on the 'X', and "0x"
            // alone becomes empty and is refused.
            if (text.rfind("0x", 0) == 0) text.erase(0, 2);
            // Eight hex digits at most, so the value fits uint32_t and std::stoul cannot go out of
            // range.
            if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                error = "--base wants a hexadecimal address such as 0880a000";
                return false;
            }
            options.listBase = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        } else if (arguments[i].empty()) {
            error = "mirl lists wants a list file, not an empty name";
            return false;
        } else if (options.listFile.empty() && arguments[i][0] != '-') {
            options.listFile = arguments[i];
        } else {
            error = "mirl lists wants one list file and at most --base ADDRESS, not \"" + arguments[i] + "\"";
            return false;
        }
    }
    // Catches "mirl lists --base 100" and a bare "mirl lists".
    if (options.listFile.empty()) {
        error = "mirl lists wants a list file: mirl lists FILE [--base ADDRESS]";
        return false;
    }
    return true;
}

}  // namespace

// The button list comes from emu::Pad::buttonNames, so it always matches the names the pad script
// parser uses.
std::string usage(const std::string &keys) {
    std::ostringstream text;
    text << "usage: mirl run [options]\n"
            "       mirl lists FILE [--base ADDRESS]\n"
            "       mirl --help\n"
            "\n"
            "Runs the module on the emulated console: it is loaded, its main thread\n"
            "starts, and console time runs for the given number of seconds (virtual\n"
            "time by default: ten console seconds of waiting cost no real time).\n"
            "\n"
            "options of run:\n"
            "  --seconds N      console seconds to run (decimals allowed; default 12)\n"
            "  --ms0 DIR        host folder used as the memory card ms0:/ (default ./ms0);\n"
            "                   a missing one is created as a freshly formatted card:\n"
            "                   MUSIC/, PICTURE/, PSP/GAME/, VIDEO/ (and so are missing\n"
            "                   folders above it)\n"
            "  --pad SCRIPT     buttons held over console time, a comma-separated list of\n"
            "                   BUTTON[+BUTTON...]@START-END in seconds, e.g. L@10.5-10.6\n"
            "                   or L+CROSS@11-12; STICK=X,Y (0 to 255, 128 the centre)\n"
            "                   holds the analog stick, e.g. STICK=255,128@2-3; --pad\n"
            "                   @FILE reads one hold per line\n"
            "                   (a regular file of at most 16 MiB)\n"
            "  --realtime       run console time at the speed of the host clock\n"
            "  --exit-at T      at console second T, ask the module to quit as the console's\n"
            "                   home menu does: its exit callback is called (the run ends\n"
            "                   at once when it has none, or 2 console seconds later when\n"
            "                   it does not end the run itself)\n"
            "  --date DATE      the date and time (UTC) at console time zero, as the\n"
            "                   real-time clock reads it: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS\n"
            "                   (default 2020-01-01T00:00:00)\n"
            "  --lcd FILE.png   write the LCD picture at the end of the run (whole or not at\n"
            "                   all: an earlier picture survives a failed write) to a\n"
            "                   regular file or a device; a FIFO or a folder is refused\n"
            "  --audio FILE.wav write the console's sound mix of the whole run (44.1 kHz,\n"
            "                   16-bit stereo) at its end, the same way as --lcd\n"
            "  --lcd-at T FILE.png\n"
            "                   write the LCD picture at console second T (repeatable)\n"
            "  --expect-lcd FILE.png\n"
            "                   compare the LCD at the end with this 480x272 picture:\n"
            "                   when it differs, say how, write a difference picture and\n"
            "                   exit 3\n"
            "  --tolerance N    with --expect-lcd: a channel may differ by up to N (0-255;\n"
            "                   default 0)\n"
            "  --lcd-every N DIR\n"
            "                   write the LCD every N frames into DIR as frame-NNNNNN.png\n"
            "                   (numbered by vertical blank; DIR is made if missing)\n"
            "  --capture-frame N DIR\n"
            "                   write what the graphics engine did in frame N (from blank\n"
            "                   N-1 to blank N) into DIR: lists.txt (the state the frame\n"
            "                   starts with, every command, decoded, with the vertices of\n"
            "                   each draw and their screen positions), the textures it sampled\n"
            "                   and the LCD before and after; DIR is made if missing, and\n"
            "                   lists.txt stops at 64 MiB, saying what it leaves out\n"
            "  --arg TEXT       a further string of the module's argument block after its\n"
            "                   own path (repeatable, at most 18 times)\n"
            "  --stats          print how often the module called each console service, and\n"
            "                   the graphics engine's counters\n"
            "  --window         show the LCD in a window, on real time, with the keyboard as\n"
            "                   the pad, and play the sound; runs until the window is\n"
            "                   closed unless --seconds is given\n"
            "  --scale N        window scale factor, 1 to 8 (default 2)\n"
            "  --help           this text\n"
            "\n"
            "mirl lists FILE decodes a raw list dump (32-bit little-endian words, a regular\n"
            "file or a device, at most 64 MiB), one line per command, in the order the\n"
            "engine meets them: jumps and calls followed, each word once, words no path\n"
            "reaches (inline data) left out and named at the end; --base gives the\n"
            "address of its first word (hex); the words may not run past ffffffff.\n"
            "\n"
            "buttons:";
    for (const auto &button : emu::Pad::buttonNames()) text << " " << button.name;
    text << "\n";
    // The key section appears only when the caller passes bindings.
    if (!keys.empty()) text << "\nkeys in the window:\n" << keys;
    return text.str();
}

// Only the first word chooses the command. Any of "--help", "-h" or "help" gives the help command
// before the other words are looked at.
bool parseOptions(const std::vector<std::string> &arguments, Options &options, std::string &error) {
    if (arguments.empty()) {
        error = "no command given; try: mirl run, or mirl --help";
        return false;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        options.command = "help";
        return true;
    }
    if (arguments[0] == "lists") return parseListsOptions(arguments, options, error);
    if (arguments[0] != "run") {
        error = "unknown command \"" + arguments[0] + "\"; try: mirl run, mirl lists, or mirl --help";
        return false;
    }
    options.command = "run";
    // Each iteration handles one option. A value-taking option also consumes its value words
    // through value(), so the loop's ++i lands on the next option.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &option = arguments[i];
        // Takes the next word as the option's value and moves i past it, or sets the "needs a
        // value" error at the end of the arguments. An empty word is accepted here, so options
        // that need a non-empty value check for that afterwards.
        auto value = [&](std::string &out) {
            if (i + 1 >= arguments.size()) {
                error = "option " + option + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        // Inside run, --help ends parsing at once with success, so later words go unchecked, wrong
        // ones included.
        if (option == "--help" || option == "-h") {
            options.command = "help";
            return true;
        } else if (option == "--seconds") {
            if (!value(text)) return false;
            double seconds = 0;
            if (!emu::parsePlainDecimal(text, seconds) || seconds > MAX_SECONDS) {
                error = "--seconds wants a number of console seconds from 0 to 1000000, not \"" + text + "\"";
                return false;
            }
            options.seconds = seconds;
            // The text as given is kept so the later end-of-run messages quote the user's own
            // spelling, such as "12.50".
            options.secondsText = text;
            // Decides, with --window, whether the run is endless.
            options.secondsGiven = true;
        } else if (option == "--ms0") {
            if (!value(options.ms0)) return false;
            if (options.ms0.empty()) {
                error = "--ms0 wants a folder";
                return false;
            }
        } else if (option == "--pad") {
            if (!value(text)) return false;
            std::string script = text;
            // A value starting with '@' names a pad file, unless the rest looks like a time range.
            // A file whose name looks like times can still be reached as "@./1-2".
            if (!text.empty() && text[0] == '@') {
                if (looksLikeTimes(text.substr(1))) {
                    error = "pad hold \"" + text + "\" has no button before @ (for a file of that name, write @./" +
                            text.substr(1) + ")";
                    return false;
                }
                // script held the raw text and readPadFile appends, so it must start empty.
                script.clear();
                if (!readPadFile(text.substr(1), script, error)) return false;
            }
            // parseScript fills holds and writes its own message into error on failure; padScript
            // keeps the script it was given, which for a file is the joined text.
            if (!emu::Pad::parseScript(script, options.holds, error)) return false;
            options.padScript = script;
        } else if (option == "--realtime") {
            options.realtime = true;
        } else if (option == "--exit-at") {
            if (!value(options.exitAtText)) return false;
            // exitAt stays -1 unless given, and the negative value never exceeds seconds, so the
            // later check passes when --exit-at is absent.
            if (!parsePlainDecimal(options.exitAtText, options.exitAt) || options.exitAt > MAX_SECONDS) {
                error = "--exit-at wants a console second from 0 to 1000000, not \"" + options.exitAtText + "\"";
                return false;
            }
        } else if (option == "--date") {
            if (!value(text)) return false;
            // parseDate writes its own reason into error, and it is prefixed here with the
            // option's name.
            if (!emu::RealTimeClock::parseDate(text, options.dateTicks, error)) {
                error = "--date: " + error;
                return false;
            }
            options.dateGiven = true;
        } else if (option == "--lcd") {
            if (!value(options.lcdPath)) return false;
            if (options.lcdPath.empty()) {
                error = "--lcd wants a picture file";
                return false;
            }
        } else if (option == "--audio") {
            if (!value(options.audioPath)) return false;
            if (options.audioPath.empty()) {
                error = "--audio wants a WAV file";
                return false;
            }
        } else if (option == "--arg") {
            if (!value(text)) return false;
            // Checked before the push, so at most MAX_MODULE_ARGUMENTS strings are kept; the path
            // takes the vector's first slot.
            if (options.arguments.size() == MAX_MODULE_ARGUMENTS) {
                error = "at most " + std::to_string(MAX_MODULE_ARGUMENTS) +
                        " --arg strings: the module's argument vector holds " + std::to_string(RT_MAX_ARGUMENTS) +
                        " strings, its own path first";
                return false;
            }
            options.arguments.push_back(text);
        } else if (option == "--window") {
            options.window = true;
        } else if (option == "--scale") {
            if (!value(text)) return false;
            // Exactly one character from '1' to '8', so "08", "10" and "0" are refused.
            if (text.size() != 1 || text[0] < '1' || text[0] > '8') {
                error = "--scale wants a whole factor from 1 to 8, not \"" + text + "\"";
                return false;
            }
            // The digit's character code minus '0' gives the factor: '3' becomes 3.
            options.scale = text[0] - '0';
        } else if (option == "--stats") {
            options.stats = true;
        } else if (option == "--lcd-at") {
            LcdAt at;
            // Both words are taken before either is checked, so a missing path reports "needs a
            // value" rather than the message below.
            if (!value(at.secondsText) || !value(at.path)) return false;
            text = at.secondsText;
            if (!parsePlainDecimal(text, at.seconds) || at.seconds > MAX_SECONDS) {
                error = "--lcd-at wants a console second from 0 to 1000000 and a file, not \"" + text + "\"";
                return false;
            }
            if (at.path.empty()) {
                error = "--lcd-at wants a picture file after the time";
                return false;
            }
            // Repeatable; the pictures are kept in the order given.
            options.lcdAt.push_back(at);
        } else if (option == "--expect-lcd") {
            if (!value(options.expectLcd)) return false;
            if (options.expectLcd.empty()) {
                error = "--expect-lcd wants a picture file";
                return false;
            }
        } else if (option == "--tolerance") {
            long tolerance = 0;
            if (!value(text)) return false;
            if (!parseWhole(text, 0, 255, tolerance)) {
                error = "--tolerance wants a whole channel difference from 0 to 255, not \"" + text + "\"";
                return false;
            }
            options.tolerance = static_cast<int>(tolerance);
            // toleranceGiven tells an explicit "--tolerance 0" from the default 0, for the check
            // after the loop.
            options.toleranceGiven = true;
        } else if (option == "--capture-frame") {
            long frame = 0;
            if (!value(text) || !value(options.captureFolder)) return false;
            // Frame 0 is refused because captureFrame 0 means no capture.
            if (!parseWhole(text, 1, 100000000, frame)) {
                error = "--capture-frame wants a frame number from 1 and a folder, not \"" + text + "\"";
                return false;
            }
            if (options.captureFolder.empty()) {
                error = "--capture-frame wants a folder after the frame number";
                return false;
            }
            // A repeated --capture-frame replaces the earlier frame and folder.
            options.captureFrame = static_cast<uint64_t>(frame);
        } else if (option == "--lcd-every") {
            long frames = 0;
            if (!value(text) || !value(options.lcdEveryFolder)) return false;
            if (!parseWhole(text, 1, 1000000, frames)) {
                error = "--lcd-every wants a whole number of frames from 1 to 1000000 and a folder, not \"" +
                        text + "\"";
                return false;
            }
            if (options.lcdEveryFolder.empty()) {
                error = "--lcd-every wants a folder after the number of frames";
                return false;
            }
            // lcdEvery 0 means no sequence, which is why the range starts at 1.
            options.lcdEvery = static_cast<int>(frames);
        } else {
            error = "unknown option \"" + option + "\"; see mirl --help";
            return false;
        }
    }
    // Checks between options, once all are known.
    if (options.toleranceGiven && options.expectLcd.empty()) {
        error = "--tolerance only means something with --expect-lcd";
        return false;
    }
    // A window run without --seconds lasts until the window closes, so the checks against the end
    // of the run are skipped; seconds still holds its default 12 then.
    bool endless = options.window && !options.secondsGiven;
    // The frame's blank time from VerticalBlank::time is compared with the run length scaled by
    // 1e6; the default 12 seconds gives a limit of 12000000.
    if (options.captureFrame && !endless && emu::VerticalBlank::time(options.captureFrame) > options.seconds * 1e6) {
        error = "--capture-frame " + std::to_string(options.captureFrame) +
                " ends after the end of the run; give a longer --seconds";
        return false;
    }
    // Checked here and not while parsing --exit-at, because a --seconds given later still changes
    // the run's end.
    if (options.exitAt > options.seconds && !endless) {
        error = "--exit-at " + options.exitAtText + " lies after the end of the run (" + options.secondsText +
                " console seconds); give a longer --seconds";
        return false;
    }
    for (const auto &at : options.lcdAt) {
        if (at.seconds > options.seconds && !endless) {
            error = "--lcd-at " + at.secondsText + " lies after the end of the run (" + options.secondsText +
                    " console seconds); give a longer --seconds";
            return false;
        }
    }
    return true;
}

}  // namespace mirl::app
