// The accelerated layer's images placed anywhere, shapes, blend modes, clip
// rectangle, images in video memory and drawing into them, by the lists
// they build: the state words each draw sends (and only when it changes),
// the vertices, clipping to the drawing area, and bad input refused before
// any engine call.
#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "../ge/ge_spy.h"
#include "layer_fixture.h"

namespace {

using mirl::test::ServiceSpy;
using mirl::test::word;
using Words = std::vector<uint32_t>;

// Base address of the uncached view of video memory: image pointers are checked against it, and
// subtracting it from a target's pointer gives the offset carried in that target's 0x9C word.
constexpr uint32_t VIDEO_UNCACHED = 0x44000000;
// Lowest offset an image moved to video memory may take; with the 0x200000 upper bound used below,
// it leaves 0xAC000 bytes (688 KiB) for images.
constexpr uint32_t FREE_VIDEO_MEMORY = 0x154000;  // behind the frame and depth buffers

using mirl::test::listWords;

// The top byte of a list word is its command and the low 24 bits its argument; every decoder in
// this file splits words this way.
uint32_t opcode(uint32_t w) { return w >> 24; }

// Linear search that ignores position and repeats, so a word passes if it appears anywhere in the
// list.
bool contains(const Words &words, uint32_t w) { return std::find(words.begin(), words.end(), w) != words.end(); }

// The words of the list that are not inside reserved vertex blocks.
Words commandWords() {
    // The returned list also leaves out the 0x10 and 0x08 pair that jumps over each block, so
    // listDraws reads its base only from 0x10 words that are not followed by a 0x08 word.
    Words all = listWords(), commands;
    for (size_t i = 0; i < all.size(); ++i) {
        // A 0x10 word followed by a 0x08 word is taken as a jump over an inline vertex block; the
        // data that follows is not commands and would be misread if decoded.
        if (opcode(all[i]) == 0x10 && i + 1 < all.size() && opcode(all[i + 1]) == 0x08) {
            const uint32_t *start = geContexts[GE_LIST_IMMEDIATE].listStart;
            // Only the low 24 bits of the jump target and the list start are compared, so both are
            // taken to lie in the same 16 MiB window; the difference is a byte offset from the
            // list start.
            uint32_t next = (all[i + 1] & 0xFFFFFF) - (static_cast<uint32_t>(word(start)) & 0xFFFFFF);
            // One less than the word index because the loop's ++i then lands on the target; for
            // example, if the list start ends in 0x1000 and the jump in 0x1040, next is 0x40, i
            // becomes 15 and decoding resumes at word 16.
            i = next / 4 - 1;
            continue;
        }
        commands.push_back(all[i]);
    }
    return commands;
}

// One draw of the list: its primitive, vertex type and vertex records.
struct Draw {
    // Bits 16 to 18 of the 0x04 word; the tests expect 0 for a point, 1 for a line and 5 for a
    // fan.
    int primitive;
    // Low 16 bits of the 0x04 word, the number of vertex records.
    int count;
    // Argument of the latest 0x12 word sent before this draw.
    uint32_t vertexType;
    // Address built from the latest 0x10 and 0x01 words and read directly in this process by
    // verticesOf.
    const uint8_t *vertices;
};

std::vector<Draw> listDraws() {
    std::vector<Draw> draws;
    // Each 0x04 word records the most recent type, base and address, so a draw takes whatever
    // state was sent before it, even several draws earlier.
    uint32_t type = 0, base = 0, address = 0;
    for (uint32_t w : commandWords()) {
        switch (opcode(w)) {
        case 0x12: type = w & 0xFFFFFF; break;
        // Bits 16 to 19 of the argument become bits 24 to 27 of the address; an argument of
        // 0x040000 gives a base of 0x04000000.
        case 0x10: base = (w & 0xF0000) << 8; break;
        // A 0x01 word sent before any 0x10 word combines with a base of 0.
        case 0x01: address = base | (w & 0xFFFFFF); break;
        case 0x04:
            draws.push_back(Draw{static_cast<int>(w >> 16 & 7), static_cast<int>(w & 0xFFFF), type,
                                 reinterpret_cast<const uint8_t *>(uintptr_t{address})});
            break;
        default: break;
        }
    }
    return draws;
}

// The layout must match vertex type 0x80019F byte for byte, because verticesOf copies raw records:
// 24 bytes, with the fields in this order.
struct FloatVertex {  // texture coordinates, colour, position: vertex type 0x80019F
    float u, v;
    uint32_t color;
    float x, y, z;
};
// The 16-byte record for vertex type 0x80019C, with the same byte-for-byte requirement.
struct ColorVertex {  // colour, position: 0x80019C
    uint32_t color;
    float x, y, z;
};

// Copies draw.count records of sizeof(Vertex) bytes. The caller must choose the Vertex that
// matches draw.vertexType, as ShapesAreCutToTheDrawingArea does, or the fields are misread.
template <class Vertex>
std::vector<Vertex> verticesOf(const Draw &draw) {
    std::vector<Vertex> vertices(draw.count);
    std::memcpy(vertices.data(), draw.vertices, sizeof(Vertex) * draw.count);
    return vertices;
}

class AcceleratedDrawing : public mirl::test::StartedLayer<40, 20> {};  // a 64 x 32 block

// ---- state words ----

TEST_F(AcceleratedDrawing, EachBlendModeSendsItsBlendAndTests) {
    struct Case {
        int mode;
        Words state;  // of a fill after start-up: no texture, depth test or culling, and the blend
    };
    // ALPHA adds nothing after the three disables, so it is the blend start-up leaves in place.
    // Each other mode sends its own blend words, and OPAQUE sends 0x21 and 0x22 words in their
    // place.
    const Case cases[] = {
        {GFX_BLEND_ALPHA, {0x1E000000, 0x23000000, 0x1D000000}},
        {GFX_BLEND_ADD, {0x1E000000, 0x23000000, 0x1D000000, 0xDF0000A2, 0xE0000000, 0xE1FFFFFF}},
        {GFX_BLEND_MULTIPLY, {0x1E000000, 0x23000000, 0x1D000000, 0xDF0000A0, 0xE0000000, 0xE1000000}},
        {GFX_BLEND_SUBTRACT, {0x1E000000, 0x23000000, 0x1D000000, 0xDF0002A2, 0xE0000000, 0xE1FFFFFF}},
        {GFX_BLEND_OPAQUE, {0x1E000000, 0x21000000, 0x22000000, 0x23000000, 0x1D000000}},
    };
    for (const Case &c : cases) {
        // Restarting for each case makes every mode compare against start-up state, not against
        // the previous case's mode, which would suppress or add words.
        gfxStartup();
        gfxSetBlendMode(c.mode);
        // If the unknown value replaced the mode, the list would not carry the words of c.mode and
        // the comparison would fail.
        gfxSetBlendMode(99);  // unknown: kept as it was
        gfxBeginFrame();
        gfxFrameFillRect(0xFF0000FF, 10, 10, 5, 5);
        gfxEndFrame();
        Words words = commandWords();
        // Each list opens with these two words, the screen's draw buffer, before any state.
        Words expected = {0x9C088000, 0x9D000200};
        expected.insert(expected.end(), c.state.begin(), c.state.end());
        expected.push_back(0x1280011C);  // then the sprite
        // Only the prefix up to the vertex type word is compared; vertex data and the draw word
        // after it are not checked here.
        ASSERT_GE(words.size(), expected.size());
        EXPECT_EQ(Words(words.begin(), words.begin() + expected.size()), expected) << c.mode;
    }
}

TEST_F(AcceleratedDrawing, StateIsSentOnlyWhenItChangesAndThe1To1SpritesGetTheirsBack) {
    gfxSetTint(0x80FFFFFF);
    gfxSetImageFilter(GFX_FILTER_BILINEAR);
    gfxBeginFrame();
    gfxFrameDrawImageScaled(0, 0, 40, 20, image_, 0, 0, 80, 40);
    // Counting the words after the first draw marks where the second draw's words begin.
    size_t first = commandWords().size();
    gfxFrameDrawImageScaled(0, 0, 40, 20, image_, 100, 0, 80, 40);
    Words afterFirst = commandWords();
    Words second(afterFirst.begin() + first, afterFirst.end());
    // Resetting the draw mode before the 1:1 draw is the case where start-up state is expected
    // back.
    gfxResetDrawMode();
    gfxFrameDrawImage(0, 0, 40, 20, image_, 0, 100);
    gfxEndFrame();
    Words words = commandWords();

    // The first scaled draw: texture function modulate, bilinear, clamped, no depth test or culling.
    Words firstState(words.begin() + 2, words.begin() + 7);
    // Five words right after the two screen words, which means the tint and the filter add no
    // words of their own before these.
    EXPECT_EQ(firstState, (Words{0x23000000, 0x1D000000, 0xC9000100, 0xC6000101, 0xC7000101}));
    // The second sends its texture and its draw, no state.
    for (uint32_t w : second) EXPECT_TRUE(opcode(w) == 0xA0 || opcode(w) == 0xA8 || opcode(w) == 0xB8 ||
                                          opcode(w) == 0xCB || opcode(w) == 0x12 || opcode(w) == 0x10 ||
                                          opcode(w) == 0x01 || opcode(w) == 0x04)
                      << std::hex << w;
    // The 1:1 draw puts back what start-up set.
    for (uint32_t w : {0x23000001u, 0x1D000001u, 0xC9000103u, 0xC6000000u, 0xC7000000u})
        EXPECT_TRUE(contains(Words(words.begin() + first + second.size(), words.end()), w)) << std::hex << w;
}

// ---- vertices ----

TEST_F(AcceleratedDrawing, ScaledAndFlippedImagesAreSpritesWithTheirCornersTexels) {
    struct Case {
        int flip;
        uint16_t u0, v0, u1, v1;  // at the top-left and bottom-right corners
    };
    // Source (2, 3) of size 32 x 16 gives u from 2 to 34 and v from 3 to 19; each flip swaps the
    // pair on its axis.
    const Case cases[] = {{GFX_FLIP_NONE, 2, 3, 34, 19},
                          {GFX_FLIP_HORIZONTAL, 34, 3, 2, 19},
                          {GFX_FLIP_VERTICAL, 2, 19, 34, 3},
                          {GFX_FLIP_HORIZONTAL | GFX_FLIP_VERTICAL, 34, 19, 2, 3}};
    for (const Case &c : cases) {
        gfxSetImageFlip(c.flip);
        gfxSetTint(0xC0804020);
        // Destination (50, 60) scaled to 96 x 8 gives the second corner (146, 68).
        gfxDrawImageScaled(2, 3, 32, 16, image_, 50, 60, 96, 8);
        std::vector<Draw> draws = listDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].primitive, GE_PRIMITIVE_SPRITES);
        ASSERT_EQ(draws[0].vertexType, 0x80011Eu) << "16-bit texels, colour and position";
        // A 16-byte record: 16-bit texel coordinates, 32-bit colour and four 16-bit coordinates,
        // the last of which is padding.
        struct Vertex {
            uint16_t u, v;
            uint32_t color;
            int16_t x, y, z, padding;
        } vertices[2];
        std::memcpy(vertices, draws[0].vertices, sizeof vertices);
        EXPECT_EQ(vertices[0].x, 50);
        EXPECT_EQ(vertices[0].y, 60);
        EXPECT_EQ(vertices[1].x, 146);
        EXPECT_EQ(vertices[1].y, 68);
        EXPECT_EQ(vertices[0].u, c.u0) << c.flip;
        EXPECT_EQ(vertices[0].v, c.v0) << c.flip;
        EXPECT_EQ(vertices[1].u, c.u1) << c.flip;
        EXPECT_EQ(vertices[1].v, c.v1) << c.flip;
        // Only the second vertex's colour is checked.
        EXPECT_EQ(vertices[1].color, 0xC0804020u);
    }
}

