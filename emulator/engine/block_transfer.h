// Block transfer: copies a rectangle of 2- or 4-byte pixels between two
// buffers anywhere in console memory, row by row, writing only the
// rectangle (never the bytes between its width and the row stride).
#pragma once

#include <cstdint>

#include "engine/registers.h"

namespace mirl::emu::engine {

struct TransferOutcome {
    bool fault = false;  // some rows were not console memory and were skipped
    uint64_t rows = 0;   // rows copied
    uint64_t bytes = 0;
};

// Runs the transfer described by the transfer registers (the start word
// last written chooses 2 or 4 bytes per pixel).
TransferOutcome runBlockTransfer(const RegisterFile &registers);

// The bytes a transfer reads and writes: from the first byte of its first
// row to one past the last byte of its last row (physical addresses; the
// end may lie past the physical space).
struct TransferExtents {
    uint64_t sourceStart = 0, sourceEnd = 0;
    uint64_t destinationStart = 0, destinationEnd = 0;
};
TransferExtents transferExtents(const RegisterFile &registers);

}  // namespace mirl::emu::engine
