// The accelerated layer mixed with the module's own words. Whatever state
// the module leaves in the engine (with geEmit or a ge* operation, in the
// frame's list, in a list of its own or in the layer's list opened with
// gfxOpenList), the layer's draws that follow come out pixel for pixel as
// they do without it. A list the module submits itself needs
// gfxResyncState. A standalone operation inside an open frame is refused
// with a message, and the frame keeps what it holds.
#include <gtest/gtest.h>
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/services.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Clear mode with all three of its flags on.
constexpr int CLEAR_ALL_ON = (GE_CLEAR_COLOR | GE_CLEAR_STENCIL | GE_CLEAR_DEPTH) << 8 | 1;

constexpr Color BACKGROUND = 0xFF203040;
constexpr size_t FRAME_PIXELS = FRAME_BYTES / sizeof(Color);
constexpr uint32_t DEPTH_BUFFER_OFFSET = 2 * FRAME_BYTES;
constexpr size_t DEPTH_BUFFER_BYTES = size_t{FRAME_STRIDE} * SCREEN_HEIGHT * 2;

alignas(16) uint32_t moduleList[4096];

int32_t packXY(int x, int y) { return x | y << 10; }

// The module's words of one case.
struct Words {
    const char *what;
    std::function<void()> emit;
};

// Every engine register the layer's draws depend on, and some they must
// not depend on (transform-mode state), left by the module in a state the
// layer does not use.
const std::vector<Words> &moduleWords() {
    static const std::vector<Words> cases = {
        {"scissor", [] { geSetScissor(0, 0, 16, 16); }},
        {"the module's own scissor words with the context's scissor test off",
         [] {
             geDisableState(GE_STATE_SCISSOR_TEST);
             geEmit(GE_CMD_SCISSOR_START, packXY(0, 0));
             geEmit(GE_CMD_SCISSOR_END, packXY(15, 15));
         }},
        {"region", [] { geSetRegion(0, 0, 32, 32); }},
        {"texture mapping off", [] { geDisableState(GE_STATE_TEXTURE_2D); }},
        {"depth test function", [] { geSetDepthTest(GE_TEST_LESS); }},
        {"depth test off", [] { geDisableState(GE_STATE_DEPTH_TEST); }},
        {"depth buffer on the shown frame buffer", [] { geSetDepthBuffer(0, FRAME_STRIDE); }},
        {"blend", [] { geSetBlend(GE_BLEND_ADD, GE_BLEND_FIXED, GE_BLEND_FIXED, 0x808080, 0x404040); }},
        {"blending off", [] { geDisableState(GE_STATE_BLEND); }},
        {"texture function", [] { geSetTextureFunction(GE_TEXTURE_ADD, GE_TEXTURE_RGB); }},
        {"colour doubling", [] { geEnableState(GE_STATE_FRAGMENT_2X); }},
        {"alpha test function", [] { geSetAlphaTest(GE_TEST_NEVER, 0, 0xFF); }},
        {"alpha test off", [] { geDisableState(GE_STATE_ALPHA_TEST); }},
        {"texture format", [] { geSetTextureFormat(GE_PIXEL_4444, 0, 0, 0); }},
        {"swizzled texture mode", [] { geSetTextureFormat(GE_PIXEL_8888, 0, 0, 1); }},
        // Neither the 1:1 images' filter and wrap nor those of the others.
        {"texture filter", [] { geSetTextureFilter(GE_FILTER_LINEAR, GE_FILTER_NEAREST); }},
        {"texture wrap", [] { geSetTextureWrap(GE_TEXTURE_CLAMP, GE_TEXTURE_REPEAT); }},
        {"texture scale and offset",
         [] {
             geSetTextureScale(2, 3);
             geSetTextureOffset(5, 7);
         }},
        {"shading model", [] { geSetShading(GE_SHADING_FLAT); }},
        {"stencil test",
         [] {
             geSetStencilTest(GE_TEST_NEVER, 0, 0xFF);
             geSetStencilOperations(GE_STENCIL_REPLACE, GE_STENCIL_REPLACE, GE_STENCIL_REPLACE);
             geEnableState(GE_STATE_STENCIL_TEST);
         }},
        {"logic operation",
         [] {
             geSetLogicOperation(GE_LOGIC_INVERT);
             geEnableState(GE_STATE_COLOR_LOGIC_OP);
         }},
        {"colour test",
         [] {
             geSetColorTest(GE_TEST_NEVER, 0, 0xFFFFFF);
             geEnableState(GE_STATE_COLOR_TEST);
         }},
        {"colour, alpha and depth write masks",
         [] {
             geSetWriteMask(0xFFFFFF00);
             geSetDepthMask(1);
         }},
        {"clear mode left on", [] { geEmit(GE_CMD_CLEAR_MODE, CLEAR_ALL_ON); }},
        {"dithering", [] { geEnableState(GE_STATE_DITHER); }},
        {"line antialiasing", [] { geEnableState(GE_STATE_LINE_SMOOTH); }},
        {"draw buffer",
         [] {
             geEmit(GE_CMD_DRAW_BUFFER, 0);
             geEmit(GE_CMD_DRAW_BUFFER_WIDTH, 256);
         }},
        {"draw buffer format", [] { geEmit(GE_CMD_DRAW_BUFFER_FORMAT, GE_PIXEL_5650); }},
        {"geSetDrawBuffer on the shown frame buffer", [] { geSetDrawBuffer(GE_PIXEL_5650, 0, 256); }},
        {"vertex type of transform mode", [] { geEmit(GE_CMD_VERTEX_TYPE, GE_VERTEX_POSITION_32BITF); }},
        {"material colour", [] { geSetMaterialColor(0x00000000); }},
        {"a 3D scene's set-up: culling, lighting, fog, modulate, bilinear, repeat",
         [] {
             geSetFrontFace(GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE);
             geEnableState(GE_STATE_CULL_FACE);
             geEnableState(GE_STATE_LIGHTING);
             geEnableState(GE_STATE_LIGHT0);
             geSetFog(5, 13, 0x806040);
             geEnableState(GE_STATE_FOG);
             geSetTextureFunction(GE_TEXTURE_MODULATE, GE_TEXTURE_RGBA);
             geSetTextureFilter(GE_FILTER_LINEAR, GE_FILTER_LINEAR);
             geSetTextureWrap(GE_TEXTURE_REPEAT, GE_TEXTURE_REPEAT);
             geSetDepthTest(GE_TEST_LESS_OR_EQUAL);
         }},
    };
    return cases;
}

