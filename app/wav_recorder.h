// The console's sound mix as a WAV file (--audio): 44.1 kHz, 16-bit
// stereo, from the start of the run to its end in console time, so the
// same run gives the same file, byte for byte. The file is written whole
// at the end of the run, as the LCD's pictures are (host_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirl::app {

class WavRecorder {
public:
    WavRecorder() = default;
    ~WavRecorder();
    WavRecorder(const WavRecorder &) = delete;
    WavRecorder &operator=(const WavRecorder &) = delete;

    // Checks the target before the run; false with a message.
    bool prepare(const std::string &path, std::string &error);
    // Listens to the mix from now on.
    void attach();
    // After the run, which ended at console time `end`: takes the mix up to
    // then and writes the file. False with a message.
    bool finish(uint64_t end, std::string &error);

    const std::string &path() const { return path_; }
    // Frames in the file, and those left out because a WAV file holds no more.
    uint64_t frames() const { return (bytes_.size() - HEADER_BYTES) / FRAME_BYTES; }
    uint64_t framesLeftOut() const { return leftOut_; }

    static constexpr size_t FRAME_BYTES = 4;
    static constexpr size_t HEADER_BYTES = 44;
    // The most sample bytes a WAV file's 32-bit sizes can describe.
    static constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36 - 3;

private:
    std::string path_;
    int listener_ = 0;
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(HEADER_BYTES);  // the file: header, then samples
    uint64_t leftOut_ = 0;
};

// The 44-byte header of a 44.1 kHz 16-bit stereo WAV file with `dataBytes`
// bytes of samples.
std::vector<uint8_t> wavHeader(uint32_t dataBytes);

}  // namespace mirl::app
