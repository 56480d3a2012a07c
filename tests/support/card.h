// A memory card in a fresh temporary host folder, laid out as formatted.
#pragma once

#include <string>
#include <vector>

#include "storage/storage.h"

namespace mirl::test {

class TemporaryCard {
public:
    TemporaryCard();  // also makes it the emulator's card
    ~TemporaryCard();
    const std::string &root() const { return root_; }
    std::string hostPath(const std::string &relative) const { return root_ + "/" + relative; }
    void remove();

private:
    std::string root_;
};

// Reads a whole host file; empty when it cannot be read.
std::vector<unsigned char> readHostFile(const std::string &path);
bool hostFileExists(const std::string &path);
// A whole host file as text; empty when it cannot be read.
std::string hostText(const std::string &path);
// The card's record of a console path (an empty one when it has none).
mirl::emu::StorageFileRecord cardRecordOf(const std::string &path);

}  // namespace mirl::test
