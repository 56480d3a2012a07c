// Primitives as a program draws them with the module's encoder (ge.h):
// coverage of triangles (top-left fill rule), strips and fans, lines and
// points, sprites with mirrored and rotated texture rectangles, flat and
// Gouraud shading with the provoking vertex, every vertex format, indexed
// draws and the addresses moving on, and what the engine skips. Expected
// pixels are worked out by hand from the engine's rules.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "console.h"
#include "engine/counters.h"
#include "engine/engine.h"
#include "engine/registers.h"
#include "../ge/ge_fixture.h"
#include "list_builder.h"

namespace {

using namespace mirl::emu::engine;
using mirl::emu::console;
using mirl::emu::Engine;
using mirl::enginetest::vram;

constexpr uint32_t FRAME = 0x100000;  // video-memory offset of the 8888 test buffer
constexpr int SIZE = 16;              // its width and height
constexpr uint32_t BACKGROUND = 0xFF000000;  // black, stencil 0xFF (kept by drawing)
constexpr uint32_t WHITE = 0xFFFFFFFF, RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000;

constexpr int COLOUR_VERTEX = GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH;
constexpr int TEXTURE_VERTEX = GE_VERTEX_TEXCOORD_16BIT | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH;

alignas(16) uint32_t listBuffer[4096];
alignas(16) uint32_t texels[16];

GeClearVertex at(int x, int y, uint32_t colour = WHITE) {
    return {colour, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0};
}

class Primitives : public ::testing::Test {
protected:
    void SetUp() override {
        mirl::test::freshGeLayer();
        for (int i = 0; i < SIZE * SIZE; ++i) vram<uint32_t>(FRAME)[i] = BACKGROUND;
        mirl::enginetest::beginStartupList(listBuffer);
        geSetDrawBuffer(GE_PIXEL_8888, FRAME, SIZE);
        geSetRegion(0, 0, SIZE, SIZE);
        geSetScissor(0, 0, SIZE, SIZE);
        geEnableState(GE_STATE_SCISSOR_TEST);
    }
    void run() {
        geListEnd();
        ASSERT_EQ(geSync(GE_SYNC_DRAW, 0), 0);
    }
    static uint32_t pixel(int x, int y) { return vram<uint32_t>(FRAME)[y * SIZE + x]; }
    // Texturing on with a 4 x 4 texture whose texel (u, v) is
    // 0xFF000000 | v << 8 | u, replacing the colour.
    static void useCoordinateTexture() {
        for (uint32_t v = 0; v < 4; ++v)
            for (uint32_t u = 0; u < 4; ++u) texels[v * 4 + u] = 0xFF000000u | v << 8 | u;
        geEnableState(GE_STATE_TEXTURE_2D);
        geSetTexture(0, 4, 4, 4, texels);
        geSetTextureFormat(GE_PIXEL_8888, 0, 0, 0);
        geSetTextureFunction(GE_TEXTURE_REPLACE, GE_TEXTURE_RGBA);
    }
    // Draws `vertices` (copied into the list) as one primitive.
    template <class Vertex>
    static void draw(int primitive, int type, const std::vector<Vertex> &vertices) {
        auto *copy = static_cast<Vertex *>(geListReserve(static_cast<int>(vertices.size() * sizeof(Vertex))));
        std::memcpy(copy, vertices.data(), vertices.size() * sizeof(Vertex));
        geDrawVertices(primitive, type, static_cast<int>(vertices.size()), nullptr, copy);
    }
    // The picture as rows of characters: '.' background, else `key` of the pixel.
    template <class Key>
    static std::string picture(Key key) {
        std::string rows;
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) rows += pixel(x, y) == BACKGROUND ? '.' : key(pixel(x, y));
            rows += '\n';
        }
        return rows;
    }
    static std::string covered() {
        return picture([](uint32_t) { return '#'; });
    }
    // Pixels listed as "x,y" that are not background.
    static std::vector<std::pair<int, int>> drawn() {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                if (pixel(x, y) != BACKGROUND) out.push_back({x, y});
        return out;
    }
};

using Pixels = std::vector<std::pair<int, int>>;