// Where the module's words go, and the layer's draws around them.
enum class Where {
    InTheFrame,               // in the frame's list, between draws
    BeforeTheNextFrame,       // in the frame's list after its draws; the next frame draws
    OwnListThenStandalone,    // the module's own immediate list between standalone draws
    OwnListThenFrame,         // the module's own immediate list, then a frame
    LayerListThenStandalone,  // the layer's list opened with gfxOpenList, then standalone draws
    InTheFrameIntoAnImage,    // in the frame's list between draws into an image
};
constexpr Where ALL_PLACES[] = {Where::InTheFrame,       Where::BeforeTheNextFrame,
                                Where::OwnListThenStandalone, Where::OwnListThenFrame,
                                Where::LayerListThenStandalone, Where::InTheFrameIntoAnImage};

const char *nameOf(Where where) {
    switch (where) {
    case Where::InTheFrame: return "in the frame";
    case Where::BeforeTheNextFrame: return "before the next frame";
    case Where::OwnListThenStandalone: return "in the module's own list between standalone draws";
    case Where::OwnListThenFrame: return "in the module's own list, then a frame";
    case Where::LayerListThenStandalone: return "in the list of gfxOpenList, then standalone draws";
    case Where::InTheFrameIntoAnImage: return "in the frame between draws into an image";
    }
    return "";
}

// Both frame buffers and the image target, as they stand.
struct Picture {
    std::vector<Color> frames, target;
    bool operator==(const Picture &other) const { return frames == other.frames && target == other.target; }
};

