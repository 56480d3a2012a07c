// What one command did, as the stage that carried it out reports it: the
// interpreter adds it to the engine's counters (counters.h). Skipped work is
// reported by kind (what) and reason (why), so that a run can end with one
// line such as "the graphics engine skipped 12 draws it cannot do: 12
// triangle draws with a texture it cannot sample".
#pragma once

#include <cstdint>

#include "engine/registers.h"

namespace mirl::emu::engine {

// What was skipped: the seven primitive types, then the other commands.
enum class WorkKind : uint8_t {
    Points,
    Lines,
    LineStrips,
    Triangles,
    TriangleStrips,
    TriangleFans,
    Sprites,
    BezierPatches,
    SplinePatches,
    BoundingBoxes,
    ConditionalJumps,
    Count
};

// Why it was skipped (or drawn without some of what it asked for).
enum class SkipReason : uint8_t {
    None,
    VertexFormat,    // a vertex record the engine cannot read
    TextureFormat,   // a texture the engine cannot sample
    NotImplemented,  // the command as a whole
    Count
};

// What a command reaches for in console memory: a fault outside it says
// which. List covers the list's own words and the targets of its jumps and
// calls.
enum class MemoryUse : uint8_t { List, Vertices, Indices, Texture, Palette, Transfer, Count };

// Level 0 of the texture a draw sampled: where it lies and whether the
// draw read it as swizzled (bytes 0: the draw sampled no texture).
struct SampledTexture {
    uint32_t address = 0;  // physical
    uint64_t bytes = 0;
    bool swizzled = false;
};

struct DrawOutcome {
    PrimitiveType type = PrimitiveType::Points;  // what was drawn (type 7 resolved to the type it continues)
    bool fault = false;                    // it referred to memory outside console memory
    MemoryUse outside = MemoryUse::Vertices;  // for what, when `fault`
    SkipReason skipped = SkipReason::None; // first reason some or all of it was not done as asked
    uint32_t vertexBytes = 0;              // how far the vertex address moves on
    uint32_t indexBytes = 0;               // how far the index address moves on
    uint64_t primitives = 0;               // primitives drawn (points, lines, triangles, sprites)
    uint64_t pixels = 0;                   // pixels that reached the draw or depth buffer
    bool cutShort = false;                 // stopped at its pixel limit (the end of the run)
    // Triangles of a transform-mode draw that a vertex outside the guard
    // band, or (clip flag off) outside the depth range, dropped whole.
    uint64_t guardBandDrops = 0, depthRangeDrops = 0;
    SampledTexture texture;

    void skip(SkipReason why) {
        if (skipped == SkipReason::None) skipped = why;
    }
    // The first fault is the one reported.
    void reachedOutside(MemoryUse what) {
        if (fault) return;
        fault = true;
        outside = what;
    }
};

}  // namespace mirl::emu::engine
