/*
 * Creates uniquely named folders with mkdtemp under the system temporary directory, or under /tmp
 * when that cannot be found, and deletes them recursively. An empty path marks a failed creation
 * and makes removal do nothing.
 */
#include "temporary_folder.h"

#include <cstdlib>
#include <system_error>

namespace mirl::test {

std::filesystem::path makeTemporaryFolder(const std::string &prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void TemporaryFolder::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace mirl::test
