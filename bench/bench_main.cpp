// Benchmark main: boots the emulated console like the test main.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console.h"
#include "storage/storage.h"

int main(int argc, char **argv) {
    std::string error;
    if (!mirl::emu::console().boot(error)) {
        std::fprintf(stderr, "cannot boot the emulated console: %s\n", error.c_str());
        return 1;
    }
    // Named for the process: other checkouts may run the benchmarks at once.
    std::string card = (std::filesystem::temp_directory_path() / ("mirl-bench-ms0-" + std::to_string(getpid()))).string();
    mirl::emu::console().storage().setRoot(card, error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(card, ignored);
    std::fflush(nullptr);
    std::_Exit(0);
}