// Where two pictures differ, for a failure message.
std::string difference(const Picture &actual, const Picture &expected) {
    size_t count = 0, first = SIZE_MAX;
    auto compare = [&](const std::vector<Color> &a, const std::vector<Color> &b, size_t base) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) {
                ++count;
                first = std::min(first, base + i);
            }
    };
    compare(actual.frames, expected.frames, 0);
    compare(actual.target, expected.target, actual.frames.size());
    if (count == 0) return "the same";
    std::string where = first < actual.frames.size()
                            ? "frame buffer " + std::to_string(first / FRAME_PIXELS) + " at " +
                                  std::to_string(first % FRAME_PIXELS % FRAME_STRIDE) + "," +
                                  std::to_string(first % FRAME_PIXELS / FRAME_STRIDE)
                            : "the image at pixel " + std::to_string(first - actual.frames.size());
    return std::to_string(count) + " pixels differ, the first in " + where;
}

class Mixing : public ::testing::Test {
protected:
    void SetUp() override {
        gfxStartup();
        std::mt19937 random(77);
        image_ = imageCreate(48, 24);  // a 64 x 32 block
        ASSERT_NE(image_, nullptr);
        const uint32_t alphas[] = {0, 0x80, 0xFF, 0xFF};
        for (int i = 0; i < image_->textureWidth * image_->textureHeight; ++i)
            image_->pixels[i] = (random() & 0xFFFFFF) | alphas[random() % 4] << 24;
        target_ = imageCreate(128, 96);  // a 128 x 128 block
        ASSERT_NE(target_, nullptr);
        ASSERT_EQ(gfxImageToVideoMemory(target_, GFX_LAYOUT_LINEAR), 1);
    }
    void TearDown() override {
        gfxEndFrame();
        gfxSetTarget(nullptr);
        imageFree(target_);
        imageFree(image_);
        gfxShutdown();
    }

    // The engine and the layer as gfxStartup leaves them, and the same
    // pixels under every run: a pattern in both frame buffers and the
    // image, depth 0.
    void startRun() {
        gfxStartup();
        for (size_t i = 0; i < 2 * FRAME_PIXELS; ++i) frameBufferBase[i] = 0x5EADBEEF ^ static_cast<Color>(i * 2654435761u);
        auto *depth = reinterpret_cast<uint8_t *>(frameBufferBase) + DEPTH_BUFFER_OFFSET;
        std::fill(depth, depth + DEPTH_BUFFER_BYTES, 0);
        for (int i = 0; i < target_->textureWidth * target_->textureHeight; ++i)
            target_->pixels[i] = 0x0BADCAFE ^ static_cast<Color>(i * 40503u);
    }

    Picture picture() const {
        Picture p;
        p.frames.assign(frameBufferBase, frameBufferBase + 2 * FRAME_PIXELS);
        p.target.assign(target_->pixels, target_->pixels + target_->textureWidth * target_->textureHeight);
        return p;
    }

    // The layer's draws, all within 128 x 96 (the image target): a scaled,
    // tinted and filtered image, a 1:1 image, a translucent fill, a shaded
    // rectangle, a line, a block copy and the scaled image again. Drawn
    // before the module's words too, they leave the engine as the first
    // draw after the words wants it, so that only what the words changed
    // differs from the layer's copy of the engine state.
    void drawFrameForms() {
        drawScaledImage(Form::Frame, 56, 4);
        gfxFrameDrawImage(0, 0, 48, 24, image_, 4, 4);
        gfxFrameFillRect(0x80FF8040, 10, 30, 50, 30);
        gfxFrameFillGradientRect(0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 64, 48, 60, 40);
        gfxFrameDrawLine(0, 95, 127, 60, 0xFF00FFFF);
        gfxFrameCopyImage(0, 0, 16, 8, image_, 4, 80);
        drawScaledImage(Form::Frame, 20, 60);
    }
    void drawStandaloneForms() {
        drawScaledImage(Form::Standalone, 56, 4);
        gfxDrawImage(0, 0, 48, 24, image_, 4, 4);
        gfxFillRect(0x80FF8040, 10, 30, 50, 30);
        gfxFillGradientRect(0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 64, 48, 60, 40);
        gfxDrawLine(0, 95, 127, 60, 0xFF00FFFF);
        gfxCopyImage(0, 0, 16, 8, image_, 4, 80);
        drawScaledImage(Form::Standalone, 20, 60);
    }
    enum class Form { Standalone, Frame };
    void drawScaledImage(Form form, int x, int y) {
        gfxSetImageFilter(GFX_FILTER_BILINEAR);
        gfxSetTint(0xFFC0A080);
        if (form == Form::Frame)
            gfxFrameDrawImageScaled(0, 0, 48, 24, image_, x, y, 70, 36);
        else
            gfxDrawImageScaled(0, 0, 48, 24, image_, x, y, 70, 36);
        gfxResetDrawMode();
    }