TEST_F(AcceleratedDrawing, RotatedImagesAreFansOfTheirTurnedCorners) {
    const float angle = 0.5f, pivotX = 100, pivotY = 80;
    gfxSetTint(0xFF00FF00);
    gfxDrawImageRotated(4, 2, 32, 16, image_, 84, 72, 32, 16, angle, pivotX, pivotY);
    std::vector<Draw> draws = listDraws();
    ASSERT_EQ(draws.size(), 1u);
    // Primitive 5, a fan of four vertices, is used instead of a sprite because a sprite is checked
    // only by its two corners.
    EXPECT_EQ(draws[0].primitive, 5);
    ASSERT_EQ(draws[0].vertexType, 0x80019Fu);
    std::vector<FloatVertex> vertices = verticesOf<FloatVertex>(draws[0]);
    ASSERT_EQ(vertices.size(), 4u);
    // Each row holds destination x and y, then texel u and v, in the order top-left, top-right,
    // bottom-right, bottom-left; u and v are the source rectangle's corners and are not turned.
    const float corners[4][4] = {{84, 72, 4, 2}, {116, 72, 36, 2}, {116, 88, 36, 18}, {84, 88, 4, 18}};
    for (int i = 0; i < 4; ++i) {
        // Each corner is rotated about the pivot. For the first corner, rx = -16 and ry = -8, so x
        // is about 100 - 14.04 + 3.84 = 89.79 and y is about 80 - 7.67 - 7.02 = 65.31.
        float rx = corners[i][0] - pivotX, ry = corners[i][1] - pivotY;
        EXPECT_NEAR(vertices[i].x, pivotX + rx * std::cos(angle) - ry * std::sin(angle), 1e-3) << i;
        EXPECT_NEAR(vertices[i].y, pivotY + rx * std::sin(angle) + ry * std::cos(angle), 1e-3) << i;
        EXPECT_EQ(vertices[i].u, corners[i][2]) << i;
        EXPECT_EQ(vertices[i].v, corners[i][3]) << i;
        EXPECT_EQ(vertices[i].color, 0xFF00FF00u);
    }
}

