// The window: the LCD shown scaled in an X window, the keyboard as the pad.
// Runs the demo module under Xvfb and presses L with xdotool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

bool have(const char *program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

uint32_t bigEndian(const std::vector<unsigned char> &bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A window dump in X's XWD format, 24/32-bit ZPixmap, as 0xRRGGBB values.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

bool readXwd(const fs::path &path, WindowPicture &picture) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) return false;
    uint32_t headerSize = bigEndian(bytes, 0), format = bigEndian(bytes, 8);
    uint32_t width = bigEndian(bytes, 16), height = bigEndian(bytes, 20), byteOrder = bigEndian(bytes, 28);
    uint32_t bitsPerPixel = bigEndian(bytes, 44), bytesPerLine = bigEndian(bytes, 48);
    uint32_t colours = bigEndian(bytes, 76);
    size_t data = headerSize + size_t(colours) * 12;
    if (format != 2 || bitsPerPixel != 32 || data + size_t(bytesPerLine) * height > bytes.size()) return false;
    picture.width = int(width);
    picture.height = int(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char *p = &bytes[data + y * bytesPerLine + x * 4];
            uint32_t value = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                            : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
            picture.pixels.push_back(value & 0xFFFFFF);
        }
    return true;
}

// The window needs SDL2 in the build (the cross build has none).
bool windowSupported() {
    return mirl::test::runMirl({"--help"}).output.find("keys in the window") != std::string::npos;
}

TEST(Window, WithoutADisplayItSaysSoAndExitsWithTwo) {
    if (!windowSupported()) GTEST_SKIP() << "built without window support";
    auto result = mirl::test::runMirl({"run", "--window", "--seconds", "1"});
    if (std::getenv("DISPLAY")) GTEST_SKIP() << "a display is present";
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
}

