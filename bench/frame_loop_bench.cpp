// The whole frame loop with L held: passes per host second, running the
// `mirl` command for two console seconds after the start-up delay (about 120
// passes, each writing a screenshot) on the virtual clock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double PASSES = 2.0 * 59.94;  // two console seconds of passes

void frameLoopWithLHeld(benchmark::State &state) {
    // Named for the process: other checkouts may run the benchmarks at once.
    std::string card =
        (std::filesystem::temp_directory_path() / ("mirl-bench-frame-loop-" + std::to_string(getpid()))).string();
    std::string command = std::string("'") + MIRL_COMMAND + "' run --seconds 12 --pad L@10-12 --ms0 '" + card +
                          "' >/dev/null 2>&1";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("the mirl command failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["passes_per_second"] =
        benchmark::Counter(PASSES * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(card);
}
BENCHMARK(frameLoopWithLHeld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
