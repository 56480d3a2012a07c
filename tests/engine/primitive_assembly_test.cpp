// The one primitive assembler of every draw: which vertices each primitive
// type groups, what a short tail makes, the reversed strip triangles, and
// the stop at the end of the run.
#include <gtest/gtest.h>

#include <string>

#include "engine/primitive_assembly.h"

namespace mirl::emu::engine {
namespace {

// Writes each primitive as it arrives: "p0", "l0,1", "t0,1,2" (with "r" when
// reversed), "s0,1"; stops after `limit` primitives.
struct Recorder {
    std::string text;
    int made = 0, limit = 1000;
    bool stopped() const { return made >= limit; }
    void add(const std::string &primitive) {
        text += (text.empty() ? "" : " ") + primitive;
        ++made;
    }
    void point(size_t i) { add("p" + std::to_string(i)); }
    void line(size_t i, size_t j) { add("l" + std::to_string(i) + "," + std::to_string(j)); }
    void triangle(size_t i, size_t j, size_t k, bool reversed) {
        add("t" + std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(k) + (reversed ? "r" : ""));
    }
    void sprite(size_t i, size_t j) { add("s" + std::to_string(i) + "," + std::to_string(j)); }
};

TEST(PrimitiveAssembly, EachTypeGroupsItsVertices) {
    struct Case {
        PrimitiveType type;
        size_t count;
        const char *primitives;
    } cases[] = {
        {PrimitiveType::Points, 3, "p0 p1 p2"},
        {PrimitiveType::Lines, 5, "l0,1 l2,3"},
        {PrimitiveType::LineStrip, 4, "l0,1 l1,2 l2,3"},
        {PrimitiveType::Triangles, 8, "t0,1,2 t3,4,5"},
        {PrimitiveType::TriangleStrip, 5, "t0,1,2 t1,2,3r t2,3,4"},
        {PrimitiveType::TriangleFan, 5, "t0,1,2 t0,2,3 t0,3,4"},
        {PrimitiveType::Sprites, 5, "s0,1 s2,3"},
        // Too few vertices for one primitive.
        {PrimitiveType::Lines, 1, ""},
        {PrimitiveType::LineStrip, 1, ""},
        {PrimitiveType::Triangles, 2, ""},
        {PrimitiveType::TriangleStrip, 2, ""},
        {PrimitiveType::TriangleFan, 2, ""},
        {PrimitiveType::Sprites, 1, ""},
        {PrimitiveType::Points, 0, ""},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        assemblePrimitives(c.type, c.count, recorder);
        EXPECT_EQ(recorder.text, c.primitives) << "type " << static_cast<int>(c.type) << ", " << c.count << " vertices";
    }
}

TEST(PrimitiveAssembly, StopsWhenTheSinkTakesNoMore) {
    // The end of the run: no primitive is handed on after the sink stops.
    for (PrimitiveType type : {PrimitiveType::Points, PrimitiveType::Lines, PrimitiveType::LineStrip,
                               PrimitiveType::Triangles, PrimitiveType::TriangleStrip, PrimitiveType::TriangleFan,
                               PrimitiveType::Sprites}) {
        Recorder recorder;
        recorder.limit = 2;
        assemblePrimitives(type, 30, recorder);
        EXPECT_EQ(recorder.made, 2) << static_cast<int>(type);
        Recorder none;
        none.limit = 0;
        assemblePrimitives(type, 30, none);
        EXPECT_EQ(none.text, "") << static_cast<int>(type);
    }
}

}  // namespace
}  // namespace mirl::emu::engine
