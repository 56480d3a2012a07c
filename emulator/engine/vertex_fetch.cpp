/*
 * Decides which vertex record each vertex of a draw reads and checks that the console memory
 * holding its indices and records can be read. draw maps the whole index list at once, then the
 * records from 0 up to the largest number it found, and fills DrawVertices for the engine. vertex
 * resolves a single vertex, checking its own index and record range. indexAt reads 1-, 2- or
 * 4-byte indices.
 */
#include "engine/vertex_fetch.h"

#include <algorithm>

#include "engine/console_access.h"

namespace mirl::emu::engine {

uint32_t VertexFetch::indexAt(const uint8_t *index) const {
    // Any index size other than 1 or 2 is read as a word.
    return layout_.indexBytes == 1 ? loadByte(index) : layout_.indexBytes == 2 ? loadHalf(index) : loadWord(index);
}

bool VertexFetch::draw(uint32_t count, std::vector<uint32_t> &numbers, DrawVertices &out, DrawOutcome &outcome) const {
    const uint8_t *indexData = nullptr;
    if (layout_.indexed) {
        // The uint64_t keeps count times the index size from wrapping 32 bits before the range is
        // checked.
        indexData = static_cast<const uint8_t *>(consoleBytes(indices_, uint64_t{count} * layout_.indexBytes, Access::Read));
        if (!indexData) {
            outcome.reachedOutside(MemoryUse::Indices);
            return false;
        }
    }
    if (numbers.size() < count) numbers.resize(count);  // only grows: the draw uses the first `count`
    // The largest number decides how many records must be readable. Records 0 through largest are
    // mapped as one range, including ones the draw skips: indices 3, 900 and 5 need 901 records.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = layout_.indexed ? indexAt(indexData + size_t(i) * layout_.indexBytes) : i;
        numbers[i] = n;
        largest = std::max(largest, n);
    }
    out.records = static_cast<const uint8_t *>(
        consoleBytes(vertices_, (uint64_t{largest} + 1) * layout_.size, Access::Read));
    if (!out.records) {
        outcome.reachedOutside(MemoryUse::Vertices);
        return false;
    }
    out.stride = layout_.size;
    // The span points into the caller's vector, so that vector must not be resized while out is in
    // use.
    out.numbers = std::span<const uint32_t>(numbers.data(), count);
    return true;
}

FetchedVertex VertexFetch::vertex(uint32_t i) const {
    FetchedVertex out;
    out.number = i;
    if (layout_.indexed) {
        out.indexAddress = indices_ + i * layout_.indexBytes;
        const ConsoleRange range = readableRangeAt(out.indexAddress);
        // Each call checks only its own index and record, so earlier vertices can succeed while
        // this one reports outside.
        if (!range.contains(out.indexAddress, layout_.indexBytes)) {
            out.outside = MemoryUse::Indices;
            return out;
        }
        out.number = indexAt(range.at(out.indexAddress));
    }
    out.recordAddress = vertices_ + out.number * layout_.size;
    const ConsoleRange range = readableRangeAt(out.recordAddress);
    if (!range.contains(out.recordAddress, layout_.size)) {
        out.outside = MemoryUse::Vertices;
        return out;
    }
    out.record = range.at(out.recordAddress);
    out.fetched = true;
    return out;
}

}  // namespace mirl::emu::engine
