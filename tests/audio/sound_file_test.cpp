// --audio: a module's tones, as the WAV file of the run gives them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "scratch_folder.h"

namespace {

using mirl::test::fileBytes;
using mirl::test::runMirl;

constexpr double RATE = 44100;
constexpr double AMPLITUDE = 8192;  // the module's tones, each at a quarter of full scale

uint32_t word(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t half(const std::string &bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

struct Wav {
    std::vector<int16_t> left, right;
};

// Checks the 44-byte header of a 44.1 kHz 16-bit stereo file and splits the samples.
void readWav(const std::string &bytes, Wav &wav) {
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(word(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(word(bytes, 16), 16u);
    EXPECT_EQ(half(bytes, 20), 1);   // PCM
    EXPECT_EQ(half(bytes, 22), 2);   // stereo
    EXPECT_EQ(word(bytes, 24), 44100u);
    EXPECT_EQ(word(bytes, 28), 44100u * 4);
    EXPECT_EQ(half(bytes, 32), 4);
    EXPECT_EQ(half(bytes, 34), 16);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    ASSERT_EQ(word(bytes, 40), bytes.size() - 44);
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        wav.left.push_back(static_cast<int16_t>(half(bytes, at)));
        wav.right.push_back(static_cast<int16_t>(half(bytes, at + 2)));
    }
}

// The amplitude of the sine at `frequency` in one second of samples from
// `first`: the one-second window holds whole periods of every whole-hertz
// tone, so the others give nothing at this frequency.
double amplitude(const std::vector<int16_t> &samples, size_t first, double frequency) {
    double re = 0, im = 0;
    for (size_t i = 0; i < static_cast<size_t>(RATE); ++i) {
        double angle = 2 * M_PI * frequency * static_cast<double>(i) / RATE;
        re += samples[first + i] * std::cos(angle);
        im += samples[first + i] * std::sin(angle);
    }
    return 2 * std::hypot(re, im) / RATE;
}

// Sign changes of a pure tone: two per period.
int signChanges(const std::vector<int16_t> &samples, size_t first) {
    int changes = 0;
    for (size_t i = first + 1; i < first + static_cast<size_t>(RATE); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes;
}

class SoundFile : public mirl::test::ScratchFolder {};

TEST_F(SoundFile, TwoTonesComeOutAtTheirFrequencyLengthAndSides) {
    auto result = runMirl({"run", "--seconds", "2.5", "--ms0", path("ms0"), "--audio", path("tones.wav")}, "",
                          MIRL_SOUND_TONES_COMMAND);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("The sound of the run: " + path("tones.wav") + " (2.500 seconds)"),
              std::string::npos)
        << result.output;
    Wav wav;
    ASSERT_NO_FATAL_FAILURE(readWav(fileBytes(path("tones.wav")), wav));
    // The whole run, to the frame.
    ASSERT_EQ(wav.left.size(), 110250u);
    // A second from the middle of the run, and the last one: blocks follow
    // one another without a gap, or the levels would drop.
    for (size_t first : {size_t{44100}, size_t{66150}}) {
        SCOPED_TRACE(first);
        EXPECT_NEAR(amplitude(wav.left, first, 1000), AMPLITUDE, 2);
        EXPECT_NEAR(amplitude(wav.right, first, 1000), AMPLITUDE, 2);
        EXPECT_NEAR(amplitude(wav.left, first, 500), 0, 2);
        EXPECT_NEAR(amplitude(wav.right, first, 500), AMPLITUDE, 2);
        // Nothing else: no clicks from misplaced blocks.
        EXPECT_NEAR(amplitude(wav.left, first, 750), 0, 2);
        EXPECT_NEAR(amplitude(wav.right, first, 1500), 0, 2);
        EXPECT_NEAR(signChanges(wav.left, first), 2000, 2);
    }
    // The tones begin with the module, at the start of the run.
    EXPECT_NEAR(amplitude(wav.left, 0, 1000), AMPLITUDE, 2);

    // The same run gives the same file, byte for byte.
    auto again = runMirl({"run", "--seconds", "2.5", "--ms0", path("ms0"), "--audio", path("again.wav")}, "",
                         MIRL_SOUND_TONES_COMMAND);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(fileBytes(path("tones.wav")) == fileBytes(path("again.wav")));
}

// A mix that goes past full scale is clipped, and the report says how often.
TEST_F(SoundFile, ClippingIsCountedAndReported) {
    auto result = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--audio", path("loud.wav"), "--arg", "loud",
                           "--stats"},
                          "", MIRL_SOUND_TONES_COMMAND);
    ASSERT_EQ(result.status, 0) << result.output;
    Wav wav;
    ASSERT_NO_FATAL_FAILURE(readWav(fileBytes(path("loud.wav")), wav));
    const auto [low, high] = std::minmax_element(wav.right.begin(), wav.right.end());
    EXPECT_EQ(*low, -32768);
    EXPECT_EQ(*high, 32767);
    // The left side holds one tone: never clipped.
    EXPECT_LT(*std::max_element(wav.left.begin(), wav.left.end()), 32767);
    size_t clipped = std::count(wav.right.begin(), wav.right.end(), 32767) +
                     std::count(wav.right.begin(), wav.right.end(), -32768);
    EXPECT_NE(result.output.find("Sound mix: 44100 frames (1.000 s), " + std::to_string(clipped) + " samples clipped"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("mirl: the sound mix went past full scale: " + std::to_string(clipped) +
                                 " samples were clipped to 16 bits"),
              std::string::npos)
        << result.output;
}

// The demo chimes once per press of CROSS, from the frame that sees it.
TEST_F(SoundFile, TheDemoChimesWhenCrossIsPressed) {
    auto result = runDemo({"--seconds", "2", "--pad", "CROSS@1-1.5", "--audio", path("demo.wav")});
    ASSERT_EQ(result.status, 0) << result.output;
    Wav wav;
    ASSERT_NO_FATAL_FAILURE(readWav(fileBytes(path("demo.wav")), wav));
    ASSERT_EQ(wav.left.size(), 88200u);
    auto heard = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (wav.left[i] != 0 || wav.right[i] != 0) return true;
        return false;
    };
    EXPECT_FALSE(heard(0, 44100));
    // Within two frames and a block of the press, and over before it is let go.
    EXPECT_TRUE(heard(44100, 44100 + 2 * 735 + 512));
    EXPECT_FALSE(heard(66150, 88200));
    // Its first note, B5, in its first tenth of a second.
    size_t start = 44100;
    while (wav.left[start] == 0) ++start;
    std::vector<int16_t> note(wav.left.begin() + static_cast<std::ptrdiff_t>(start),
                              wav.left.begin() + static_cast<std::ptrdiff_t>(start + 4410));
    note.resize(44100);
    double b5 = amplitude(note, 0, 988), a5 = amplitude(note, 0, 880);
    EXPECT_GT(b5, 4 * a5) << b5 << " at 988 Hz, " << a5 << " at 880 Hz";
}

TEST_F(SoundFile, TargetsAreCheckedBeforeTheRun) {
    std::filesystem::create_directories(path("folder.wav"));
    struct Case {
        std::string target;
        std::string says;
    };
    const Case cases[] = {
        {path("folder.wav"), "it is a folder"},
        {path("missing/tones.wav"), "missing"},
        {"", "--audio wants a WAV file"},
    };
    for (const auto &c : cases) {
        auto result = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--audio", c.target});
        EXPECT_EQ(result.status, 2) << c.target;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Ran the module"), std::string::npos) << result.output;
    }
    // A silent module gives a silent file of the run's length.
    auto result = runMirl({"run", "--seconds", "0.5", "--ms0", path("ms0"), "--audio", path("silence.wav")});
    ASSERT_EQ(result.status, 0) << result.output;
    Wav wav;
    ASSERT_NO_FATAL_FAILURE(readWav(fileBytes(path("silence.wav")), wav));
    EXPECT_EQ(wav.left.size(), 22050u);
    EXPECT_EQ(std::count(wav.left.begin(), wav.left.end(), 0) + std::count(wav.right.begin(), wav.right.end(), 0),
              44100);
}

// The samples go to the file as they come; a write that fails is said at
// the end, and a file is never left half written under any name.
TEST_F(SoundFile, AFailedWriteIsSaidAndLeavesNothingBehind) {
    auto full = runMirl({"run", "--seconds", "1", "--ms0", path("ms0"), "--audio", "/dev/full"});
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("mirl: cannot write /dev/full: No space left on device"), std::string::npos)
        << full.output;

    auto good = runMirl({"run", "--seconds", "3", "--ms0", path("ms0"), "--audio", path("long.wav")}, "",
                        MIRL_SOUND_TONES_COMMAND);
    ASSERT_EQ(good.status, 0) << good.output;
    Wav wav;
    ASSERT_NO_FATAL_FAILURE(readWav(fileBytes(path("long.wav")), wav));
    EXPECT_EQ(wav.left.size(), 132300u) << "several blocks of samples and the header's sizes";
    for (const auto &entry : std::filesystem::directory_iterator(path("")))
        EXPECT_EQ(entry.path().filename().string().find("long.wav."), std::string::npos) << entry.path();
}

}  // namespace