    // The module's words in a list of its own, run and waited for.
    static void inOwnList(const std::function<void()> &words) {
        geListBegin(GE_LIST_IMMEDIATE, moduleList);
        words();
        geListEnd();
        geSync(GE_SYNC_DRAW, 0);
    }

    Picture run(Where where, const std::function<void()> &words) {
        startRun();
        switch (where) {
        case Where::InTheFrame:
            gfxBeginFrame();
            gfxFrameClear(BACKGROUND);
            drawFrameForms();
            words();
            drawFrameForms();
            gfxEndFrame();
            break;
        case Where::BeforeTheNextFrame:
            gfxBeginFrame();
            gfxFrameClear(BACKGROUND);
            drawFrameForms();
            words();
            gfxEndFrame();
            gfxBeginFrame();
            gfxFrameClear(BACKGROUND);
            drawFrameForms();
            gfxEndFrame();
            break;
        case Where::OwnListThenStandalone:
            screenClear(BACKGROUND);
            drawStandaloneForms();
            inOwnList(words);
            drawStandaloneForms();
            screenClear(BACKGROUND);
            drawStandaloneForms();
            break;
        case Where::OwnListThenFrame:
            drawStandaloneForms();
            inOwnList(words);
            gfxBeginFrame();
            gfxFrameClear(BACKGROUND);
            drawFrameForms();
            gfxEndFrame();
            break;
        case Where::LayerListThenStandalone:
            drawStandaloneForms();
            gfxOpenList();
            words();
            geListEnd();
            geSync(GE_SYNC_DRAW, 0);
            screenClear(BACKGROUND);
            drawStandaloneForms();
            break;
        case Where::InTheFrameIntoAnImage:
            gfxSetTarget(target_);
            gfxBeginFrame();
            gfxFrameClear(BACKGROUND);
            drawFrameForms();
            words();
            gfxSetTarget(target_);
            drawFrameForms();
            gfxEndFrame();
            gfxSetTarget(nullptr);
            break;
        }
        return picture();
    }

    Image *image_ = nullptr;
    Image *target_ = nullptr;
};

TEST_F(Mixing, TheLayersDrawsComeOutAsWithoutTheModulesWords) {
    for (Where where : ALL_PLACES) {
        const Picture expected = run(where, [] {});
        for (const Words &words : moduleWords()) {
            const Picture actual = run(where, words.emit);
            EXPECT_TRUE(actual == expected) << words.what << ", " << nameOf(where) << ": "
                                            << difference(actual, expected);
        }
    }
}

// Without the module's words, the standalone and the frame forms draw the
// same picture: the table's pictures are those the draws document.
TEST_F(Mixing, EveryWayOfDrawingGivesTheSamePicture) {
    const Picture expected = run(Where::BeforeTheNextFrame, [] {});
    for (Where where : {Where::OwnListThenStandalone, Where::OwnListThenFrame, Where::LayerListThenStandalone}) {
        const Picture actual = run(where, [] {});
        EXPECT_TRUE(actual == expected) << nameOf(where) << ": " << difference(actual, expected);
    }
}

// A list the module submits itself leaves no trace in the lists the layer
// watches: gfxResyncState tells the layer, and costs nothing by itself.
TEST_F(Mixing, ResyncStateCoversAListTheModuleSubmitsItself) {
    const Picture expected = run(Where::BeforeTheNextFrame, [] {});
    for (const Words &words : moduleWords()) {
        startRun();
        gfxBeginFrame();
        gfxFrameClear(BACKGROUND);
        drawFrameForms();
        gfxEndFrame();
        geListBegin(GE_LIST_DEFERRED, moduleList);
        words.emit();
        geListEnd();
        sceGeListSync(sceGeListEnQueue(moduleList, nullptr, -1, nullptr), 0);
        const uint32_t *cursor = geContexts[GE_LIST_IMMEDIATE].listCursor;
        gfxResyncState();
        EXPECT_EQ(geContexts[GE_LIST_IMMEDIATE].listCursor, cursor) << "no words";
        gfxBeginFrame();
        gfxFrameClear(BACKGROUND);
        drawFrameForms();
        gfxEndFrame();
        const Picture actual = picture();
        EXPECT_TRUE(actual == expected) << words.what << ": " << difference(actual, expected);
    }
}

