#include "engine/block_transfer.h"

#include "engine/console_access.h"

namespace mirl::emu::engine {

TransferOutcome runBlockTransfer(const RegisterFile &r) {
    TransferOutcome outcome;
    const uint64_t bytes = r.transferStart().fourBytes() ? 4 : 2;
    const uint64_t source = bufferAddress(r.transferSource(), r.transferSourceWidth()) & PHYSICAL_MASK;
    const uint64_t destination = bufferAddress(r.transferDestination(), r.transferDestinationWidth()) & PHYSICAL_MASK;
    const uint64_t sourceStride = r.transferSourceWidth().width();
    const uint64_t destinationStride = r.transferDestinationWidth().width();
    const uint64_t sx = r.transferSourcePosition().x(), sy = r.transferSourcePosition().y();
    const uint64_t dx = r.transferDestinationPosition().x(), dy = r.transferDestinationPosition().y();
    const uint64_t width = r.transferSize().width(), height = r.transferSize().height();
    const uint64_t rowBytes = width * bytes;
    for (uint64_t row = 0; row < height; ++row) {
        // consoleBytes refuses anything that is not entirely console memory,
        // including addresses past the physical space.
        uint64_t from = source + ((sy + row) * sourceStride + sx) * bytes;
        uint64_t to = destination + ((dy + row) * destinationStride + dx) * bytes;
        const auto *in = static_cast<const uint8_t *>(consoleBytes(from, rowBytes, Access::Read));
        auto *out = static_cast<uint8_t *>(consoleBytes(to, rowBytes, Access::Write));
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