// The pixels of [x0, x1) x [y0, y1), row by row.
Pixels rectangle(int x0, int y0, int x1, int y1) {
    Pixels out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back({x, y});
    return out;
}

TEST_F(Primitives, TrianglesCoverCentresByTheTopLeftRule) {
    // Right edge exclusive: centres on the hypotenuse x + y = 4 stay out.
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, {at(0, 0), at(4, 0), at(0, 4)});
    run();
    EXPECT_EQ(drawn(), (Pixels{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}));
}

TEST_F(Primitives, TrianglesSharingAnEdgeCoverEveryPixelOnce) {
    // Added with full fixed factors: a pixel covered twice would be 0x80.
    geSetBlend(GE_BLEND_ADD, GE_BLEND_FIXED, GE_BLEND_FIXED, 0xFFFFFF, 0xFFFFFF);
    geEnableState(GE_STATE_BLEND);
    const uint32_t grey = 0xFF404040;
    // A 6 x 5 rectangle cut along its diagonal (through pixel centres and
    // corners alike), in both windings, and a fan round a centre point.
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX,
                        {at(1, 1, grey), at(7, 1, grey), at(1, 6, grey), at(7, 6, grey), at(7, 1, grey), at(1, 6, grey)});
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLE_FAN, COLOUR_VERTEX,
                        {at(12, 10, grey), at(9, 8, grey), at(15, 8, grey), at(15, 13, grey), at(9, 13, grey),
                         at(9, 8, grey)});
    run();
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const bool inside = (x >= 1 && x < 7 && y >= 1 && y < 6) || (x >= 9 && x < 15 && y >= 8 && y < 13);
            ASSERT_EQ(pixel(x, y), inside ? grey : BACKGROUND) << x << "," << y;
        }
}

TEST_F(Primitives, FlatShadingTakesTheLastVertexOfEachTriangle) {
    const uint32_t yellow = 0xFF00FFFF, cyan = 0xFFFFFF00;
    // Strip: triangles (0,1,2) and (1,2,3); fan: (0,1,2) and (0,2,3). The
    // shared diagonal's centres belong to the triangle it is a left edge of.
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLE_STRIP, COLOUR_VERTEX,
                        {at(0, 0, RED), at(0, 4, GREEN), at(4, 0, BLUE), at(4, 4, yellow)});
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLE_FAN, COLOUR_VERTEX,
                        {at(8, 0, RED), at(8, 4, GREEN), at(12, 4, BLUE), at(12, 0, cyan)});
    run();
    EXPECT_EQ(picture([&](uint32_t c) { return c == BLUE ? 'B' : c == yellow ? 'Y' : c == cyan ? 'C' : '?'; })
                  .substr(0, 4 * (SIZE + 1)),
              "BBBY....CCCC....\n"
              "BBYY....BCCC....\n"
              "BYYY....BBCC....\n"
              "YYYY....BBBC....\n");
}

TEST_F(Primitives, GouraudShadingIsLinearOnTheScreen) {
    // Red 0 -> 160 along x, green 0 -> 160 along y over 16 pixels: at the
    // centre of pixel (x, y), red 10x + 5 and green 10y + 5.
    geSetShading(GE_SHADING_SMOOTH);
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX,
                        {at(0, 0, 0xFF000000), at(16, 0, 0xFF0000A0), at(0, 16, 0xFF00A000)});
    geSetShading(GE_SHADING_FLAT);
    // The same triangle flat, moved down: every pixel is the last vertex's.
    run();
    for (auto [x, y] : Pixels{{0, 0}, {3, 2}, {10, 4}, {1, 13}})
        EXPECT_EQ(pixel(x, y), 0xFF000000u | uint32_t(10 * y + 5) << 8 | uint32_t(10 * x + 5)) << x << "," << y;
    EXPECT_EQ(pixel(15, 0), BACKGROUND);  // centre (15.5, 0.5) is outside
}

