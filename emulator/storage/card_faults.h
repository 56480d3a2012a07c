// Faults injected into the card for tests: no card, write-protected, full
// after N bytes (writes store what still fits, then fail), read errors. The
// card asks here before each call that could meet one; kept under the
// card's lock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace mirl::emu {

struct StorageFaults {
    bool cardAbsent = false;
    bool writeProtected = false;
    int64_t capacity = -1;  // bytes that may still be written; -1 unlimited
    bool readError = false;
};

class CardFaults {
public:
    void set(const StorageFaults &faults) { faults_ = faults; }
    bool cardAbsent() const { return faults_.cardAbsent; }
    bool writeProtected() const { return faults_.writeProtected; }
    bool readError() const { return faults_.readError; }
    // How many of `size` bytes a write may store: all, unless the card is
    // to be full after some bytes. They are held for the write until
    // `settle` gives back what it did not store (`stored`, or -1 when it
    // failed).
    size_t reserve(size_t size);
    void settle(size_t reserved, ssize_t stored);

private:
    StorageFaults faults_;
};

}  // namespace mirl::emu
