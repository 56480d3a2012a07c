// The console's sound mix as a WAV file (--audio): 44.1 kHz, 16-bit
// stereo, from the start of the run to its end in console time, so the
// same run gives the same file, byte for byte. The samples go to the file
// as they come, 64 KiB at a time, so a long run holds no more than that;
// the file takes its name and its header's sizes at the end of the run,
// whole or not at all, as the LCD's pictures do (host_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_files.h"

namespace mirl::app {

class WavRecorder {
public:
    WavRecorder() = default;
    ~WavRecorder();
    WavRecorder(const WavRecorder &) = delete;
    WavRecorder &operator=(const WavRecorder &) = delete;

    // Checks and opens the target before the run; false with a message.
    bool prepare(const std::string &path, std::string &error);
    // Listens to the mix from now on.
    void attach();
    // After the run, which ended at console time `end`: takes the mix up to
    // then and writes the file. False with a message.
    bool finish(uint64_t end, std::string &error);

    const std::string &path() const { return path_; }
    // Frames in the file, and those left out because a WAV file holds no more.
    uint64_t frames() const { return dataBytes_ / FRAME_BYTES; }
    uint64_t framesLeftOut() const { return leftOut_; }

    static constexpr size_t FRAME_BYTES = 4;
    static constexpr size_t HEADER_BYTES = 44;
    // The most sample bytes a WAV file's 32-bit sizes can describe.
    static constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36 - 3;
    // Samples are written to the file a block of this many bytes at a time.
    static constexpr size_t BLOCK_BYTES = 65536;

private:
    void writeBlock();

    std::string path_;
    int listener_ = 0;
    HostFileStream file_;
    std::vector<uint8_t> block_;  // samples not written yet
    uint64_t dataBytes_ = 0;      // sample bytes taken, written or not
    uint64_t leftOut_ = 0;
};

// The 44-byte header of a 44.1 kHz 16-bit stereo WAV file with `dataBytes`
// bytes of samples.
std::vector<uint8_t> wavHeader(uint32_t dataBytes);

}  // namespace mirl::app
