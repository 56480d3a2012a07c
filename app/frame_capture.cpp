/*
 * Records one chosen frame of graphics-engine work into a folder. prepare checks and makes the
 * folder and sets frame_; attach then registers a blank observer and a command tracer with the
 * console. Blank frame-1 saves lcd-before.png and starts recording. Each traced word is then
 * appended to lists_ under mutex_, with vertex lines and a texture PNG for each draw. Blank frame
 * saves lcd-after.png and writes lists.txt. Once lists_ reaches listsLimit_, overflowing_ switches
 * later words to a lock-free count in unlisted_, and written, notice and failure report the
 * outcome after the run.
 */
#include "frame_capture.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "console.h"
#include "display/display.h"
#include "engine/texture_sampler.h"
#include "host_files.h"
#include "lcd_png.h"
#include "list_text.h"
#include "texture_picture.h"

namespace mirl::app {

using namespace mirl::emu::engine;

namespace {

// What a capture writes into its folder.
bool isCaptureName(const std::string &name) {
    return name == "lists.txt" || name == "lcd-before.png" || name == "lcd-after.png" ||
           (name.starts_with("texture-") && name.ends_with(".png"));
}

}  // namespace

// Refuses before the run when the folder cannot be made, when lists.txt in it could not be
// written, or when a file of a capture name there is neither a regular file nor a device; on
// failure frame_ is left as it was, so attach does nothing unless it was already set.
bool FrameCapture::prepare(uint64_t frame, const std::string &folder, std::string &error) {
    if (!makeFolders(folder, error) || !checkFileTarget((std::filesystem::path(folder) / "lists.txt").string(), error) ||
        !checkFolderEntries(folder, isCaptureName, error)) {
        error = "--capture-frame: " + error;
        return false;
    }
    frame_ = frame;
    folder_ = folder;
    return true;
}

// With frame_ still 0, as before a successful prepare, no observer or tracer is registered and the
// capture stays empty.
void FrameCapture::attach() {
    if (frame_ == 0) return;
    if (frame_ == 1) {  // the frame starts with the run
        saveLcd("lcd-before.png");
        recording_ = true;
    }
    // Both callbacks hold this, so the capture has to stay alive while the console and the engine
    // can still call them.
    emu::console().addFrameObserver([this](uint64_t blank) { onBlank(blank); });
    emu::console().engine().setCommandTracer([this](const emu::TracedCommand &command) { onCommand(command); });
}

void FrameCapture::onBlank(uint64_t blank) {
    std::lock_guard lock(mutex_);
    // Frame N runs from blank N-1 to blank N: for frame 5, blank 4 saves the before picture and
    // opens recording, and blank 5 closes it.
    if (blank + 1 == frame_) {
        saveLcd("lcd-before.png");
        recording_ = true;
    } else if (blank == frame_ && recording_) {
        recording_ = false;
        // Cleared so that words after the frame take the lock, meet recording_ false and stop
        // adding to unlisted_.
        overflowing_ = false;
        done_ = true;
        // Closes the cost of the frame's last draw, which no later draw word has closed.
        listDrawCost(emu::console().engine().counters().work);
        saveLcd("lcd-after.png");
        // A non-zero unlisted_ means lists.txt was cut at its limit, so its last line says how
        // much is missing.
        if (unlisted_) lists_ += "(" + cutShort() + ")\n";
        write("lists.txt", lists_.empty() ? "(the engine executed nothing in this frame)\n" : lists_);
    }
}

void FrameCapture::onCommand(const emu::TracedCommand &command) {
    // An endless list would fill the host's memory and disk: past the
    // limit, words are only counted, without the lock (tens of millions).
    if (overflowing_.load(std::memory_order_relaxed)) {
        unlisted_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(mutex_);
    // Outside the chosen frame the tracer's calls are dropped here.
    if (!recording_) return;
    // The size is checked before appending, so lists_ passes listsLimit_ by at most the lines of
    // one command.
    if (lists_.size() >= listsLimit_) {
        overflowing_ = true;
        // Counts the word that met the limit; the words after it are counted lock-free at the top.
        ++unlisted_;
        return;
    }
    // The frame's first word: the state it starts with, at the top.
    if (lists_.empty())
        lists_ = "(the state frame " + std::to_string(frame_) + " starts with, before its first word)\n" +
                 stateLines(command.registers);
    // A new word means the previous draw has ended, so its cost is listed before this word's line.
    listDrawCost(command.work);
    lists_ += commandLine(command.address, command.word);
    // Only a draw-primitives word opens a cost measurement, lists vertices and may save a texture.
    if (opcodeOf(command.word) != opcode(Command::DRAW_PRIMITIVES)) return;
    drawPending_ = true;
    drawWork_ = command.work;
    lists_ += vertexLines(command.registers, &emu::console().engine().tracedMatrices(), command.vertexAddress,
                          command.indexAddress, command.word);
    // A clear draws plain colour whatever the texture settings say.
    if (command.registers.textureMapping().enable() && !command.registers.clearMode().enable())
        saveTexture(command.registers, command.palette);
}

// Level 0 of the texture a draw samples, once for each address, size and
// format (a palette that changes between draws does not count).
void FrameCapture::saveTexture(const RegisterFile &registers, const PaletteMemory &palette) {
    const TextureSettings::Level level = TextureSettings::decode(registers).levels[0];
    const auto format = static_cast<uint32_t>(registers.textureFormat().format());
    // insert reports false for an address, size word and format already seen, so such a texture is
    // saved once; the palette is not part of the key.
    if (!textures_.insert({level.address, registers.textureSize(0).word, format}).second) return;
    const int width = 1 << textureSizeLog2(level.widthLog2), height = 1 << textureSizeLog2(level.heightLog2);
    char name[64];
    std::snprintf(name, sizeof name, "texture-%08x-%dx%d.png", level.address, width, height);
    Picture picture;
    std::string why;
    if (!texturePicture(registers, palette, picture, why)) {
        // A texture that cannot be converted is noted in lists.txt, not in failure_.
        lists_ += "    (texture " + std::string(name) + " not saved: " + why + ")\n";
        return;
    }
    std::string error, path = (std::filesystem::path(folder_) / name).string();
    // Only the first failure is kept; later ones are dropped.
    if (writePng(path, picture, error, true)) written_.push_back(path);
    else if (failure_.empty()) failure_ = error;
    lists_ += "    texture saved as " + std::string(name) + "\n";
}

void FrameCapture::listDrawCost(uint64_t work) {
    // exchange clears drawPending_, so each draw's cost is listed once, and nothing is listed when
    // no draw is open.
    if (!std::exchange(drawPending_, false)) return;
    char text[96];
    std::snprintf(text, sizeof text, "    the draw took %.3f microseconds of console time\n",
                  static_cast<double>(work - drawWork_) / 1e6);
    lists_ += text;
}

std::string FrameCapture::cutShort() const {
    // unlisted_ is read once, so the count and its singular or plural agree while the tracer may
    // still be adding; with the default limit the text starts with 64 MiB.
    const uint64_t unlisted = unlisted_;
    return "lists.txt stops at its limit of " + std::to_string(listsLimit_ / (1024 * 1024)) + " MiB: " +
           std::to_string(unlisted) + " more command word" + (unlisted == 1 ? " " : "s ") + "of frame " +
           std::to_string(frame_) + (unlisted == 1 ? " is" : " are") + " not listed, nor the textures they sampled";
}

void FrameCapture::write(const std::string &name, const std::string &text) {
    std::string error, path = (std::filesystem::path(folder_) / name).string();
    if (writeHostFile(path, text.data(), text.size(), error)) written_.push_back(path);
    else if (failure_.empty()) failure_ = error;
}

void FrameCapture::saveLcd(const std::string &name) {
    std::string error, path = (std::filesystem::path(folder_) / name).string();
    Picture lcd{emu::LCD_WIDTH, emu::LCD_HEIGHT, emu::console().display().lcd()};
    if (writePng(path, lcd, error)) written_.push_back(path);
    else if (failure_.empty()) failure_ = error;
}

// A copy is returned under the lock, since the callbacks may still append.
std::vector<std::string> FrameCapture::written() {
    std::lock_guard lock(mutex_);
    return written_;
}

std::string FrameCapture::notice() {
    std::lock_guard lock(mutex_);
    // Empty when nothing was left out of lists.txt.
    if (!unlisted_) return "";
    return "--capture-frame: " + cutShort();
}

std::string FrameCapture::failure() {
    std::lock_guard lock(mutex_);
    // When nothing failed but frame_ was set and the closing blank never came, the run ended too
    // early, and that is what is reported.
    if (failure_.empty() && frame_ && !done_) return "--capture-frame: the run ended before frame " + std::to_string(frame_);
    return failure_;
}

}  // namespace mirl::app