// Shapes reaching past the drawing area are cut in floating point: every
// vertex the engine sees lies inside the area, colours and texels follow.
TEST_F(AcceleratedDrawing, ShapesAreCutToTheDrawingArea) {
    // The clip starts at (100, 50) and is 200 x 100. The scissor words hold the last pixel, (299,
    // 149), while vertex positions may reach the edge at 300 and 150.
    gfxSetClip(100, 50, 200, 100);
    gfxBeginFrame();
    gfxFrameFillGradientRect(0xFF000000, 0xFF0000FF, 0xFF000000, 0xFF0000FF, 0, 60, 400, 10);
    // Coordinates of up to 1e9 test that the cut stays inside the area even where the input is far
    // out of range.
    gfxFrameFillTriangle(0xFFFFFFFF, -1e6f, -1e6f, 1e6f, 100, 200, 1e9f);
    gfxFrameDrawImageRotated(0, 0, 40, 20, image_, -30000, 20, 60000, 40, 0.1f, 150, 100);
    gfxFrameDrawLine(-5000, 100, 5000, 100, 0xFFFFFFFF);
    gfxEndFrame();
    Words words = commandWords();
    // Scissor words pack x into the low 10 bits and y into the next 10.
    EXPECT_TRUE(contains(words, 0xD4000000u | 100 | 50 << 10));
    EXPECT_TRUE(contains(words, 0xD5000000u | 299 | 149 << 10));
    std::vector<Draw> draws = listDraws();
    // At least one draw for each of the four shapes.
    ASSERT_GE(draws.size(), 4u);
    for (const Draw &draw : draws) {
        for (int i = 0; i < draw.count; ++i) {
            float x, y;
            // The vertex type selects the record layout; any type other than these two fails the
            // assertion.
            if (draw.vertexType == 0x80019F) {
                FloatVertex v = verticesOf<FloatVertex>(draw)[i];
                x = v.x, y = v.y;
            } else {
                ASSERT_EQ(draw.vertexType, 0x80019Cu);
                ColorVertex v = verticesOf<ColorVertex>(draw)[i];
                x = v.x, y = v.y;
            }
            EXPECT_GE(x, 100.0f);
            EXPECT_LE(x, 300.0f);
            EXPECT_GE(y, 50.0f);
            EXPECT_LE(y, 150.0f);
        }
    }
    // The gradient's red at the clip's left edge: a quarter of the way across.
    ColorVertex left = verticesOf<ColorVertex>(draws[0])[0];
    EXPECT_EQ(left.x, 100.0f);
    EXPECT_EQ(left.color & 0xFF, 64u);
}

