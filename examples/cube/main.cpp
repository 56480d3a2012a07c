// A rotating, textured and lit cube over a fogged floor, drawn only through
// the display-list layer (ge.h) and its matrices (gematrix.h): the module
// loads its own world, view and projection matrices, sets up a light, a
// material and fog, and draws transformed triangles from vertex records kept
// in the list. Over the scene, in the same frame, the accelerated layer
// draws a 2D overlay: a panel, a line of text, a bar and a turning compass.
// L writes a screenshot.
#include <stdio.h>

#include <mirl/ge.h>
#include <mirl/gematrix.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/services.h>

namespace {

constexpr const char *SCREENSHOT_PATH = "ms0:/PICTURE/screenshot_mirl_cube.jpeg";
constexpr float PI = 3.14159265f;

// Transformed vertices: float texture coordinates, float normal, float position.
constexpr int VERTEX_TYPE = GE_VERTEX_TEXCOORD_32BITF | GE_VERTEX_NORMAL_32BITF | GE_VERTEX_POSITION_32BITF;
constexpr Color SKY = 0xFF806040;  // also the fog colour

struct Vertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};

// A 4 x 4 matrix for row vectors (gematrix.h).
struct Matrix {
    float m[16];
};

Matrix multiply(const Matrix &a, const Matrix &b) {  // a, then b
    Matrix out;
    geMatrixMultiply(out.m, a.m, b.m);
    return out;
}

Matrix rotationY(float angle) {
    Matrix out;
    geMatrixRotationY(out.m, angle);
    return out;
}

Matrix rotationX(float angle) {
    Matrix out;
    geMatrixRotationX(out.m, angle);
    return out;
}

Matrix translation(float x, float y, float z) {
    Matrix out;
    geMatrixTranslation(out.m, x, y, z);
    return out;
}

Matrix scaling(float s) {
    Matrix out;
    geMatrixScaling(out.m, s, s, s);
    return out;
}

// One light from above, behind the viewer's right shoulder; fog from 5 to 13
// units in front of the camera.
void setUpScene() {
    geSetAmbientColor(0xFF383838);
    geSetMaterialDiffuse(0xFFFFFF);
    geSetMaterialSpecular(0xFFFFFF);
    geSetMaterialColor(0xFFFFFFFF);
    geSetSpecularPower(12);
    geSetLightType(0, GE_LIGHT_DIRECTIONAL, GE_LIGHT_DIFFUSE_AND_SPECULAR);
    geSetLightPosition(0, 0.4f, 0.8f, 0.45f);  // towards the light
    geSetLightAttenuation(0, 1, 0, 0);
    geSetLightColors(0, 0x000000, 0xB0B0B0, 0x707070);
    geEnableState(GE_STATE_LIGHTING);
    geEnableState(GE_STATE_LIGHT0);

    geSetFog(5, 13, SKY);
    geEnableState(GE_STATE_FOG);

    geSetTextureFunction(GE_TEXTURE_MODULATE, GE_TEXTURE_RGBA);  // modulate the lit colour
    geSetTextureFilter(GE_FILTER_LINEAR, GE_FILTER_LINEAR);
    geSetTextureScale(1, 1);
    geSetTextureOffset(0, 0);
    geSetTextureWrap(GE_TEXTURE_REPEAT, GE_TEXTURE_REPEAT);
    // The faces below turn counter-clockwise seen from outside, and so on
    // the screen: those are the faces to keep.
    geSetFrontFace(GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE);
    Matrix projection;
    geMatrixPerspective(projection.m, PI / 3, 480.0f / 272.0f, 0.5f, 40);
    geLoadProjectionMatrix(projection.m);
    Matrix view = multiply(translation(0, -1.4f, -4.5f), rotationX(0.2f));
    geLoadViewMatrix(view.m);
}

// The six faces: normal, and the two directions across the face.
struct Face {
    float normal[3], across[3], up[3];
};
constexpr Face FACES[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
};

// Two counter-clockwise triangles per face (seen from outside).
void drawCube(const Matrix &world) {
    geLoadWorldMatrix(world.m);
    Vertex *vertices = static_cast<Vertex *>(geListReserve(36 * sizeof(Vertex)));
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    int n = 0;
    for (const Face &face : FACES)
        for (const auto &corner : corners) {
            float a = corner[0], b = corner[1];
            Vertex &v = vertices[n++];
            v.u = (a + 1) / 2;
            v.v = (1 - b) / 2;
            v.nx = face.normal[0], v.ny = face.normal[1], v.nz = face.normal[2];
            v.x = face.normal[0] + a * face.across[0] + b * face.up[0];
            v.y = face.normal[1] + a * face.across[1] + b * face.up[1];
            v.z = face.normal[2] + a * face.across[2] + b * face.up[2];
        }
    geDrawVertices(GE_PRIMITIVE_TRIANGLES, VERTEX_TYPE, 36, nullptr, vertices);
}