TEST_F(Primitives, FlatTrianglesAndLinesTakeTheirProvokingVertex) {
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, {at(0, 0, RED), at(4, 0, GREEN), at(0, 4, BLUE)});
    draw<GeClearVertex>(GE_PRIMITIVE_LINES, COLOUR_VERTEX, {at(0, 8, RED), at(6, 8, GREEN)});
    run();
    EXPECT_EQ(pixel(1, 1), BLUE);
    EXPECT_EQ(pixel(2, 8), GREEN);
}

TEST_F(Primitives, LinesLeaveOutTheirEndAndPointsArePixels) {
    draw<GeClearVertex>(GE_PRIMITIVE_LINES, COLOUR_VERTEX,
                        {at(2, 3), at(7, 3),     // level: columns 2..6
                         at(0, 0), at(4, 2),     // shallow: (0,0) (1,0) (2,1) (3,1)
                         at(9, 1), at(9, 5),     // upright: rows 1..4
                         at(14, 6), at(9, 6)});  // backwards: columns 9..13
    draw<GeClearVertex>(GE_PRIMITIVE_LINE_STRIP, COLOUR_VERTEX, {at(0, 10), at(3, 10), at(3, 13)});
    draw<GeClearVertex>(GE_PRIMITIVE_POINTS, COLOUR_VERTEX, {at(12, 12), at(14, 14)});
    run();
    EXPECT_EQ(covered(),
              "##..............\n"
              "..##.....#......\n"
              ".........#......\n"
              "..#####..#......\n"
              ".........#......\n"
              "................\n"
              ".........#####..\n"
              "................\n"
              "................\n"
              "................\n"
              "####............\n"
              "...#............\n"
              "...#........#...\n"
              "................\n"
              "..............#.\n"
              "................\n");
}

TEST_F(Primitives, ScissorClipsTriangles) {
    geSetScissor(2, 3, 6, 5);  // columns 2..5, rows 3..4
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, {at(0, 0), at(16, 0), at(0, 16)});
    run();
    EXPECT_EQ(drawn(), rectangle(2, 3, 6, 5));
}

TEST_F(Primitives, LinesFarOffTheScreenAreClippedAlongTheirLength) {
    struct Record {
        uint32_t colour;
        float x, y, z;
    };
    draw<Record>(GE_PRIMITIVE_LINES, GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF | GE_VERTEX_THROUGH,
                 {{WHITE, -1.0e7f, 14.5f, 0}, {WHITE, 1.0e7f, 14.5f, 0}});
    run();
    EXPECT_EQ(drawn(), rectangle(0, 14, SIZE, 15));
}

TEST_F(Primitives, AntialiasedLinesTakeTheirAlphaFromEachPixelsDistance) {
    // White lines blended by their alpha over black: a pixel's red is its
    // alpha, 128 less the pixel centre's distance from the line in 1/16 pixel.
    struct Record {
        uint32_t colour;
        float x, y, z;
    };
    auto line = [](float x0, float y0, float x1, float y1) {
        draw<Record>(GE_PRIMITIVE_LINES, GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF | GE_VERTEX_THROUGH,
                     {{WHITE, x0, y0, 0}, {WHITE, x1, y1, 0}});
    };
    geEnableState(GE_STATE_BLEND);
    geSetBlend(GE_BLEND_ADD, GE_BLEND_SOURCE_ALPHA, GE_BLEND_ONE_MINUS_SOURCE_ALPHA, 0, 0);
    line(0, 0.25f, 8, 0.25f);  // anti-aliasing off: the vertex alpha
    geEnableState(GE_STATE_LINE_SMOOTH);
    line(0, 2.5f, 8, 2.5f);       // through the centres of row 2
    line(0, 5.25f, 8, 5.25f);     // 4/16 above row 5's centres
    line(0, 8.9375f, 8, 8.9375f); // 7/16 below row 8's
    line(0, 11, 8, 11);           // 8/16 above row 11's
    line(0, 12, 16, 16);          // a slope of 1/4: 1536/263.9 and 512/263.9 from the centres
    run();
    struct Case {
        int x, y;
        uint32_t alpha;
    } cases[] = {{3, 0, 255}, {3, 2, 128}, {3, 5, 124}, {3, 8, 121}, {3, 11, 120},
                 {0, 12, 123}, {1, 12, 127}, {2, 12, 127}, {3, 12, 123}};
    for (const Case &c : cases) EXPECT_EQ(pixel(c.x, c.y), 0xFF000000u | c.alpha * 0x010101u) << c.x << "," << c.y;
}

