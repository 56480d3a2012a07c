#include "engine/block_transfer.h"

#include "engine/console_access.h"

namespace mirl::emu::engine {

TransferOutcome runBlockTransfer(const Registers &r, uint32_t start, bool videoMemoryOnly) {
    TransferOutcome outcome;
    const uint64_t bytes = (start & 1) ? 4 : 2;
    const uint64_t source = bufferAddress(r[op::TRANSFER_SOURCE], r[op::TRANSFER_SOURCE_WIDTH]) & PHYSICAL_MASK;
    const uint64_t destination =
        bufferAddress(r[op::TRANSFER_DESTINATION], r[op::TRANSFER_DESTINATION_WIDTH]) & PHYSICAL_MASK;
    const uint64_t sourceStride = bufferWidth(r[op::TRANSFER_SOURCE_WIDTH]);
    const uint64_t destinationStride = bufferWidth(r[op::TRANSFER_DESTINATION_WIDTH]);
    const uint64_t sx = fieldX(r[op::TRANSFER_SOURCE_POSITION]), sy = fieldY(r[op::TRANSFER_SOURCE_POSITION]);
    const uint64_t dx = fieldX(r[op::TRANSFER_DESTINATION_POSITION]),
                   dy = fieldY(r[op::TRANSFER_DESTINATION_POSITION]);
    const uint64_t width = uint64_t(fieldX(r[op::TRANSFER_SIZE])) + 1;
    const uint64_t height = uint64_t(fieldY(r[op::TRANSFER_SIZE])) + 1;
    const uint64_t rowBytes = width * bytes;
    for (uint64_t row = 0; row < height; ++row) {
        // consoleBytes refuses anything that is not entirely console memory,
        // including addresses past the physical space.
        uint64_t from = source + ((sy + row) * sourceStride + sx) * bytes;
        uint64_t to = destination + ((dy + row) * destinationStride + dx) * bytes;
        const auto *in = static_cast<const uint8_t *>(consoleBytes(from, rowBytes, Access::Read));
        auto *out = static_cast<uint8_t *>(consoleBytes(to, rowBytes, Access::Write));
        if (videoMemoryOnly && (to < VRAM_ADDRESS || to + rowBytes > uint64_t{VRAM_ADDRESS} + VRAM_BYTES)) out = nullptr;
        if (!in || !out) {
            outcome.fault = true;
            continue;
        }
        moveBytes(out, in, rowBytes);
        ++outcome.rows;
        outcome.bytes += rowBytes;
    }
    return outcome;
}

}  // namespace mirl::emu::engine