// 1:1 images keep the depth test of gfxStartup (at depth 0): over a 3D
// scene that wrote depth, a depth clear, or the scaled draw at the image's
// own size, puts them down as over a cleared screen.
TEST_F(Mixing, OverASceneThatWroteDepthImagesComeBackByADepthClearOrTheScaledDraw) {
    constexpr Color SCENE = 0xFF3080C0;
    auto frame = [&](const std::function<void()> &scene, const std::function<void()> &overlay) {
        startRun();
        gfxBeginFrame();
        gfxFrameClear(BACKGROUND);
        scene();
        overlay();
        gfxEndFrame();
        return picture();
    };
    // The module's scene: a rectangle of depth 30000, depth written.
    auto scene = [] {
        auto *vertices = static_cast<GeClearVertex *>(geListReserve(2 * sizeof(GeClearVertex)));
        vertices[0] = GeClearVertex{SCENE, 0, 0, 30000, 0};
        vertices[1] = GeClearVertex{SCENE, 64, 40, 30000, 0};
        geDisableState(GE_STATE_TEXTURE_2D);
        geSetDepthTest(GE_TEST_ALWAYS);
        geDrawVertices(GE_PRIMITIVE_SPRITES, GE_VERTEX_TYPE_CLEAR, 2, nullptr, vertices);
    };
    auto image = [&] { gfxFrameDrawImage(0, 0, 48, 24, image_, 4, 4); };
    const Picture expected = frame([] { gfxFrameFillRect(SCENE, 0, 0, 64, 40); }, image);
    const Picture cleared = frame(scene, [&] {
        geSetClearDepth(0);
        geClear(GE_CLEAR_DEPTH);
        image();
    });
    EXPECT_TRUE(cleared == expected) << difference(cleared, expected);
    const Picture scaled = frame(scene, [&] { gfxFrameDrawImageScaled(0, 0, 48, 24, image_, 4, 4, 48, 24); });
    EXPECT_TRUE(scaled == expected) << difference(scaled, expected);
}

