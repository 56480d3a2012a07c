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

struct DrawOutcome {
    PrimitiveType type = PrimitiveType::Points;  // what was drawn (type 7 resolved to the type it continues)
    bool fault = false;                    // it referred to memory outside console memory
    SkipReason skipped = SkipReason::None; // first reason some or all of it was not done as asked
    uint32_t vertexBytes = 0;              // how far the vertex address moves on
    uint32_t indexBytes = 0;               // how far the index address moves on
    uint64_t primitives = 0;               // primitives drawn (points, lines, triangles, sprites)
    uint64_t pixels = 0;                   // pixels that reached the draw or depth buffer
    bool cutShort = false;                 // stopped at its pixel limit (the end of the run)

    void skip(SkipReason why) {
        if (skipped == SkipReason::None) skipped = why;
    }
};

}  // namespace mirl::emu::engine
