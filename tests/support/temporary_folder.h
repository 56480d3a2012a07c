// A fresh folder in the host's temporary directory, named apart for each
// process (so that checkouts running the suite at once never share one),
// and removed with everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string>

namespace mirl::test {

// Makes <temporary directory>/<prefix>XXXXXX with a unique ending; empty
// when it cannot be made.
std::filesystem::path makeTemporaryFolder(const std::string &prefix);

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string &prefix) : path_(makeTemporaryFolder(prefix)) {}
    ~TemporaryFolder() { remove(); }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &relative) const { return path_ / relative; }
    void remove();

private:
    std::filesystem::path path_;
};

}  // namespace mirl::test