// Every standalone operation, and the two that open a list, inside an open
// frame: refused with a line on the standard error stream, and the frame
// draws what its frame forms hold.
TEST_F(Mixing, StandaloneOperationsInsideAFrameAreRefusedAndTheFrameKept) {
    const GfxPoint points[3] = {{0, 0}, {100, 0}, {0, 90}};
    const GfxShadedPoint shaded[3] = {{0, 0, 0xFF0000FF}, {100, 0, 0xFF00FF00}, {0, 90, 0xFFFF0000}};
    struct Case {
        const char *name, *frameForm;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"screenClear", "gfxFrameClear", [] { screenClear(0xFFFFFFFF); }},
        {"gfxDrawImage", "gfxFrameDrawImage", [&] { gfxDrawImage(0, 0, 48, 24, image_, 0, 0); }},
        {"gfxCopyImage", "gfxFrameCopyImage", [&] { gfxCopyImage(0, 0, 48, 24, image_, 0, 0); }},
        {"gfxDrawImageScaled", "gfxFrameDrawImageScaled", [&] { gfxDrawImageScaled(0, 0, 48, 24, image_, 0, 0, 99, 99); }},
        {"gfxDrawImageRotated", "gfxFrameDrawImageRotated",
         [&] { gfxDrawImageRotated(0, 0, 48, 24, image_, 0, 0, 99, 99, 1, 50, 50); }},
        {"gfxFillRect", "gfxFrameFillRect", [] { gfxFillRect(0xFFFFFFFF, 0, 0, 128, 96); }},
        {"gfxFillGradientRect", "gfxFrameFillGradientRect",
         [] { gfxFillGradientRect(0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0, 0, 128, 96); }},
        {"gfxDrawLine", "gfxFrameDrawLine", [] { gfxDrawLine(0, 0, 127, 95, 0xFFFFFFFF); }},
        {"gfxFillTriangle", "gfxFrameFillTriangle", [] { gfxFillTriangle(0xFFFFFFFF, 0, 0, 100, 0, 0, 90); }},
        {"gfxFillPolygon", "gfxFrameFillPolygon", [&] { gfxFillPolygon(0xFFFFFFFF, points, 3); }},
        {"gfxFillShadedPolygon", "gfxFrameFillShadedPolygon", [&] { gfxFillShadedPolygon(shaded, 3); }},
    };
    auto frameAround = [&](const std::function<void()> &inside) {
        startRun();
        gfxBeginFrame();
        gfxFrameClear(BACKGROUND);
        gfxFrameDrawImage(0, 0, 48, 24, image_, 4, 4);
        inside();
        gfxFrameFillRect(0x80FF8040, 10, 30, 50, 30);
        EXPECT_EQ(gfxEndFrame(), 0);
        return picture();
    };
    // The frame around one call of a case, and what the call said.
    auto frameAroundCall = [&](const Case &c, std::string &message) {
        return frameAround([&] {
            testing::internal::CaptureStderr();
            c.call();
            message = testing::internal::GetCapturedStderr();
        });
    };
    testing::internal::CaptureStderr();
    const Picture expected = frameAround([] {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        const Picture actual = frameAroundCall(c, message);
        EXPECT_TRUE(actual == expected) << difference(actual, expected);
        EXPECT_EQ(message, std::string(c.name) +
                               " refused: a frame is open (gfxBeginFrame without gfxEndFrame) and its list would be "
                               "lost; " +
                               c.frameForm + " draws into the frame\n");
    }

    const Case openers[] = {
        {"gfxOpenList", "", [] { gfxOpenList(); }},
        {"gfxBeginFrame", "", [] { gfxBeginFrame(); }},
    };
    for (const Case &c : openers) {
        SCOPED_TRACE(c.name);
        std::string message;
        const Picture actual = frameAroundCall(c, message);
        EXPECT_TRUE(actual == expected) << difference(actual, expected);
        EXPECT_EQ(message.rfind(std::string(c.name) + " refused: a frame is", 0), 0u) << message;
    }

    // After the frame, the standalone forms draw again.
    startRun();
    const Color before = screenDrawBuffer()[0];
    testing::internal::CaptureStderr();
    gfxFillRect(0xFFFFFFFF, 0, 0, 8, 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(screenDrawBuffer()[0], (before & 0xFF000000) | 0xFFFFFF) << "drawing keeps the alpha byte";
}

// A frame loop that makes the same mistake every frame: the refusal is
// written the 1st, 2nd, 4th and 8th time, with the count, and a refusal of
// another operation keeps its own count. gfxStartup starts the counts again.
TEST_F(Mixing, ARefusalRepeatedEveryFrameIsWrittenAtPowersOfTwo) {
    startRun();
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 9; ++frame) {
        gfxBeginFrame();
        gfxFillRect(0xFFFFFFFF, 0, 0, 8, 8);
        if (frame == 5) gfxDrawLine(0, 0, 7, 7, 0xFFFFFFFF);
        gfxEndFrame();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string fill = "gfxFillRect refused: a frame is open (gfxBeginFrame without gfxEndFrame) and its list "
                             "would be lost; gfxFrameFillRect draws into the frame";
    EXPECT_EQ(said, fill + "\n" + fill + " (refused 2 times so far; the next line at 4)\n" + fill +
                        " (refused 4 times so far; the next line at 8)\n" +
                        "gfxDrawLine refused: a frame is open (gfxBeginFrame without gfxEndFrame) and its list would "
                        "be lost; gfxFrameDrawLine draws into the frame\n" +
                        fill + " (refused 8 times so far; the next line at 16)\n");

    startRun();
    gfxBeginFrame();
    testing::internal::CaptureStderr();
    gfxFillRect(0xFFFFFFFF, 0, 0, 8, 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), fill + "\n");
    gfxEndFrame();
}

// While the layer is off, a standalone operation inside a frame does
// nothing, as every operation then does, and says nothing.
TEST_F(Mixing, NoRefusalWhileTheLayerIsOff) {
    gfxShutdown();
    gfxBeginFrame();
    testing::internal::CaptureStderr();
    gfxFillRect(0xFFFFFFFF, 0, 0, 8, 8);
    screenClear(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    gfxEndFrame();
}

}  // namespace