TEST_F(Primitives, SpritesMapAnyTextureRectangleMirroredOrRotated) {
    useCoordinateTexture();
    auto corner = [](int u, int v, int x, int y) {
        return GeSpriteVertex{static_cast<uint16_t>(u), static_cast<uint16_t>(v), static_cast<int16_t>(x),
                              static_cast<int16_t>(y), 0};
    };
    draw<GeSpriteVertex>(GE_PRIMITIVE_SPRITES, TEXTURE_VERTEX,
                         {corner(4, 0, 0, 0), corner(0, 4, 4, 4),       // mirrored left to right
                          corner(0, 0, 8, 4), corner(4, 4, 12, 0),      // anti-diagonal: turned
                          corner(0, 0, 0, 8), corner(2, 2, 8, 12)});    // scaled up
    run();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(pixel(x, y), texels[y * 4 + (3 - x)]);
            // Turned: u runs up the screen (0 at the bottom), v to the right.
            EXPECT_EQ(pixel(8 + x, y), texels[x * 4 + (3 - y)]);
        }
    // Scaled: 8 x 4 pixels over 2 x 2 texels, each texel 4 x 2 pixels.
    for (int y = 8; y < 12; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, y), texels[((y - 8) / 2) * 4 + x / 4]) << x << "," << y;
}

TEST_F(Primitives, SpriteCornersBetweenPixelsFollowTheSubpixelRule) {
    // Columns from (x + 6) >> 4, rows from (y + 7) >> 4, ends (v + 7) >> 4:
    // corners at 25/16 and 89/16 give columns 1..5 and rows 2..5.
    struct Record {
        uint32_t colour;
        float x, y, z;
    };
    draw<Record>(GE_PRIMITIVE_SPRITES, GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF | GE_VERTEX_THROUGH,
                 {{WHITE, 25 / 16.0f, 25 / 16.0f, 0}, {WHITE, 89 / 16.0f, 89 / 16.0f, 0}});
    run();
    EXPECT_EQ(drawn(), rectangle(1, 2, 6, 6));
}

TEST_F(Primitives, ClearModeTrianglesAreFlat) {
    // Gouraud shading on, yet clear mode fills with the last vertex's colour.
    geSetShading(GE_SHADING_SMOOTH);
    geEmit(GE_CMD_CLEAR_MODE, static_cast<int32_t>(ClearModeWord{}.enable(true).colour(true).word));
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, COLOUR_VERTEX, {at(0, 0, RED), at(8, 0, GREEN), at(0, 8, 0x00123456)});
    geEmit(GE_CMD_CLEAR_MODE, 0);
    run();
    EXPECT_EQ(pixel(0, 0), 0xFF123456u);  // the colour cleared, the stencil kept
    EXPECT_EQ(pixel(3, 3), 0xFF123456u);
    EXPECT_EQ(pixel(4, 4), BACKGROUND);
}

TEST_F(Primitives, VerticesWithoutTextureCoordinatesTakeTheLastOnes) {
    useCoordinateTexture();
    // The last coordinates read are (3, 3); the next draw's corners have none.
    draw<GeSpriteVertex>(GE_PRIMITIVE_SPRITES, TEXTURE_VERTEX, {{0, 0, 0, 0, 0}, {3, 3, 3, 3, 0}});
    draw<GeClearVertex>(GE_PRIMITIVE_SPRITES, COLOUR_VERTEX, {at(8, 8), at(10, 10)});
    run();
    for (auto [x, y] : rectangle(8, 8, 10, 10)) EXPECT_EQ(pixel(x, y), texels[3 * 4 + 3]) << x << "," << y;
}

