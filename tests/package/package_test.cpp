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

// Appends both output streams to the log, so successive steps pile up in one file. Returns the
// command's exit code, or -1 when it did not exit normally.
int shell(const std::string &command, const fs::path &log) {
    int status = std::system((command + " >>" + log.string() + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole file as text, or an empty string when it cannot be opened.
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

// Installs this build's package into WORK/prefix, WORK made afresh; every
// step of the package tests is logged in WORK/log.txt.
void install(const fs::path &work) {
    // The work folder is removed first, so no prefix, build or log of an earlier run is reused.
    fs::remove_all(work);
    fs::create_directories(work);
    fs::path log = work / "log.txt";
    ASSERT_EQ(shell("cmake --install '" + std::string(MIRL_BUILD_DIR) + "' --prefix '" + (work / "prefix").string() + "'",
                    log),
              0)
        << slurp(log);
}

// Builds the project in SOURCE against the package in WORK/prefix, in BUILD.
void buildAgainstThePackage(const fs::path &work, const std::string &source, const fs::path &build,
                            const std::string &options) {
    fs::path log = work / "log.txt";
    // Configures with Ninja; CMAKE_PREFIX_PATH lets find_package(mirl) find the package in
    // WORK/prefix. The options are added to the line as they are.
    ASSERT_EQ(shell("cmake -S '" + source + "' -B '" + build.string() + "' -G Ninja -DCMAKE_PREFIX_PATH='" +
                        (work / "prefix").string() + "' " + options,
                    log),
              0)
        << slurp(log);
    ASSERT_EQ(shell("cmake --build '" + build.string() + "'", log), 0) << slurp(log);
}

// Installs the package and builds examples/hello against it in WORK/hello-build.
void installAndBuildHello(const fs::path &work, const std::string &buildType) {
    // The ASSERTs in a helper only return from the helper; ASSERT_NO_FATAL_FAILURE stops the
    // caller too.
    ASSERT_NO_FATAL_FAILURE(install(work));
    ASSERT_NO_FATAL_FAILURE(buildAgainstThePackage(work, std::string(MIRL_SOURCE_DIR) + "/examples/hello",
                                                   work / "hello-build",
                                                   buildType.empty() ? "" : "-DCMAKE_BUILD_TYPE=" + buildType));
}

TEST(Package, OutOfTreeModuleBuildsAgainstTheInstalledPackageAndRuns) {
#ifdef MIRL_CROSSCOMPILING
    GTEST_SKIP() << "the package is tested in the host build";
#endif
#ifdef MIRL_SANITIZED
    GTEST_SKIP() << "the package of a sanitizer build needs the sanitizer's flags in every module built with it";
#endif
    // Each package test works in its own folder under the build tree.
    fs::path work = fs::path(MIRL_BUILD_DIR) / "package-test";
    fs::path log = work / "log.txt";
    fs::path build = work / "hello-build";
    ASSERT_NO_FATAL_FAILURE(installAndBuildHello(work, ""));
    // The header, the pkg-config file and the CMake package file must all be installed.
    EXPECT_TRUE(fs::exists(work / "prefix/include/mirl/graphics.h"));
    EXPECT_TRUE(fs::exists(work / "prefix/lib/pkgconfig/mirl.pc"));
    EXPECT_TRUE(fs::exists(work / "prefix/lib/cmake/mirl/mirlConfig.cmake"));

    // Its own golden-picture test, made with mirl_add_lcd_test, passes.
    ASSERT_EQ(shell("ctest --test-dir '" + build.string() + "' --output-on-failure", log), 0) << slurp(log);
    EXPECT_NE(slurp(log).find("hello_lcd"), std::string::npos) << slurp(log);

    fs::path lcd = work / "lcd.png";
    fs::path output = work / "run.txt";
    // Runs the built hello module for two console seconds with its card in WORK/ms0 and the LCD
    // saved as a PNG; its output goes to run.txt.
    int status = shell("'" + (build / "hello").string() + "' run --seconds 2 --ms0 '" + (work / "ms0").string() +
                           "' --lcd '" + lcd.string() + "'",
                       output);
    std::string said = slurp(output);
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Ran the module \"hello\""), std::string::npos) << said;
    // The module leaves its picture on the card.
    EXPECT_TRUE(fs::exists(work / "ms0/PICTURE/hello.jpeg")) << said;

    // The LCD shows the console's yellow text on black.
    png_image image;
    // The simplified libpng API needs the struct zeroed and its version set before reading.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, lcd.c_str()));
    // RGB makes three bytes per pixel, with any alpha dropped, which the loop below relies on.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    size_t yellow = 0, other = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        bool isYellow = pixels[i] == 255 && pixels[i + 1] == 255 && pixels[i + 2] == 0;
        bool isBlack = pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0;
        yellow += isYellow;
        // A pixel counts as other when it is neither pure yellow nor pure black.
        other += !isYellow && !isBlack;
    }
    EXPECT_GT(yellow, 200u) << "the text is on the LCD";
    // Any blended or other-coloured pixel fails this.
    EXPECT_EQ(other, 0u);
}

