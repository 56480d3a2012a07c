// Benchmark main: boots the emulated console like the test main.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console.h"
#include "storage/storage.h"

int main(int argc, char **argv) {
    std::string error;
    if (!mirl::emu::Console::instance().boot(error)) {
        std::fprintf(stderr, "cannot boot the emulated console: %s\n", error.c_str());
        return 1;
    }
    std::string card = (std::filesystem::temp_directory_path() / "mirl-bench-ms0").string();
    mirl::emu::Storage::instance().setRoot(card, error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
