// The memory card of a fuzz target: a fresh folder "mirl-<target>-<pid>" in
// the temporary directory, removed when the process ends normally (libFuzzer
// ends with exit, the replayer with quick_exit; both run the removal).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirl::fuzz {

inline std::string &fuzzCardFolder() {
    static std::string folder;
    return folder;
}

inline void removeFuzzCard() {
    std::error_code ignored;
    if (!fuzzCardFolder().empty()) std::filesystem::remove_all(fuzzCardFolder(), ignored);
}

// The folder's host path, for Storage::setRoot. Call once per process.
inline std::string temporaryFuzzCard(const std::string &target) {
    fuzzCardFolder() =
        (std::filesystem::temp_directory_path() / ("mirl-" + target + "-" + std::to_string(getpid()))).string();
    std::atexit(removeFuzzCard);
    std::at_quick_exit(removeFuzzCard);
    return fuzzCardFolder();
}

}  // namespace mirl::fuzz