// The module is native code on the PC: a debugger stops in its main.
TEST(Package, GdbStopsInTheModulesMain) {
#if defined(MIRL_CROSSCOMPILING) || defined(MIRL_SANITIZED)
    GTEST_SKIP() << "debugged in the plain host build";
#endif
#ifndef MIRL_LIBRARY_HAS_DEBUG_INFORMATION
    // MIRL_BUILD_TYPE is a string macro joined to the literals around it.
    GTEST_SKIP() << "the package is built without debug information (build type " MIRL_BUILD_TYPE
                    "): stepping into the library needs the default build (RelWithDebInfo) or Debug";
#endif
    // command -v returns non-zero when gdb is not on the path.
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdb is not installed";
    fs::path work = fs::path(MIRL_BUILD_DIR) / "package-gdb";
    // A Debug build of hello, so its own main.c has line information.
    ASSERT_NO_FATAL_FAILURE(installAndBuildHello(work, "Debug"));
    fs::path output = work / "gdb.txt";
    // The commands of the README's debugging section, in batch mode.
    int status = shell("gdb -q -batch -ex 'break mirlModuleMain' -ex run -ex next -ex step -ex 'bt 1' -ex kill "
                       "--args '" + (work / "hello-build/hello").string() + "' run --seconds 2 --ms0 '" +
                           (work / "ms0").string() + "' </dev/null",
                       output);
    std::string said = slurp(output);
    EXPECT_EQ(status, 0) << said;
    // The module's main is named mirlModuleMain, as the -Dmain=mirlModuleMain option in the
    // moved-package test shows.
    EXPECT_NE(said.find("hit Breakpoint 1, mirlModuleMain"), std::string::npos) << said;
    EXPECT_NE(said.find("main.c:7"), std::string::npos) << "stopped on the first line of main: " << said;
    // step went into the library, so bt 1 shows conSetTextColor as frame #0.
    EXPECT_NE(said.find("#0  conSetTextColor"), std::string::npos) << "stepped into the library: " << said;
}

// Two modules made in one folder: each module's records and main thread
// carry its own name and settings, not the last module's.
TEST(Package, TwoModulesInOneFolderKeepTheirOwnSettings) {
#if defined(MIRL_CROSSCOMPILING) || defined(MIRL_SANITIZED)
    GTEST_SKIP() << "the package is tested in the plain host build";
#endif
    fs::path work = fs::path(MIRL_BUILD_DIR) / "package-two-modules";
    fs::path build = work / "build";
    ASSERT_NO_FATAL_FAILURE(install(work));
    // The two-module project is also told where the emulator's sources are.
    ASSERT_NO_FATAL_FAILURE(buildAgainstThePackage(work, std::string(MIRL_SOURCE_DIR) + "/tests/package/two_modules",
                                                   build,
                                                   "-DMIRL_EMULATOR_SOURCE_DIR='" + std::string(MIRL_SOURCE_DIR) +
                                                       "/emulator'"));
    // Each target must print its own module name and main-thread settings: priority 20 with stack
    // 0x80000 for the first, 48 with 0x100000 for the second.
    const struct {
        const char *target;
        const char *ran;
        const char *mainThread;
    } modules[] = {
        {"first", "Ran the module \"first_module\"", "main thread user_main: priority 20, stack size 0x80000"},
        {"second", "Ran the module \"second_module\"", "main thread user_main: priority 48, stack size 0x100000"},
    };
    for (const auto &module : modules) {
        SCOPED_TRACE(module.target);
        fs::path output = work / (std::string(module.target) + ".txt");
        // Every module runs for one console second on the same card, each with its own output
        // file.
        int status = shell("'" + (build / module.target).string() + "' run --seconds 1 --ms0 '" +
                               (work / "ms0").string() + "'",
                           output);
        std::string said = slurp(output);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find(module.ran), std::string::npos) << said;
        EXPECT_NE(said.find(module.mainThread), std::string::npos) << said;
    }
}

