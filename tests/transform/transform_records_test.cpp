// Transform-mode vertex records: the engine's scaling of each number
// format, morph targets, missing attributes, and the primitives a draw
// assembles from them.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/model_vertex.h"
#include "engine/transform_path.h"

namespace mirl::emu::engine {
namespace {

// Only the vertex type is set; every other register keeps its default.
RegisterFile withVertexType(VertexTypeWord type) {
    RegisterFile r;
    r.set(opcode(Command::VERTEX_TYPE), type.word);
    return r;
}

TEST(TransformRecords, NumberFormatsAreScaledAsTheEngineScalesThem) {
    // u8 coordinates, 565 colour, s8 normal, s16 position.
    VertexTypeWord type = VertexTypeWord{}
                              .texcoord(NumberFormat::Int8)
                              .colour(ColourFormat::Rgb565)
                              .normal(NumberFormat::Int8)
                              .position(NumberFormat::Int16);
    RegisterFile r = withVertexType(type);
    VertexLayout layout = vertexLayout(type);
    // Byte 7 is padding, so the 16-bit position starts at an even offset.
    ASSERT_EQ(layout.size, 14u);  // uv 0-1, colour 2-3, normal 4-6, position 8-13
    alignas(4) uint8_t record[14] = {};
    record[0] = 64, record[1] = 255;                    // u = 0.5, v = 255/128
    // Read little-endian as 0xF81F: red is the low five bits (31), green the next six (0) and blue
    // the top five (31). That gives 0xFFFF00FF, with red in the low byte and alpha full.
    record[2] = 0x1F, record[3] = 0xF8;                 // red and blue full, green 0
    // Signed 8-bit values are divided by 128, so 0x80 is -128.
    record[4] = 0x80, record[5] = 0x7F, record[6] = 0;  // -1, 127/128, 0
    // Signed 16-bit positions are divided by 32768: -32768 gives -1, 16384 gives 0.5 and 1 gives
    // 1/32768.
    int16_t position[3] = {-32768, 16384, 1};
    std::memcpy(record + 8, position, sizeof position);
    // Holds the attributes a reader last saw, for vertices that lack them; here it is fresh and
    // plays no part in the checks.
    LastAttributes last;
    ModelVertexReader reader(r, layout, last);
    ModelVertex v = reader.read(record);
    EXPECT_FLOAT_EQ(v.u, 0.5f);
    EXPECT_FLOAT_EQ(v.v, 255.0f / 128);
    EXPECT_TRUE(v.hasColour);
    EXPECT_EQ(v.colour, 0xFFFF00FFu);
    EXPECT_FLOAT_EQ(v.normal.x, -1);
    EXPECT_FLOAT_EQ(v.normal.y, 127.0f / 128);
    EXPECT_FLOAT_EQ(v.position.x, -1);
    EXPECT_FLOAT_EQ(v.position.y, 0.5f);
    EXPECT_FLOAT_EQ(v.position.z, 1.0f / 32768);
}

TEST(TransformRecords, MorphTargetsAreWeightedAndMissingAttributesRepeat) {
    // Two targets of 8888 colour and float position, weights 0.25 and 0.75.
    VertexTypeWord type =
        VertexTypeWord{}.colour(ColourFormat::Rgba8888).position(NumberFormat::Float).morphCount(2);
    RegisterFile r = withVertexType(type);
    // Weight index 0 applies to the first target in the record and index 1 to the second, as the
    // traced position below shows.
    r.set(opcode(Command::MORPH_WEIGHT, 0), FloatWord{}.value(0.25f).word);
    r.set(opcode(Command::MORPH_WEIGHT, 1), FloatWord{}.value(0.75f).word);
    VertexLayout layout = vertexLayout(type);
    // Two targets of 4 colour bytes and 12 position bytes each, laid out back to back as the
    // Target array below.
    ASSERT_EQ(layout.size, 32u);
    struct Target {
        uint32_t colour;
        float x, y, z;
    } targets[2] = {{0xFF000001, 4, 0, 8}, {0x00FF0002, 0, 4, 0}};
    LastAttributes last;
    ModelVertexReader reader(r, layout, last);
    ModelVertex v = reader.read(reinterpret_cast<const uint8_t *>(targets));
    // x = 0.25 * 4 + 0.75 * 0 = 1, y = 0.75 * 4 = 3, z = 0.25 * 8 = 2.
    EXPECT_FLOAT_EQ(v.position.x, 1);
    EXPECT_FLOAT_EQ(v.position.y, 3);
    EXPECT_FLOAT_EQ(v.position.z, 2);
    // Per channel, floored: red 0.25 + 1.5 = 1.75 -> 1; blue 191.25 -> 191; alpha 63.75 -> 63.
    EXPECT_EQ(v.colour, 0x3FBF0001u);

    // Without texture coordinates or a normal, a vertex keeps the last ones
    // read, by an earlier draw too.
    VertexTypeWord full = VertexTypeWord{}.texcoord(NumberFormat::Float).normal(NumberFormat::Float).position(NumberFormat::Float);
    VertexTypeWord bare = VertexTypeWord{}.position(NumberFormat::Float);
    // Eight floats: u and v, the normal (0, 0, 1), then the position (0, 0, 0).
    float first[8] = {0.5f, 0.25f, 0, 0, 1, 0, 0, 0};
    float second[3] = {1, 1, 1};
    // One LastAttributes shared by two readers with separate register files stands for two draws.
    LastAttributes kept;
    RegisterFile a = withVertexType(full);
    ModelVertexReader(a, vertexLayout(full), kept).read(reinterpret_cast<const uint8_t *>(first));
    RegisterFile b = withVertexType(bare);
    ModelVertex repeated = ModelVertexReader(b, vertexLayout(bare), kept).read(reinterpret_cast<const uint8_t *>(second));
    EXPECT_FLOAT_EQ(repeated.u, 0.5f);
    EXPECT_FLOAT_EQ(repeated.v, 0.25f);
    EXPECT_FLOAT_EQ(repeated.normal.z, 1);
    EXPECT_FLOAT_EQ(repeated.position.x, 1);
    // Colour is not carried over: the bare record has none, and the vertex says so.
    EXPECT_FALSE(repeated.hasColour);
}

TEST(TransformRecords, BothModesShareTheLastTextureCoordinates) {
    // The engine keeps one set of last coordinates: a through-mode vertex
    // without them takes what a transform-mode vertex read, and the other way.
    VertexTypeWord model = VertexTypeWord{}.texcoord(NumberFormat::Float).position(NumberFormat::Float);
    VertexTypeWord modelBare = VertexTypeWord{}.position(NumberFormat::Float);
    VertexTypeWord through = VertexTypeWord{}.texcoord(NumberFormat::Float).position(NumberFormat::Float).through(true);
    VertexTypeWord throughBare = VertexTypeWord{}.position(NumberFormat::Float).through(true);
    // Float records hold u and v before x, y, z; the bare record is the position alone.
    const float withCoordinates[5] = {0.5f, 0.25f, 1, 2, 3}, withoutCoordinates[3] = {1, 2, 3};
    const float throughCoordinates[5] = {6, 7, 1, 2, 3};
    auto bytes = [](const float *f) { return reinterpret_cast<const uint8_t *>(f); };
    LastAttributes last;

    RegisterFile r = withVertexType(model);
    ModelVertexReader(r, vertexLayout(model), last).read(bytes(withCoordinates));
    // One through reader is prepared again whenever the vertex type changes, each time with the
    // same LastAttributes.
    ThroughVertexReader reader;
    r = withVertexType(throughBare);
    reader.prepare(vertexLayout(throughBare), r, last);
    ScreenVertex screen = reader.read(bytes(withoutCoordinates));
    EXPECT_FLOAT_EQ(screen.u, 0.5f);
    EXPECT_FLOAT_EQ(screen.v, 0.25f);

    r = withVertexType(through);
    reader.prepare(vertexLayout(through), r, last);
    // The result is dropped; this read only leaves u = 6 and v = 7 in last.
    reader.read(bytes(throughCoordinates));
    r = withVertexType(modelBare);
    ModelVertex taken = ModelVertexReader(r, vertexLayout(modelBare), last).read(bytes(withoutCoordinates));
    EXPECT_FLOAT_EQ(taken.u, 6);
    EXPECT_FLOAT_EQ(taken.v, 7);
}

TEST(TransformRecords, ARecordWithoutMorphingReadsAsATargetOfWeightOne) {
    // A vertex of one record is read without the weighted sum; it must give
    // what the sum gives: random records of every number and colour format,
    // read alone and as the first of two targets weighted 1 and 0.
    uint32_t state = 0x1234567;
    // A linear congruential step with an xor-shift of the output. The fixed seed makes every run
    // test the same records, so a failing trial repeats.
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 13);
    };
    for (int trial = 0; trial < 3000; ++trial) {
        // Channels take any of the four number format values 0 to 3, while position takes only 1
        // to 3.
        auto format = [&] { return static_cast<NumberFormat>(next() % 4); };
        VertexTypeWord type = VertexTypeWord{}
                                  .texcoord(format())
                                  .colour(static_cast<ColourFormat>(next() % 8))
                                  .normal(format())
                                  .position(static_cast<NumberFormat>(1 + next() % 3))
                                  .weight(format())
                                  .weightCount(1 + next() % 8);
        const VertexLayout layout = vertexLayout(type);
        // Twice 80 bytes leaves room for two records back to back.
        alignas(4) uint8_t records[2 * 80];  // a record holds at most 68 bytes
        // Random bytes fill every attribute, padding included, so the readers meet values of every
        // size and sign.
        for (uint8_t &byte : records) byte = static_cast<uint8_t>(next());
        // Floats of every sign and size, never infinite or not a number.
        for (size_t at = 0; at + 4 <= sizeof records; at += 4) records[at + 3] &= 0xBF;
        // The second target is a copy of the first, so the weighted sum is 1 * a + 0 * a, which
        // equals a for every finite value. Any mismatch then comes from the summing path rather
        // than the data.
        std::memcpy(records + layout.recordSize, records, layout.recordSize);
        // Separate LastAttributes keep one read from feeding the other.
        LastAttributes aloneLast, summedLast;
        const ModelVertex alone = ModelVertexReader(withVertexType(type), layout, aloneLast).read(records);
        RegisterFile morphing = withVertexType(type.morphCount(2));
        morphing.set(opcode(Command::MORPH_WEIGHT, 0), FloatWord{}.value(1).word);
        morphing.set(opcode(Command::MORPH_WEIGHT, 1), FloatWord{}.value(0).word);
        const ModelVertex summed = ModelVertexReader(morphing, vertexLayout(type.morphCount(2)), summedLast).read(records);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " type " << std::hex << type.word);
        // Compares bit patterns rather than values, so -0 and +0 count as different and the two
        // paths must round identically.
        auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        EXPECT_TRUE(same(alone.position.x, summed.position.x) && same(alone.position.y, summed.position.y) &&
                    same(alone.position.z, summed.position.z));
        EXPECT_TRUE(same(alone.normal.x, summed.normal.x) && same(alone.normal.y, summed.normal.y) &&
                    same(alone.normal.z, summed.normal.z));
        EXPECT_TRUE(same(alone.u, summed.u) && same(alone.v, summed.v));
        // Each entry of alone.weights is compared with the same entry of the summed vertex.
        for (size_t i = 0; i < alone.weights.size(); ++i) EXPECT_TRUE(same(alone.weights[i], summed.weights[i])) << i;
        EXPECT_EQ(alone.hasColour, summed.hasColour);
        EXPECT_EQ(alone.colour, summed.colour);
    }
}

