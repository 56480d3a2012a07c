// conWrite throughput: characters per second drawn into a frame buffer of
// video memory, in the 32-bit and a 16-bit pixel mode, with and without
// background painting, and for text with line breaks (line clearing).
#include <benchmark/benchmark.h>
#include <mirl/console.h>

#include <string>

namespace {

std::string sampleText(bool withNewlines) {
    std::string text;
    const char *words[] = {"frame ", "buffer ", "glyph ", "console ", "0x44000000 ", "pixel ", "mode ", "row "};
    for (int i = 0; text.size() < 4096; ++i) {
        text += words[i % 8];
        if (withNewlines && i % 6 == 5) text += '\n';
    }
    return text;
}

void BM_ConWrite(benchmark::State &state) {
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    const int backEnabled = static_cast<int>(state.range(1));
    const bool withNewlines = state.range(2) != 0;
    conSetBackEnabled(backEnabled);
    conEnableLineClear();
    conSetTextColor(0xFFFFFFFF);
    conSetBackColor(0xFF000000);
    conInitEx(nullptr, mode, 0);
    const std::string text = sampleText(withNewlines);
    const int length = static_cast<int>(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(conWrite(text.data(), length));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * length);
    state.SetLabel(std::string(mode == 3 ? "32-bit" : "16-bit") + (backEnabled ? ", background" : ", no background") +
                   (withNewlines ? ", line breaks" : ""));
    conSetBackEnabled(1);
}

BENCHMARK(BM_ConWrite)
    ->ArgNames({"mode", "back", "newlines"})
    ->Args({3, 1, 0})
    ->Args({3, 0, 0})
    ->Args({0, 1, 0})
    ->Args({3, 1, 1});

}  // namespace
