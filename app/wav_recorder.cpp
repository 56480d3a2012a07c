/*
 * Writes the console's mix as a PCM WAV file. prepare opens the target and writes a header that
 * claims the largest size. attach then listens to the mix and packs each sample into a block,
 * which is written out whenever it reaches BLOCK_BYTES. finish flushes the mix up to the end time,
 * drops the listener, writes the last partial block and patches the header with the real size.
 * dataBytes_ counts every byte taken, whether it is already in the file or still in the block.
 */
#include "wav_recorder.h"

#include "audio/audio.h"
#include "console.h"
#include "host_files.h"

namespace mirl::app {
namespace {

constexpr uint16_t PCM = 1;
constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS = 16;

// Values are written little-endian, as WAV stores them: 0x1234 goes out as 0x34, then 0x12.
void put16(std::vector<uint8_t> &bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t> &bytes, uint32_t value) {
    put16(bytes, static_cast<uint16_t>(value));
    put16(bytes, static_cast<uint16_t>(value >> 16));
}

// Only the four letters are written; the fifth char of the literal is its terminator.
void putTag(std::vector<uint8_t> &bytes, const char (&tag)[5]) { bytes.insert(bytes.end(), tag, tag + 4); }

}  // namespace

std::vector<uint8_t> wavHeader(uint32_t dataBytes) {
    constexpr uint32_t rate = emu::AUDIO_FRAMES_PER_SECOND;
    std::vector<uint8_t> header;
    header.reserve(WavRecorder::HEADER_BYTES);
    putTag(header, "RIFF");
    // The RIFF size counts everything after its own eight bytes: 36 bytes of tags and format, plus
    // the samples.
    put32(header, 36 + dataBytes);
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    put32(header, 16);
    put16(header, PCM);
    put16(header, CHANNELS);
    put32(header, rate);
    // Bytes per second: 44100 frames * 4 bytes gives 176400.
    put32(header, rate * WavRecorder::FRAME_BYTES);
    put16(header, WavRecorder::FRAME_BYTES);
    put16(header, BITS);
    putTag(header, "data");
    put32(header, dataBytes);
    return header;
}

// The listener is still set only when attach ran and finish did not, because finish sets it to 0.
WavRecorder::~WavRecorder() {
    if (listener_) emu::console().audio().removeListener(listener_);
}

bool WavRecorder::prepare(const std::string &path, std::string &error) {
    path_ = path;
    if (!checkFileTarget(path, error) || !file_.open(path, error)) return false;
    // The sizes are known at the end; a device keeps these, the most a WAV
    // file can say, which readers take as "until the end".
    std::vector<uint8_t> header = wavHeader(static_cast<uint32_t>(MAX_DATA_BYTES));
    file_.write(header.data(), header.size());
    block_.reserve(BLOCK_BYTES);
    return true;
}

void WavRecorder::attach() {
    listener_ = emu::console().audio().addListener([this](const int16_t *samples, size_t frames) {
        // Room is counted in whole frames. If 10 frames of room are left and 25 arrive, 10 are
        // kept and 15 go to leftOut_.
        uint64_t room = (MAX_DATA_BYTES - dataBytes_) / FRAME_BYTES;
        size_t kept = frames < room ? frames : static_cast<size_t>(room);
        leftOut_ += frames - kept;
        dataBytes_ += kept * FRAME_BYTES;
        // Left and right samples are interleaved, 2 * kept in all. The block is written as soon as
        // it fills, so it never holds more than BLOCK_BYTES.
        for (size_t i = 0; i < 2 * kept; ++i) {
            put16(block_, static_cast<uint16_t>(samples[i]));
            if (block_.size() == BLOCK_BYTES) writeBlock();
        }
    });
}

void WavRecorder::writeBlock() {
    file_.write(block_.data(), block_.size());
    block_.clear();
}

bool WavRecorder::finish(uint64_t end, std::string &error) {
    emu::Audio &audio = emu::console().audio();
    // The flush comes before the listener is removed, so the last of the mix up to end still
    // reaches the block.
    audio.flush(end);
    audio.removeListener(listener_);
    listener_ = 0;
    writeBlock();
    // dataBytes_ never exceeds MAX_DATA_BYTES, so the 32-bit cast keeps it whole and 36 +
    // dataBytes_ still fits in 32 bits.
    std::vector<uint8_t> header = wavHeader(static_cast<uint32_t>(dataBytes_));
    file_.patchStart(header.data(), header.size());
    return file_.finish(error);
}

}  // namespace mirl::app
