// Replays inputs through a fuzz target's entry points without libFuzzer, so
// that the minimised findings kept in fuzz/findings/<target>/ run with the
// tests in every preset (and under its sanitizers). Each argument is a file,
// or a folder whose files are replayed in name order. A crash, an abort or a
// sanitizer report fails the run; so does finding no input at all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code failure;
        if (fs::is_directory(argv[i], failure)) {
            std::vector<fs::path> folder;
            for (const auto &entry : fs::directory_iterator(argv[i], failure))
                if (entry.is_regular_file()) folder.push_back(entry.path());
            std::sort(folder.begin(), folder.end());
            inputs.insert(inputs.end(), folder.begin(), folder.end());
        } else if (fs::is_regular_file(argv[i], failure)) {
            inputs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "%s: no such input\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s INPUT-FILE-OR-FOLDER...\n", argv[0]);
        return 1;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path &input : inputs) {
        std::ifstream file(input, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::printf("%s (%zu bytes)\n", input.filename().c_str(), bytes.size());
        std::fflush(stdout);
        // As libFuzzer does, never a null pointer, even for an empty input.
        static const uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    std::printf("replayed %zu input%s\n", inputs.size(), inputs.size() == 1 ? "" : "s");
    std::fflush(nullptr);
    // Console threads may be parked for good: no static destructors under
    // them, but the fuzz card is removed.
    std::quick_exit(0);
}