// Records written byte by byte: every vertex format read as the engine reads it.
TEST_F(Primitives, EveryVertexFormatIsRead) {
    struct Case {
        const char *name;
        int type;
        std::vector<uint8_t> record;  // one vertex, drawn as a point
        int x, y;
        uint32_t colour;  // drawn, 0xAABBGGRR (alpha kept from the buffer)
    };
    auto half = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    auto word = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto f32 = [&](float f) { uint32_t bits; std::memcpy(&bits, &f, 4); return word(bits); };
    const std::vector<uint8_t> pad2 = {0, 0};
    const Case cases[] = {
        // 565: 5 bits red, 6 green, 5 blue, widened by repeating the top bits.
        {"565", GE_VERTEX_COLOR_5650 | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH,
         join({half(0x1F | 0x20 << 5 | 0x01 << 11), half(3), half(4), half(0)}), 3, 4, 0xFF0882FF},
        {"5551", GE_VERTEX_COLOR_5551 | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH,
         join({half(0x10 | 0x08 << 5 | 0x1F << 10 | 0x8000), half(5), half(6), half(0)}), 5, 6, 0xFFFF4284},
        {"4444", GE_VERTEX_COLOR_4444 | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH,
         join({half(0x1 | 0xA << 4 | 0xF << 8 | 0x0 << 12), half(7), half(8), half(0)}), 7, 8, 0xFFFFAA11},
        // Float positions: pixels, truncated to 1/16; the point's pixel is x >> 4.
        {"float position", GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_32BITF | GE_VERTEX_THROUGH,
         join({word(0xFF123456), f32(9.97f), f32(2.5f), f32(0)}), 9, 2, 0xFF123456},
        // Texture coordinates before the colour: 8-bit u, v, then 8888 colour at 4.
        {"8-bit texture coordinates", GE_VERTEX_TEXCOORD_8BIT | GE_VERTEX_COLOR_8888 | GE_VERTEX_POSITION_16BIT |
                                          GE_VERTEX_THROUGH,
         join({{1, 2}, pad2, word(0xFF654321), half(11), half(12), half(0), pad2}), 11, 12, 0xFF654321},
        // Normals and weights are read past in through mode.
        {"weights and normal", GE_VERTEX_WEIGHT_8BIT | GE_VERTEX_WEIGHTS(3) | GE_VERTEX_COLOR_8888 |
                                   GE_VERTEX_NORMAL_16BIT | GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH,
         join({{9, 9, 9}, {0}, word(0xFF0000AA), half(1), half(2), half(3), half(13), half(1), half(0)}), 13, 1,
         0xFF0000AA},
        // No colour: the material colour.
        {"no colour", GE_VERTEX_POSITION_16BIT | GE_VERTEX_THROUGH, join({half(14), half(3), half(0)}), 14, 3,
         0xFF778899},
    };
    geSetMaterialColor(0x80778899);
    for (const Case &c : cases) {
        auto *copy = static_cast<uint8_t *>(geListReserve(static_cast<int>(c.record.size())));
        std::memcpy(copy, c.record.data(), c.record.size());
        geDrawVertices(GE_PRIMITIVE_POINTS, c.type, 1, nullptr, copy);
    }
    run();
    for (const Case &c : cases) EXPECT_EQ(pixel(c.x, c.y), (c.colour & 0xFFFFFF) | BACKGROUND) << c.name;
}

TEST_F(Primitives, MorphTargetsAreWeighted) {
    // Two targets of 8888 colour and 16-bit position, weights 0.25 and 0.75.
    struct Record {
        uint32_t colour;
        int16_t x, y, z, padding;
    };
    geEmitFloat(static_cast<int>(opcode(Command::MORPH_WEIGHT, 0)), 0.25f);
    geEmitFloat(static_cast<int>(opcode(Command::MORPH_WEIGHT, 1)), 0.75f);
    draw<Record>(GE_PRIMITIVE_POINTS, COLOUR_VERTEX | GE_VERTEX_MORPHS(2),
                 {{0xFF000000, 0, 0, 0, 0}, {0xFF0000C8, 8, 4, 0, 0}});
    run();
    EXPECT_EQ(drawn(), (Pixels{{6, 3}}));
    EXPECT_EQ(pixel(6, 3), 0xFF000096u);  // red 0.75 x 200
}