// A floor of tiles reaching behind the camera: the near plane clips it, and
// fog takes its far end.
void drawFloor() {
    constexpr int TILES = 24;
    constexpr float SIZE = 1, START = -TILES * SIZE / 2;
    Matrix world = translation(0, -1, 0);
    geLoadWorldMatrix(world.m);
    Vertex *vertices = static_cast<Vertex *>(geListReserve(TILES * TILES * 6 * sizeof(Vertex)));
    int n = 0;
    const float corners[6][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
    for (int row = 0; row < TILES; ++row)
        for (int column = 0; column < TILES; ++column)
            for (const auto &corner : corners) {
                Vertex &v = vertices[n++];
                v.u = corner[0];
                v.v = corner[1];
                v.nx = 0, v.ny = 1, v.nz = 0;
                v.x = START + (column + corner[0]) * SIZE;
                v.y = 0;
                v.z = START + (row + corner[1]) * SIZE;
            }
    geDrawVertices(GE_PRIMITIVE_TRIANGLES, VERTEX_TYPE, n, nullptr, vertices);
}

// A 64 x 64 checkerboard with a frame, in 8888 texels.
Image *makeTexture() {
    Image *texture = imageCreate(64, 64);
    if (!texture) return nullptr;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            bool edge = x < 3 || y < 3 || x > 60 || y > 60;
            bool light = ((x / 16) + (y / 16)) & 1;
            imagePutPixel(edge ? 0xFF2030C0 : light ? 0xFFF0F0F0 : 0xFF3090F0, x, y, texture);
        }
    return texture;
}

// The overlay's pictures: a line of 8x8 text and a compass needle.
struct Overlay {
    Image *text;
    Image *needle;
};

// A needle pointing up: red half on top, white half below, transparent around.
Image *makeNeedle() {
    Image *needle = imageCreate(16, 32);
    if (!needle) return nullptr;
    for (int y = 0; y < 32; ++y) {
        int half = (y < 16 ? y : 31 - y) / 3;
        imageFillRect(y < 16 ? 0xFF3030E0 : 0xFFF0F0F0, 8 - half, y, 2 * half, 1, needle);
    }
    return needle;
}

// A 2D overlay drawn with the accelerated layer after the scene, in the same
// frame. The layer sets the engine state its draws need again, whatever the
// scene left. The scene wrote depth and 1:1 images test it, so the overlay
// clears depth first (the colour stays).
void drawOverlay(const Overlay &overlay, int frame, float angle) {
    geSetClearDepth(0);
    geClear(GE_CLEAR_DEPTH);

    gfxFrameFillRect(0xA0000000, 8, 8, 176, 44);  // a translucent panel
    char line[32];
    snprintf(line, sizeof line, "FRAME %5d", frame);
    imageFill(0, overlay.text);
    imageDrawText(1, 1, line, 0xFF000000, overlay.text);  // a shadow
    imageDrawText(0, 0, line, 0xFFFFFFFF, overlay.text);
    sceKernelDcacheWritebackInvalidateAll();  // the engine reads the text from memory
    gfxFrameDrawImage(0, 0, 160, 9, overlay.text, 16, 16);

    int filled = 80 + (frame * 2) % 80;  // a bar that fills and starts again
    gfxFrameFillRect(0xFF202020, 15, 31, 162, 12);
    gfxFrameFillGradientRect(0xFF2020C0, 0xFF20C0C0, 0xFF101060, 0xFF106060, 16, 32, filled, 10);

    gfxFrameFillRect(0xA0000000, 420, 212, 48, 48);
    gfxSetImageFilter(GFX_FILTER_BILINEAR);
    gfxFrameDrawImageRotated(0, 0, 16, 32, overlay.needle, 436, 220, 16, 32, -angle, 444, 236);
    gfxSetImageFilter(GFX_FILTER_NEAREST);
}

}  // namespace

int main(int, char *[]) {
    gfxStartup();
    Image *texture = makeTexture();
    Overlay overlay = {imageCreate(160, 9), makeNeedle()};
    if (!texture || !overlay.text || !overlay.needle) return 1;
    sceKernelDcacheWritebackInvalidateAll();
    SceCtrlData pad;
    for (int frame = 0;; ++frame) {
        gfxBeginFrame();
        gfxFrameClear(SKY);
        setUpScene();
        geSetTexture(0, texture->textureWidth, texture->textureHeight, texture->textureWidth, texture->pixels);
        drawFloor();
        float angle = frame * 0.02f;
        Matrix spin = multiply(multiply(scaling(0.7f), rotationY(angle)), rotationX(0.6f));
        drawCube(multiply(spin, translation(0, 0.6f, 0)));
        drawOverlay(overlay, frame, angle);
        gfxEndFrame();

        sceCtrlPeekBufferPositive(&pad, 1);
        if (pad.buttons & SCE_CTRL_LTRIGGER)
            imageSaveJpeg(SCREENSHOT_PATH, screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
        screenPresent();
        sceDisplayWaitVblankStart();
    }
}