TEST(Window, ShowsTheLcdScaledAndTakesTheKeyboardAsThePad) {
#ifdef MIRL_SANITIZED
    GTEST_SKIP() << "X and SDL libraries are not built with the sanitizers";
#endif
    if (!windowSupported()) GTEST_SKIP() << "built without window support";
    if (!have("xvfb-run") || !have("xdotool") || !have("xwd")) GTEST_SKIP() << "needs xvfb-run, xdotool and xwd";
    mirl::test::TemporaryFolder folder("mirl-window-test-");
    const fs::path &work = folder.path();
    ASSERT_FALSE(work.empty()) << "cannot make a temporary folder";
    std::string command = "xvfb-run -a -s '-screen 0 1280x800x24' bash '" + std::string(MIRL_SOURCE_DIR) +
                          "/tests/window/show_and_press.sh' '" + MIRL_DEMO_COMMAND + "' '" + work.string() +
                          "' >'" + (work / "xvfb.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream said(work / "run.txt");
    std::string output((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << output;

    // L (the Q key) made the demo write its screenshot.
    EXPECT_TRUE(fs::exists(work / "ms0/PICTURE/screenshot_mirl_demo.jpeg")) << output;

    // The window is the LCD scaled twice, nearest neighbour: the demo's
    // block-copied banner sits at (340, 8)-(467, 23) of the LCD.
    WindowPicture window;
    ASSERT_TRUE(readXwd(work / "window.xwd", window));
    EXPECT_EQ(window.width, 960);
    EXPECT_EQ(window.height, 544);
    const uint32_t light = 0xF0D030, dark = 0xA05020;  // the banner's checker colours
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 128; ++x) {
            uint32_t expected = ((x / 8 + y / 8) & 1) ? light : dark;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx)
                    ASSERT_EQ(window.at((340 + x) * 2 + sx, (8 + y) * 2 + sy), expected) << x << "," << y;
        }
}

// The console time in a title "mirl  1.234 s  paused", in microseconds.
long long titleTime(const fs::path &file) {
    std::ifstream in(file);
    std::string mirl, seconds;
    in >> mirl >> seconds;
    return mirl == "mirl" && !seconds.empty() ? std::llround(std::stod(seconds) * 1e6) : -1;
}

TEST(Window, PausesStepsSavesAndClosesFromTheKeyboard) {
#ifdef MIRL_SANITIZED
    GTEST_SKIP() << "X and SDL libraries are not built with the sanitizers";
#endif
    if (!windowSupported()) GTEST_SKIP() << "built without window support";
    if (!have("xvfb-run") || !have("xdotool")) GTEST_SKIP() << "needs xvfb-run and xdotool";
    mirl::test::TemporaryFolder folder("mirl-window-controls-");
    const fs::path &work = folder.path();
    ASSERT_FALSE(work.empty()) << "cannot make a temporary folder";
    std::string command = "xvfb-run -a -s '-screen 0 1280x800x24' bash '" + std::string(MIRL_SOURCE_DIR) +
                          "/tests/window/controls.sh' '" + MIRL_DEMO_COMMAND + "' '" + work.string() + "' >'" +
                          (work / "xvfb.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream said(work / "run.txt"), script(work / "xvfb.txt");
    std::string output((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    std::string log((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << output << log;

    // Paused, console time stood still while real time went on.
    long long paused = titleTime(work / "paused.txt");
    ASSERT_GT(paused, 0) << log;
    EXPECT_EQ(titleTime(work / "still-paused.txt"), paused);
    // N: on to the next vertical blank (59.94 Hz), and no further.
    long long stepped = titleTime(work / "stepped.txt");
    EXPECT_GT(stepped, paused);
    EXPECT_LE(stepped - paused, 16684 + 1000) << "the title shows whole milliseconds";
    // F12 saved the LCD beside the card, named by console time.
    char name[32];
    std::snprintf(name, sizeof name, "lcd-%.3fs.png", stepped / 1e6);
    EXPECT_TRUE(fs::exists(work / name)) << output;
    // Esc ended the run long before its 60 seconds.
    EXPECT_NE(output.find("Ran the module"), std::string::npos) << output;
    EXPECT_EQ(output.find("for 60.000 console seconds"), std::string::npos) << output;
}

}  // namespace

namespace {

// The strongest 0.2 s stretch of a tone at `frequency` in interleaved
// stereo samples, on one side: its amplitude (whole periods of 500 Hz and
// 1 kHz fit the stretch, so the other tone gives nothing).
double strongestTone(const std::vector<int16_t> &samples, int side, double frequency, size_t &bestStart) {
    constexpr size_t STRETCH = 8820, STEP = 441;
    double best = 0;
    for (size_t start = 0; 2 * (start + STRETCH) <= samples.size(); start += STEP) {
        double re = 0, im = 0;
        for (size_t i = 0; i < STRETCH; ++i) {
            double angle = 2 * M_PI * frequency * double(i) / 44100;
            re += samples[2 * (start + i) + side] * std::cos(angle);
            im += samples[2 * (start + i) + side] * std::sin(angle);
        }
        double amplitude = 2 * std::hypot(re, im) / STRETCH;
        if (amplitude > best) {
            best = amplitude;
            bestStart = start;
        }
    }
    return best;
}

}  // namespace

// SDL's "disk" sound driver stands in for a sound device: it writes what
// it is given to a file. The module's tones reach it on their sides; with
// no device the window says so once and goes on.
TEST(Window, PlaysTheSoundOnTheHostsDevice) {
#ifdef MIRL_SANITIZED
    GTEST_SKIP() << "X and SDL libraries are not built with the sanitizers";
#endif
    if (!windowSupported()) GTEST_SKIP() << "built without window support";
    if (!have("xvfb-run")) GTEST_SKIP() << "needs xvfb-run";
    mirl::test::TemporaryFolder folder("mirl-window-sound-test-");
    const fs::path &work = folder.path();
    ASSERT_FALSE(work.empty()) << "cannot make a temporary folder";
    auto run = [&](const std::string &driver) {
        return mirl::test::runMirl({"run", "--window", "--seconds", "1", "--ms0", (work / "ms0").string()},
                                   "SDL_AUDIODRIVER=" + driver + " SDL_DISKAUDIOFILE='" + (work / "sound.raw").string() +
                                       "' xvfb-run -a ",
                                   MIRL_SOUND_TONES_COMMAND);
    };
    auto played = run("disk");
    ASSERT_EQ(played.status, 0) << played.output;
    EXPECT_EQ(played.output.find("no sound"), std::string::npos) << played.output;
    std::ifstream file(work / "sound.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    size_t start = 0;
    constexpr double AMPLITUDE = 8192;
    EXPECT_NEAR(strongestTone(samples, 0, 1000, start), AMPLITUDE, 3);
    EXPECT_NEAR(strongestTone(samples, 1, 500, start), AMPLITUDE, 3);
    // Left of the stretch where the low tone is at its strongest, nothing of it.
    std::vector<int16_t> stretch(samples.begin() + 2 * start, samples.begin() + 2 * (start + 8820));
    size_t ignored;
    EXPECT_LT(strongestTone(stretch, 0, 500, ignored), 3);

    auto silent = run("no-such-driver");
    ASSERT_EQ(silent.status, 0) << silent.output;
    size_t said = silent.output.find("mirl: no sound: the host has no sound device");
    EXPECT_NE(said, std::string::npos) << silent.output;
    EXPECT_EQ(silent.output.find("mirl: no sound", said + 1), std::string::npos) << silent.output;
    EXPECT_NE(silent.output.find("Ran the module"), std::string::npos) << silent.output;
}