// The pkg-config file names the package where it is, not where it was
// installed: an installed tree can be moved, and a module built from its
// flags alone links and runs.
TEST(Package, PkgConfigBuildsAModuleFromAMovedPackage) {
#if defined(MIRL_CROSSCOMPILING) || defined(MIRL_SANITIZED)
    GTEST_SKIP() << "the package is tested in the plain host build";
#endif
    if (std::system("command -v pkg-config >/dev/null 2>&1") != 0) GTEST_SKIP() << "pkg-config is not installed";
    fs::path work = fs::path(MIRL_BUILD_DIR) / "package-moved";
    ASSERT_NO_FATAL_FAILURE(install(work));
    fs::path moved = work / "moved";
    // After the rename nothing is left at the install prefix, so any variable still pointing there
    // would name a missing folder.
    fs::rename(work / "prefix", moved);
    std::string pkgConfig = "PKG_CONFIG_PATH='" + (moved / "lib/pkgconfig").string() + "' pkg-config ";
    // The output file is removed before each question because shell appends; trailing newlines and
    // spaces are trimmed so the answer can be used as a path.
    auto ask = [&](const std::string &question) {
        fs::path output = work / "pkg-config.txt";
        fs::remove(output);
        int status = shell(pkgConfig + question + " mirl", output);
        std::string said = slurp(output);
        EXPECT_EQ(status, 0) << question << ": " << said;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        return said;
    };
    // Each folder the file names is in the moved tree and holds what it should.
    const struct {
        const char *variable;
        const char *holds;
    } folders[] = {
        {"prefix", "include/mirl/graphics.h"},
        {"includedir", "mirl/graphics.h"},
        {"libdir", "libmirl_module.a"},
        {"moduledir", "startup/module_info.cpp"},
    };
    for (const auto &folder : folders) {
        SCOPED_TRACE(folder.variable);
        fs::path named = ask(std::string("--variable=") + folder.variable);
        // rfind at position 0 is a prefix test: after weakly_canonical on both sides, the named
        // folder must lie inside the moved tree.
        EXPECT_EQ(fs::weakly_canonical(named).string().rfind(fs::weakly_canonical(moved).string(), 0), 0u)
            << named;
        // Each folder must also hold the file listed for it.
        EXPECT_TRUE(fs::exists(named / folder.holds)) << named;
    }
    std::string includedir = ask("--variable=includedir");
    // The compile flags must name includedir with -I, and the link flags libdir with -L.
    EXPECT_NE(ask("--cflags").find("-I" + includedir), std::string::npos);
    EXPECT_NE(ask("--libs").find("-L" + ask("--variable=libdir")), std::string::npos);

    // examples/hello, built by hand as the file's comments say, links and runs.
    fs::path build = work / "hello-by-hand";
    fs::create_directories(build);
    std::string moduledir = ask("--variable=moduledir");
    // A command substitution left for the shell, so pkg-config is run while the steps run.
    std::string flags = "$(" + pkgConfig + "--cflags mirl)";
    // Compiles module_info.cpp and module_start.cpp with the module name "hello"; compiles main.c
    // with main renamed to mirlModuleMain and module_main.h included first; links the three
    // objects with pkg-config's --libs.
    std::string steps =
        "cd '" + build.string() + "' && c++ -c " + flags + " -I'" + moduledir + "' -DMIRL_MODULE_NAME='\"hello\"' '" +
        moduledir + "/startup/module_info.cpp' '" + moduledir + "/startup/module_start.cpp' && cc -c " + flags +
        " -Dmain=mirlModuleMain -include '" + moduledir + "/startup/module_main.h' '" + MIRL_SOURCE_DIR +
        "/examples/hello/main.c' && c++ -o hello module_info.o module_start.o main.o $(" + pkgConfig + "--libs mirl)";
    fs::path log = work / "log.txt";
    // The hand build's output goes into the same log as the install.
    ASSERT_EQ(shell(steps, log), 0) << slurp(log);
    fs::path output = work / "run.txt";
    int status = shell("'" + (build / "hello").string() + "' run --seconds 1 --ms0 '" + (work / "ms0").string() + "'",
                       output);
    EXPECT_EQ(status, 0) << slurp(output);
    // The hand-built module must run and report itself as hello.
    EXPECT_NE(slurp(output).find("Ran the module \"hello\""), std::string::npos) << slurp(output);
}

}  // namespace