TEST_F(AcceleratedDrawing, LinesRunFromCentreToCentrePastTheLastPixel) {
    gfxDrawLine(10, 20, 30, 25, 0xFF123456);
    std::vector<Draw> draws = listDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 1);
    std::vector<ColorVertex> v = verticesOf<ColorVertex>(draws[0]);
    // The start vertex is the centre of the first pixel.
    EXPECT_EQ(v[0].x, 10.5f);
    EXPECT_EQ(v[0].y, 20.5f);
    // The end is moved 9/16 of a pixel past the last pixel's centre along the major axis x. y
    // moves by the slope 5/20, so 25.5 + 0.5625 × 0.25 = 25.640625.
    EXPECT_FLOAT_EQ(v[1].x, 30.5f + 9.0f / 16);
    EXPECT_FLOAT_EQ(v[1].y, 25.5f + 9.0f / 16 * 5 / 20);
    EXPECT_EQ(v[1].color, 0xFF123456u);

    gfxDrawLine(7, 8, 7, 8, 0xFFFFFFFF);
    draws = listDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 0) << "a line of one pixel is a point";
}

TEST_F(AcceleratedDrawing, PolygonsAreOneFanUpToTheirLimit) {
    std::vector<GfxShadedPoint> points(GFX_POLYGON_MAX_POINTS);
    for (size_t i = 0; i < points.size(); ++i) {
        // The points lie on a circle of radius 100 about (240, 136), and each colour's low byte is
        // the point's index.
        float a = static_cast<float>(i) * 6.2831853f / points.size();
        points[i] = GfxShadedPoint{240 + 100 * std::cos(a), 136 + 100 * std::sin(a), 0xFF000000u | static_cast<Color>(i)};
    }
    gfxFillShadedPolygon(points.data(), GFX_POLYGON_MAX_POINTS);
    std::vector<Draw> draws = listDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 5);
    EXPECT_EQ(draws[0].count, GFX_POLYGON_MAX_POINTS);
    // 0x4D is 77, so vertex 77 is point 77. The fan keeps the points in order and adds no centre
    // vertex, which the count check above also shows.
    EXPECT_EQ(verticesOf<ColorVertex>(draws[0])[77].color, 0xFF00004Du);
}

