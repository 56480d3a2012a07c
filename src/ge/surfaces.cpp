// Curved surfaces and conditional drawing: the patch division and
// primitive, Bezier and spline surface draws, bounding boxes and the jump
// that depends on them. Each operation appends its words to the current list.
#include <mirl/ge.h>

#include "ge/words.h"

using namespace mirl::ge;

extern "C" void geSetPatchDivision(int s, int t) {
    emit<Command::PATCH_DIVISION>(PatchDivisionWord{}.s(static_cast<uint32_t>(s)).t(static_cast<uint32_t>(t)));
}

extern "C" void geSetPatchPrimitive(int primitive) {
    emit<Command::PATCH_PRIMITIVE>(PatchPrimitiveWord{}.primitive(static_cast<PatchPrimitiveType>(primitive)));
}

extern "C" void geDrawBezier(int vertexType, int uCount, int vCount, const void *indices, const void *vertices) {
    emitVertexSource(vertexType, indices, vertices);
    // In an immediate list the engine may start this surface at once.
    emitStall<Command::BEZIER>(BezierWord{}.uCount(static_cast<uint32_t>(uCount)).vCount(static_cast<uint32_t>(vCount)));
}

extern "C" void geDrawSpline(int vertexType, int uCount, int vCount, int uEnds, int vEnds, const void *indices,
                             const void *vertices) {
    emitVertexSource(vertexType, indices, vertices);
    emitStall<Command::SPLINE>(SplineWord{}
                                   .uCount(static_cast<uint32_t>(uCount))
                                   .vCount(static_cast<uint32_t>(vCount))
                                   .uEdges(static_cast<uint32_t>(uEnds))
                                   .vEdges(static_cast<uint32_t>(vEnds)));
}

extern "C" void geBoundingBox(int vertexType, int count, const void *vertices) {
    emitVertexSource(vertexType, nullptr, vertices);
    emit<Command::BOUNDING_BOX>(BoundingBoxWord{}.count(static_cast<uint32_t>(count)));
}

extern "C" void geConditionalJump(const void *target) { emitAddress<Command::CONDITIONAL_JUMP>(addressWord(target)); }