// Counts calls rather than vertices, so each number checked below is a count of primitives.
struct Counter : PrimitiveSink {
    int points = 0, lines = 0, triangles = 0, sprites = 0;
    void point(const ScreenVertex &) override { ++points; }
    void line(const ScreenVertex &, const ScreenVertex &) override { ++lines; }
    void triangle(const ScreenVertex &, const ScreenVertex &, const ScreenVertex &) override { ++triangles; }
    void sprite(const ScreenVertex &, const ScreenVertex &) override { ++sprites; }
};

struct FloatVertex {
    float x, y, z;
};
FloatVertex zigzag[6];

TEST(TransformRecords, PrimitivesAssembledFromADraw) {
    // A zigzag strip across clip space, with face culling: every other
    // triangle of a strip has its winding flipped, so all four turn the same
    // way on the screen and culling keeps all or none.
    for (int i = 0; i < 6; ++i) zigzag[i] = {-0.5f + 0.2f * static_cast<float>(i / 2), (i & 1) ? -0.5f : 0.5f, 0};
    VertexTypeWord type = VertexTypeWord{}.position(NumberFormat::Float);
    RegisterFile r = withVertexType(type);
    // Only the x and y viewport scales and centres are set; the depth terms and offsets keep their
    // defaults.
    for (auto [command, value] : {std::pair{Command::VIEWPORT_X_SCALE, 100.0f}, {Command::VIEWPORT_Y_SCALE, -100.0f},
                                  {Command::VIEWPORT_X_CENTRE, 1000.0f}, {Command::VIEWPORT_Y_CENTRE, 1000.0f}})
        r.set(opcode(command), FloatWord{}.value(value).word);
    const auto *records = reinterpret_cast<const uint8_t *>(zigzag);
    LastAttributes last;
    // The counts follow from six vertices: six points, three line pairs, five strip segments, two
    // separate triangles and four strip or fan triangles. The three sprites stay even with culling
    // on and a clockwise front.
    struct Case {
        PrimitiveType type;
        bool cull, clockwiseFront;
        int points, lines, triangles, sprites;
    } cases[] = {
        {PrimitiveType::Points, false, false, 6, 0, 0, 0},
        {PrimitiveType::Lines, false, false, 0, 3, 0, 0},
        {PrimitiveType::LineStrip, false, false, 0, 5, 0, 0},
        {PrimitiveType::Triangles, false, false, 0, 0, 2, 0},
        {PrimitiveType::TriangleStrip, false, false, 0, 0, 4, 0},
        {PrimitiveType::TriangleStrip, true, false, 0, 0, 4, 0},
        {PrimitiveType::TriangleStrip, true, true, 0, 0, 0, 0},
        {PrimitiveType::TriangleFan, false, false, 0, 0, 4, 0},
        {PrimitiveType::Sprites, true, true, 0, 0, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " cull " << c.cull << c.clockwiseFront);
        // Both registers are rewritten in each case, so no case inherits culling from the one
        // before.
        r.set(opcode(Command::FACE_CULLING), c.cull);
        r.set(opcode(Command::FRONT_FACE), c.clockwiseFront);
        Counter sink;
        // Each record read and transformed as a draw does, then assembled.
        const TransformPath path(r, Matrices{});
        ModelVertexReader reader(r, vertexLayout(type), last);
        std::vector<ClipVertex> vertices;
        // Each record is sizeof(FloatVertex), 12 bytes, the size of a layout with a float position
        // only.
        for (int i = 0; i < 6; ++i) vertices.push_back(path.transform(reader.read(records + i * sizeof(FloatVertex))));
        DrawOutcome outcome;
        // draw assembles the clip-space vertices by primitive type, culls them, and hands the
        // results to the counter.
        path.draw(c.type, vertices, sink, outcome);
        EXPECT_EQ(sink.points, c.points);
        EXPECT_EQ(sink.lines, c.lines);
        EXPECT_EQ(sink.triangles, c.triangles);
        EXPECT_EQ(sink.sprites, c.sprites);
    }
}

}  // namespace
}  // namespace mirl::emu::engine