// ---- bad input and gates ----

TEST_F(AcceleratedDrawing, BadInputDrawsNothingAndCallsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<GfxPoint> tooMany(GFX_POLYGON_MAX_POINTS + 1, GfxPoint{1, 1});
    const GfxPoint triangle[3] = {{0, 0}, {10, 0}, {0, 10}};
    const GfxShadedPoint badPoint[3] = {{0, 0, 0}, {nan, 0, 0}, {0, 10, 0}};
    // Value-initialised, so its pixel pointer is null: the image without pixels.
    Image empty{};
    // A copy of the fixture's image struct whose pixels are still in main memory.
    Image inMain = *image_;
    struct Case {
        const char *what;
        // The captureless generic lambdas below convert to this pointer type, each instantiated
        // with these parameter types.
        void (*draw)(Image *image, const std::vector<GfxPoint> &many, const GfxPoint *triangle,
                     const GfxShadedPoint *bad, Image *empty);
    };
    const Case cases[] = {
        {"null image", [](Image *, auto &, auto, auto, Image *) { gfxDrawImageScaled(0, 0, 8, 8, nullptr, 0, 0, 8, 8); }},
        {"image without pixels", [](Image *, auto &, auto, auto, Image *e) { gfxDrawImageScaled(0, 0, 8, 8, e, 0, 0, 8, 8); }},
        {"zero source width", [](Image *i, auto &, auto, auto, Image *) { gfxDrawImageScaled(0, 0, 0, 8, i, 0, 0, 8, 8); }},
        {"negative destination", [](Image *i, auto &, auto, auto, Image *) { gfxDrawImageScaled(0, 0, 8, 8, i, 0, 0, -8, 8); }},
        {"NaN angle", [](Image *i, auto &, auto, auto, Image *) {
             gfxDrawImageRotated(0, 0, 8, 8, i, 0, 0, 8, 8, std::numeric_limits<float>::quiet_NaN(), 0, 0); }},
        {"infinite size", [](Image *i, auto &, auto, auto, Image *) {
             gfxDrawImageRotated(0, 0, 8, 8, i, 0, 0, std::numeric_limits<float>::infinity(), 8, 0, 0, 0); }},
        {"empty rectangle", [](Image *, auto &, auto, auto, Image *) { gfxFillRect(0xFFFFFFFF, 0, 0, 0, 5); }},
        {"empty gradient", [](Image *, auto &, auto, auto, Image *) { gfxFillGradientRect(1, 2, 3, 4, 0, 0, 5, -1); }},
        {"too many points", [](Image *, auto &m, auto, auto, Image *) { gfxFillPolygon(0xFFFFFFFF, m.data(), int(m.size())); }},
        {"two points", [](Image *, auto &, auto t, auto, Image *) { gfxFillPolygon(0xFFFFFFFF, t, 2); }},
        {"null points", [](Image *, auto &, auto, auto, Image *) { gfxFillPolygon(0xFFFFFFFF, nullptr, 3); }},
        {"NaN point", [](Image *, auto &, auto, auto b, Image *) { gfxFillShadedPolygon(b, 3); }},
        {"NaN triangle", [](Image *, auto &, auto, auto, Image *) {
             gfxFillTriangle(0xFFFFFFFF, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 5, 5); }},
    };
    for (const Case &c : cases) {
        // A new spy for each case, so a call made by one case cannot be counted against another.
        ServiceSpy spy;
        c.draw(image_, tooMany, triangle, badPoint, &empty);
        EXPECT_TRUE(spy.calls().empty()) << c.what;
    }
    EXPECT_EQ(gfxSetTarget(&inMain), 0) << "a target must be in video memory";
    // Null selects the screen again, and that succeeds.
    EXPECT_EQ(gfxSetTarget(nullptr), 1);
}

