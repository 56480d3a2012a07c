// The installed package: a programmer's own module, outside this tree, built
// with find_package(mirl) and mirl_add_module, runs and draws on the LCD.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int shell(const std::string &command, const fs::path &log) {
    int status = std::system((command + " >>" + log.string() + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path &path) {
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Installs this build's package into WORK/prefix and builds examples/hello
// against it in WORK/hello-build; the steps are logged in WORK/log.txt.
void installAndBuildHello(const fs::path &work, const std::string &buildType) {
    fs::remove_all(work);
    fs::create_directories(work);
    fs::path log = work / "log.txt";
    fs::path prefix = work / "prefix";
    ASSERT_EQ(shell("cmake --install '" + std::string(MIRL_BUILD_DIR) + "' --prefix '" + prefix.string() + "'", log), 0)
        << slurp(log);
    fs::path build = work / "hello-build";
    std::string source = std::string(MIRL_SOURCE_DIR) + "/examples/hello";
    ASSERT_EQ(shell("cmake -S '" + source + "' -B '" + build.string() + "' -G Ninja -DCMAKE_PREFIX_PATH='" +
                        prefix.string() + "'" + (buildType.empty() ? "" : " -DCMAKE_BUILD_TYPE=" + buildType),
                    log),
              0)
        << slurp(log);
    ASSERT_EQ(shell("cmake --build '" + build.string() + "'", log), 0) << slurp(log);
}

TEST(Package, OutOfTreeModuleBuildsAgainstTheInstalledPackageAndRuns) {
#ifdef MIRL_CROSSCOMPILING
    GTEST_SKIP() << "the package is tested in the host build";
#endif
#ifdef MIRL_SANITIZED
    GTEST_SKIP() << "the package of a sanitizer build needs the sanitizer's flags in every module built with it";
#endif
    fs::path work = fs::path(MIRL_BUILD_DIR) / "package-test";
    fs::path log = work / "log.txt";
    fs::path build = work / "hello-build";
    ASSERT_NO_FATAL_FAILURE(installAndBuildHello(work, ""));
    EXPECT_TRUE(fs::exists(work / "prefix/include/mirl/graphics.h"));
    EXPECT_TRUE(fs::exists(work / "prefix/lib/pkgconfig/mirl.pc"));
    EXPECT_TRUE(fs::exists(work / "prefix/lib/cmake/mirl/mirlConfig.cmake"));

    // Its own golden-picture test, made with mirl_add_lcd_test, passes.
    ASSERT_EQ(shell("ctest --test-dir '" + build.string() + "' --output-on-failure", log), 0) << slurp(log);
    EXPECT_NE(slurp(log).find("hello_lcd"), std::string::npos) << slurp(log);

    fs::path lcd = work / "lcd.png";
    fs::path output = work / "run.txt";
    int status = shell("'" + (build / "hello").string() + "' run --seconds 2 --ms0 '" + (work / "ms0").string() +
                           "' --lcd '" + lcd.string() + "'",
                       output);
    std::string said = slurp(output);
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Ran the module \"hello\""), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(work / "ms0/PICTURE/hello.jpeg")) << said;

    // The LCD shows the console's yellow text on black.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, lcd.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    size_t yellow = 0, other = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        bool isYellow = pixels[i] == 255 && pixels[i + 1] == 255 && pixels[i + 2] == 0;
        bool isBlack = pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0;
        yellow += isYellow;
        other += !isYellow && !isBlack;
    }
    EXPECT_GT(yellow, 200u) << "the text is on the LCD";
    EXPECT_EQ(other, 0u);
}

// The module is native code on the PC: a debugger stops in its main.
TEST(Package, GdbStopsInTheModulesMain) {
#if defined(MIRL_CROSSCOMPILING) || defined(MIRL_SANITIZED)
    GTEST_SKIP() << "debugged in the plain host build";
#endif
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdb is not installed";
    fs::path work = fs::path(MIRL_BUILD_DIR) / "package-gdb";
    ASSERT_NO_FATAL_FAILURE(installAndBuildHello(work, "Debug"));
    fs::path output = work / "gdb.txt";
    // The commands of the README's debugging section, in batch mode.
    int status = shell("gdb -q -batch -ex 'break mirlModuleMain' -ex run -ex next -ex step -ex 'bt 1' -ex kill "
                       "--args '" + (work / "hello-build/hello").string() + "' run --seconds 2 --ms0 '" +
                           (work / "ms0").string() + "' </dev/null",
                       output);
    std::string said = slurp(output);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("hit Breakpoint 1, mirlModuleMain"), std::string::npos) << said;
    EXPECT_NE(said.find("main.c:7"), std::string::npos) << "stopped on the first line of main: " << said;
    EXPECT_NE(said.find("#0  conSetTextColor"), std::string::npos) << "stepped into the library: " << said;
}

}  // namespace
