// A draw's vertex and index fetch: which record each vertex of the draw
// reads (the index list's entries for indexed vertex types, else 0, 1,
// 2, ...) and where that record lies in console memory. The engine fetches
// a whole draw at once; the frame-capture listing fetches one vertex at a
// time, so that it can list the vertices before the first one outside
// console memory. Both read indices and place records here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/draw_outcome.h"
#include "engine/vertex_reader.h"

namespace mirl::emu::engine {

// The vertices of a whole draw: vertex i's record (all its morph targets)
// starts at record(i).
struct DrawVertices {
    const uint8_t *records = nullptr;  // host bytes of record 0
    uint32_t stride = 0;               // bytes per vertex
    std::span<const uint32_t> numbers; // the record each vertex reads, in draw order
    size_t count() const { return numbers.size(); }
    const uint8_t *record(size_t i) const { return records + size_t(numbers[i]) * stride; }
};

// One vertex alone: its index's address and its record's, with the host
// bytes of the record, or what lies outside console memory.
struct FetchedVertex {
    bool fetched = false;
    MemoryUse outside = MemoryUse::Vertices;  // when not fetched: the index or the record
    uint32_t indexAddress = 0;                // indexed vertex types only
    uint32_t number = 0;                      // the record it reads
    uint32_t recordAddress = 0;
    const uint8_t *record = nullptr;
};

class VertexFetch {
public:
    // Records of `layout` from `vertices` on; indices (indexed vertex types)
    // from `indices` on.
    VertexFetch(const VertexLayout &layout, uint32_t vertices, uint32_t indices)
        : layout_(layout), vertices_(vertices), indices_(indices) {}

    // The draw's first `count` vertices, their numbers kept in `numbers`
    // (reused from draw to draw). False, with the outcome's fault set, when
    // the index list or the records from 0 to the largest number reached
    // are not all console memory.
    bool draw(uint32_t count, std::vector<uint32_t> &numbers, DrawVertices &out, DrawOutcome &outcome) const;

    // Vertex i of the draw.
    FetchedVertex vertex(uint32_t i) const;

private:
    uint32_t indexAt(const uint8_t *index) const;

    VertexLayout layout_;
    uint32_t vertices_ = 0, indices_ = 0;
};

}  // namespace mirl::emu::engine
