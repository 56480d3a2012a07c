// The capacity of a card that is to be full after N bytes (card_faults.h).
#include "storage/card_faults.h"

#include <algorithm>

namespace mirl::emu {

size_t CardFaults::reserve(size_t size) {
    if (faults_.capacity < 0) return size;
    const size_t allowed = std::min<size_t>(size, static_cast<size_t>(faults_.capacity));
    faults_.capacity -= static_cast<int64_t>(allowed);
    return allowed;
}

void CardFaults::settle(size_t reserved, ssize_t stored) {
    if (faults_.capacity >= 0) faults_.capacity += static_cast<int64_t>(reserved) - std::max<ssize_t>(stored, 0);
}

}  // namespace mirl::emu