TEST_F(AcceleratedDrawing, GatesHoldForEveryNewOperation) {
    const GfxPoint points[3] = {{0, 0}, {10, 0}, {0, 10}};
    const GfxShadedPoint shaded[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    auto drawAll = [&] {
        gfxDrawImageScaled(0, 0, 8, 8, image_, 0, 0, 16, 16);
        gfxDrawImageRotated(0, 0, 8, 8, image_, 0, 0, 8, 8, 1, 4, 4);
        gfxFillRect(0xFFFFFFFF, 0, 0, 5, 5);
        gfxFillGradientRect(1, 2, 3, 4, 0, 0, 5, 5);
        gfxDrawLine(0, 0, 5, 5, 0xFFFFFFFF);
        gfxFillTriangle(0xFFFFFFFF, 0, 0, 5, 0, 0, 5);
        gfxFillPolygon(0xFFFFFFFF, points, 3);
        gfxFillShadedPolygon(shaded, 3);
    };
    auto drawAllInFrame = [&] {
        gfxFrameDrawImageScaled(0, 0, 8, 8, image_, 0, 0, 16, 16);
        gfxFrameDrawImageRotated(0, 0, 8, 8, image_, 0, 0, 8, 8, 1, 4, 4);
        gfxFrameFillRect(0xFFFFFFFF, 0, 0, 5, 5);
        gfxFrameFillGradientRect(1, 2, 3, 4, 0, 0, 5, 5);
        gfxFrameDrawLine(0, 0, 5, 5, 0xFFFFFFFF);
        gfxFrameFillTriangle(0xFFFFFFFF, 0, 0, 5, 0, 0, 5);
        gfxFrameFillPolygon(0xFFFFFFFF, points, 3);
        gfxFrameFillShadedPolygon(shaded, 3);
    };
    {
        ServiceSpy spy;
        // The frame forms need an open frame; without one they neither build words nor call the
        // engine.
        drawAllInFrame();  // no frame open
        EXPECT_TRUE(spy.calls().empty());
    }
    {
        ServiceSpy spy;
        drawAll();
        // Eight operations each run and wait on their own list, so there are eight enqueues and
        // eight syncs.
        EXPECT_EQ(spy.callsOf("sceGeListEnQueue").size(), 8u) << "each standalone form runs its own list";
        EXPECT_EQ(spy.callsOf("sceGeDrawSync").size(), 8u);
    }
    // After shutdown, the standalone forms make no call and the frame forms add no words. Only the
    // frame's own enqueue remains, with no cache writeback.
    gfxShutdown();
    {
        ServiceSpy spy;
        drawAll();
        gfxBeginFrame();
        size_t opened = listWords().size();
        drawAllInFrame();
        EXPECT_EQ(listWords().size(), opened);
        gfxEndFrame();
        EXPECT_EQ(spy.callsOf("sceGeListEnQueue").size(), 1u) << "only the frame's own";
        EXPECT_TRUE(spy.callsOf("sceKernelDcacheWritebackInvalidateAll").empty());
    }
}

// ---- clip rectangle ----

TEST_F(AcceleratedDrawing, TheClipLimitsScissorSpritesAndCopies) {
    // The clip intersected with the 480 x 272 screen gives x from 0 to 99 and y from 30 to 271.
    gfxSetClip(-20, 30, 120, 1000);  // within the screen: 0-99 x 30-271
    gfxBeginFrame();
    // The 40 x 20 copy at (90, 25) is cut to x 90–99 and y 30–44, 10 x 15. Its top five rows are
    // dropped, so the source starts at (0, 5).
    gfxFrameCopyImage(0, 0, 40, 20, image_, 90, 25);
    gfxFrameDrawImage(0, 0, 40, 20, image_, 90, 25);
    gfxResetClip();
    gfxFrameFillRect(0xFFFFFFFF, 0, 0, 1, 1);
    gfxEndFrame();
    Words words = commandWords();
    // The copy: source (0, 5), destination (90, 30), 10 x 15.
    EXPECT_TRUE(contains(words, 0xEB000000u | 5 << 10));
    EXPECT_TRUE(contains(words, 0xEC000000u | 90 | 30 << 10));
    // The size word carries width − 1 and height − 1: 9 and 14.
    EXPECT_TRUE(contains(words, 0xEE000000u | 9 | 14 << 10));
    Words scissors;
    for (uint32_t w : words)
        if (opcode(w) == 0xD4 || opcode(w) == 0xD5) scissors.push_back(w);
    // Two pairs only: the copy and the sprite share the clip's scissor, sent once. After the
    // reset, the full screen is sent as 479 | 271 << 10 = 0x43DDF.
    EXPECT_EQ(scissors, (Words{0xD4000000u | 30 << 10, 0xD5000000u | 99 | 271 << 10, 0xD4000000, 0xD5043DDF}));

    gfxSetClip(500, 0, 10, 10);  // off the screen: nothing to draw, no engine call
    ServiceSpy spy;
    gfxFillRect(0xFFFFFFFF, 0, 0, 480, 272);
    gfxCopyImage(0, 0, 40, 20, image_, 0, 0);
    // screenClear is also bounded by the clip and makes no call.
    screenClear(0);
    EXPECT_TRUE(spy.calls().empty());
}

// ---- images in video memory, drawing into them ----

class VideoMemory : public AcceleratedDrawing {
protected:
    void TearDown() override {
        // Resetting the target before the base teardown keeps a target set by a test that stopped
        // on a failed assertion from reaching the next test.
        gfxSetTarget(nullptr);
        AcceleratedDrawing::TearDown();
    }
};

TEST_F(VideoMemory, ImagesMoveThereAndBackWithTheirPixels) {
    // The low 24 bits equal i, so each of the 2048 pixels differs and a misplaced pixel shows.
    for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i) image_->pixels[i] = 0x01000000u * i + i;
    std::vector<Color> pixels(image_->pixels, image_->pixels + 64 * 32);
    for (int layout : {GFX_LAYOUT_LINEAR, GFX_LAYOUT_SWIZZLED}) {
        ASSERT_EQ(gfxImageToVideoMemory(image_, layout), 1);
        uintptr_t at = reinterpret_cast<uintptr_t>(image_->pixels);
        EXPECT_GE(at, VIDEO_UNCACHED + FREE_VIDEO_MEMORY);
        EXPECT_LT(at, VIDEO_UNCACHED + 0x200000u);
        // Pointers are 16-byte aligned and lie between the free region's start and the 2 MiB end.
        EXPECT_EQ(at % 16, 0u);
        EXPECT_EQ(gfxImageMemory(image_), layout == GFX_LAYOUT_SWIZZLED ? GFX_IN_VIDEO_MEMORY_SWIZZLED : GFX_IN_VIDEO_MEMORY);
        if (layout == GFX_LAYOUT_SWIZZLED) {
            // Four pixels (16 bytes) of each of 8 rows make a block of 128 bytes;
            // 16 blocks across a 256-byte row.
            EXPECT_EQ(image_->pixels[1], pixels[1]);
            // With a 64-pixel texture row, a block holds 4 pixels from each of 8 rows. Word 4 is
            // therefore row 1, column 0, and word 32 starts the next block at column 4.
            EXPECT_EQ(image_->pixels[4], pixels[64]) << "row 1 of the first block";
            EXPECT_EQ(image_->pixels[32], pixels[4]) << "the second block";
            // Word 512 begins block 16, the first block of the second row of blocks, which covers
            // rows 8 to 15. Offset 5 within it is row 9, column 1.
            EXPECT_EQ(image_->pixels[16 * 32 + 5], pixels[8 * 64 + 1 * 64 + 1]) << "second block row";
        } else {
            EXPECT_EQ(std::vector<Color>(image_->pixels, image_->pixels + 64 * 32), pixels);
        }
        ASSERT_EQ(gfxImageToMainMemory(image_), 1);
        EXPECT_EQ(gfxImageMemory(image_), GFX_IN_MAIN_MEMORY);
        // Moving back restores the linear order, whichever layout was used.
        EXPECT_EQ(std::vector<Color>(image_->pixels, image_->pixels + 64 * 32), pixels);
    }
}