TEST_F(Primitives, AddressesMoveOnAfterEachDraw) {
    // Two draws from one address: the second takes the next vertices. With
    // indices the index address moves on and the vertex address stays.
    static GeClearVertex vertices[4] = {at(0, 0), at(2, 2), at(4, 0), at(6, 2)};
    static const uint8_t indices[4] = {2, 3, 0, 1};
    auto *v = mirl::enginetest::uncached(vertices);
    geDrawVertices(GE_PRIMITIVE_SPRITES, COLOUR_VERTEX, 2, nullptr, v);
    geDrawVertices(GE_PRIMITIVE_SPRITES, 0, 2, nullptr, nullptr);
    run();
    EXPECT_EQ(covered().substr(0, 2 * (SIZE + 1)), "##..##..........\n##..##..........\n");
    // Indexed, moved down: two draws of one index each (no sprite) move the
    // index address on; the third takes indices 0 and 1.
    v[0] = at(0, 4);
    v[1] = at(2, 6);
    v[2] = at(4, 4);
    v[3] = at(6, 6);
    SetUp();
    geDrawVertices(GE_PRIMITIVE_SPRITES, COLOUR_VERTEX | GE_VERTEX_INDEX_8BIT, 1, mirl::enginetest::uncached(indices), v);
    geDrawVertices(GE_PRIMITIVE_SPRITES, 0, 1, nullptr, nullptr);  // index 3 alone: no sprite
    geDrawVertices(GE_PRIMITIVE_CONTINUE, 0, 2, nullptr, nullptr);  // indices 0, 1: a sprite again
    run();
    EXPECT_EQ(drawn(), rectangle(0, 4, 2, 6));
}

TEST_F(Primitives, SkippedDrawsAreCountedByKindAndSummedUp) {
    const EngineCounters before = console().engine().counters();
    // Records the engine cannot read (colour code 1 is no format), in
    // transform mode: counted by kind.
    const int unreadable = (COLOUR_VERTEX & ~GE_VERTEX_THROUGH & ~(7 << 2)) | 1 << 2;
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, unreadable, {at(0, 0), at(4, 0), at(0, 4)});
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLE_FAN, unreadable, {at(0, 0), at(4, 0), at(0, 4)});
    draw<GeClearVertex>(GE_PRIMITIVE_TRIANGLES, unreadable, {at(0, 0), at(4, 0), at(0, 4)});
    run();
    EngineCounters after = console().engine().counters();
    EXPECT_EQ(after.skippedOf(WorkKind::Triangles, SkipReason::VertexFormat) -
                  before.skippedOf(WorkKind::Triangles, SkipReason::VertexFormat),
              2u);
    EXPECT_EQ(after.skippedOf(WorkKind::TriangleFans, SkipReason::VertexFormat) -
                  before.skippedOf(WorkKind::TriangleFans, SkipReason::VertexFormat),
              1u);

    EngineCounters counters;
    EXPECT_EQ(skippedSummary(counters), "");
    counters.skipped[size_t(WorkKind::Triangles)][size_t(SkipReason::TextureFormat)] = 12;
    EXPECT_EQ(skippedSummary(counters),
              "the graphics engine skipped 12 draws it cannot do: 12 triangle draws with a texture it cannot sample");
    counters.skipped[size_t(WorkKind::Sprites)][size_t(SkipReason::VertexFormat)] = 1;
    counters.skipped[size_t(WorkKind::Sprites)][size_t(SkipReason::TextureFormat)] = 3;
    counters.skipped[size_t(WorkKind::BezierPatches)][size_t(SkipReason::NotImplemented)] = 2;
    EXPECT_EQ(skippedSummary(counters),
              "the graphics engine skipped 18 draws it cannot do: 12 triangle draws with a texture it cannot sample, "
              "1 sprite draw with a vertex format it cannot read, 3 sprite draws with a texture it cannot sample, "
              "2 Bezier patches");
    counters.skipped[size_t(WorkKind::ConditionalJumps)][size_t(SkipReason::NotImplemented)] = 1;
    EXPECT_EQ(skippedSummary(counters).substr(0, 46), "the graphics engine skipped 19 commands it can");
}

}  // namespace
