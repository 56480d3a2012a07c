/*
 * Reads the transfer registers into a Transfer that holds masked physical addresses, and copies
 * the rectangle row by row. Each row's source and destination are translated separately through
 * consoleBytes. A row that fails is skipped and marked as a fault while the others are still
 * copied. transferExtents applies the same row addressing to the first and last rows.
 */
#include "engine/block_transfer.h"

#include "engine/console_access.h"

namespace mirl::emu::engine {
namespace {

// A transfer as its registers describe it.
struct Transfer {
    uint64_t bytes;  // per pixel
    uint64_t source, destination;  // physical
    uint64_t sourceStride, destinationStride;  // pixels
    uint64_t sx, sy, dx, dy;
    uint64_t width, height;

    explicit Transfer(const RegisterFile &r)
        : bytes(r.transferStart().fourBytes() ? 4 : 2),
          source(bufferAddress(r.transferSource(), r.transferSourceWidth()) & PHYSICAL_MASK),
          destination(bufferAddress(r.transferDestination(), r.transferDestinationWidth()) & PHYSICAL_MASK),
          sourceStride(r.transferSourceWidth().width()), destinationStride(r.transferDestinationWidth().width()),
          sx(r.transferSourcePosition().x()), sy(r.transferSourcePosition().y()),
          dx(r.transferDestinationPosition().x()), dy(r.transferDestinationPosition().y()),
          width(r.transferSize().width()), height(r.transferSize().height()) {}

    uint64_t rowBytes() const { return width * bytes; }
    // Byte address of a row's first pixel. With stride 512, sx 8, sy 2, 4 bytes and row 0: source
    // + (2*512 + 8)*4 = source + 4128.
    uint64_t from(uint64_t row) const { return source + ((sy + row) * sourceStride + sx) * bytes; }
    uint64_t to(uint64_t row) const { return destination + ((dy + row) * destinationStride + dx) * bytes; }
};

}  // namespace

TransferOutcome runBlockTransfer(const RegisterFile &r) {
    TransferOutcome outcome;
    const Transfer transfer(r);
    const uint64_t rowBytes = transfer.rowBytes();
    for (uint64_t row = 0; row < transfer.height; ++row) {
        // consoleBytes refuses anything that is not entirely console memory,
        // including addresses past the physical space.
        const auto *in = static_cast<const uint8_t *>(consoleBytes(transfer.from(row), rowBytes, Access::Read));
        auto *out = static_cast<uint8_t *>(consoleBytes(transfer.to(row), rowBytes, Access::Write));
        // A bad row does not stop the transfer, so the outcome can be partial, with rows less than
        // height.
        if (!in || !out) {
            outcome.fault = true;
            continue;
        }
        // Rows go top to bottom, so where the two rectangles overlap, a later row may read bytes
        // an earlier row wrote.
        moveBytes(out, in, rowBytes);
        ++outcome.rows;
        outcome.bytes += rowBytes;
    }
    return outcome;
}

TransferExtents transferExtents(const RegisterFile &r) {
    const Transfer transfer(r);
    // The end is the start of the last row plus one row's bytes. Width 10, 2 bytes, height 3,
    // stride 512: from(2) + 20.
    const uint64_t last = transfer.height - 1;  // sizes count from 1
    return {transfer.from(0), transfer.from(last) + transfer.rowBytes(), transfer.to(0),
            transfer.to(last) + transfer.rowBytes()};
}

}  // namespace mirl::emu::engine