TEST_F(VideoMemory, AFullVideoMemoryRefusesAndImageFreeGivesItBack) {
    std::vector<Image *> images;
    for (;;) {
        // 128 × 128 pixels of 4 bytes is 64 KiB.
        Image *image = imageCreate(128, 128);  // 64 KiB
        ASSERT_NE(image, nullptr);
        if (!gfxImageToVideoMemory(image, GFX_LAYOUT_LINEAR)) {
            EXPECT_EQ(gfxImageMemory(image), GFX_IN_MAIN_MEMORY) << "left where it was";
            imageFree(image);
            break;
        }
        images.push_back(image);
        // Bounds the loop if refusal never comes.
        ASSERT_LT(images.size(), 20u);

    }
    // 688 KiB holds ten 64 KiB images but not an eleventh.
    EXPECT_EQ(images.size(), 10u) << "688 KiB behind the depth buffer";
    Color *freed = images[3]->pixels;
    imageFree(images[3]);
    // 100 x 100 occupies a 128 x 128 block, 64 KiB, which does not fit in the 48 KiB left after
    // the ten images, so the freed gap is the only place it fits.
    Image *again = imageCreate(100, 100);
    ASSERT_EQ(gfxImageToVideoMemory(again, GFX_LAYOUT_LINEAR), 1);
    EXPECT_EQ(again->pixels, freed);
    imageFree(again);
    for (size_t i = 0; i < images.size(); ++i)
        if (i != 3) imageFree(images[i]);
}

TEST_F(VideoMemory, ATargetTakesTheDrawBufferRegionAndScissor) {
    Image *target = imageCreate(100, 60);  // a 128 x 64 block
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(gfxImageToVideoMemory(target, GFX_LAYOUT_LINEAR), 1);
    // The offset that the target's 0x9C word carries.
    uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target->pixels)) - VIDEO_UNCACHED;
    gfxBeginFrame();
    ASSERT_EQ(gfxSetTarget(target), 1);
    gfxFrameClear(0xFF204060);
    gfxFrameFillRect(0xFFFFFFFF, 90, 50, 50, 50);
    gfxSetTarget(nullptr);
    gfxFrameFillRect(0xFFFFFFFF, 0, 0, 1, 1);
    gfxEndFrame();
    Words words = commandWords();
    Words expected = {0x9C088000, 0x9D000200,                           // the screen, re-sent by the list
                      0x9C000000 | offset, 0x9D000000 | 128,            // the target, rows of its block
                      0x15000000, 0x16000000 | 99 | 59 << 10,           // its picture
                      0xD4000000, 0xD5000000 | 99 | 59 << 10,           //
                      0xD3000301};                                      // the clear: colour and alpha
    ASSERT_GE(words.size(), expected.size());
    EXPECT_EQ(Words(words.begin(), words.begin() + expected.size()), expected);
    // After the target is reset, a later draw sends the screen's buffer word again.
    EXPECT_TRUE(contains(Words(words.begin() + expected.size(), words.end()), 0x9C088000u)) << "back to the screen";
    // The screen's full picture region returns after the target's 99 x 59 region.
    EXPECT_TRUE(contains(words, 0x16043DDFu));

    // The standalone forms draw into the target as well.
    gfxSetTarget(target);
    gfxFillRect(0xFFFFFFFF, 0, 0, 5, 5);
    Words standalone = commandWords();
    // A standalone list re-sends the screen words first, then switches to the target.
    EXPECT_EQ(Words(standalone.begin(), standalone.begin() + 4),
              (Words{0x9C088000, 0x9D000200, 0x9C000000 | offset, 0x9D000000 | 128}));
    // It cannot be drawn while it is the target; freeing it puts the screen back.
    ServiceSpy spy;
    gfxDrawImageScaled(0, 0, 10, 10, target, 0, 0, 10, 10);
    gfxCopyImage(0, 0, 10, 10, target, 0, 0);
    EXPECT_TRUE(spy.calls().empty());
    imageFree(target);
    gfxFillRect(0xFFFFFFFF, 0, 0, 5, 5);
    Words after = commandWords();
    // After imageFree, the list holds only the opening screen word and no target switch.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](uint32_t w) { return opcode(w) == 0x9C; }), 1)
        << "only the screen's";
}

}  // namespace
