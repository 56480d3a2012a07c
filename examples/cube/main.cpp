// A rotating, textured and lit cube over a fogged floor, drawn only through
// the display-list layer (ge.h): the module loads its own world, view and
// projection matrices, sets up a light, a material and fog with plain
// command words, and draws transformed triangles from vertex records kept in
// the list. L writes a screenshot.
#include <mirl/ge.h>
#include <mirl/graphics.h>
#include <mirl/imagefiles.h>
#include <mirl/services.h>

#include <math.h>

namespace {

constexpr const char *SCREENSHOT_PATH = "ms0:/PICTURE/screenshot_mirl_cube.jpeg";
constexpr float PI = 3.14159265f;

// Commands the layer has no operation for.
enum : int {
    WORLD_MATRIX_NUMBER = 0x3A,
    WORLD_MATRIX_DATA = 0x3B,
    VIEW_MATRIX_NUMBER = 0x3C,
    VIEW_MATRIX_DATA = 0x3D,
    PROJECTION_MATRIX_NUMBER = 0x3E,
    PROJECTION_MATRIX_DATA = 0x3F,
    TEXTURE_OFFSET_U = 0x4A,
    TEXTURE_OFFSET_V = 0x4B,
    TEXTURE_WRAP = 0xC7,
    MATERIAL_DIFFUSE = 0x56,
    MATERIAL_SPECULAR = 0x57,
    GLOBAL_AMBIENT = 0x5C,
    LIGHT0_TYPE = 0x5F,
    LIGHT0_POSITION = 0x63,  // x, y, z
    LIGHT0_ATTENUATION = 0x7B,  // constant, linear, quadratic
    LIGHT0_COLOURS = 0x8F,   // ambient, diffuse, specular
    FOG_END = 0xCD,
    FOG_SLOPE = 0xCE,
    FOG_COLOUR = 0xCF,
};

constexpr int LIGHT_DIRECTIONAL = 0, LIGHT_DIFFUSE_AND_SPECULAR = 1;
constexpr int PRIMITIVE_TRIANGLES = 3;
// Transformed vertices: float texture coordinates, float normal, float position.
constexpr int VERTEX_TYPE = 3 | 3 << 5 | 3 << 7;
constexpr Color SKY = 0xFF806040;  // also the fog colour

struct Vertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};

// A 4 x 3 matrix as the engine takes it: rows are the images of x, y, z and
// the translation.
struct Matrix {
    float m[12];
};

Matrix multiply(const Matrix &a, const Matrix &b) {  // a, then b
    Matrix out;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            float sum = row == 3 ? b.m[9 + column] : 0;
            for (int k = 0; k < 3; ++k) sum += a.m[row * 3 + k] * b.m[k * 3 + column];
            out.m[row * 3 + column] = sum;
        }
    return out;
}

Matrix rotationY(float angle) {
    float c = cosf(angle), s = sinf(angle);
    return {{c, 0, -s, 0, 1, 0, s, 0, c, 0, 0, 0}};
}

Matrix rotationX(float angle) {
    float c = cosf(angle), s = sinf(angle);
    return {{1, 0, 0, 0, c, s, 0, -s, c, 0, 0, 0}};
}

Matrix translation(float x, float y, float z) { return {{1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}}; }

Matrix scaling(float s) { return {{s, 0, 0, 0, s, 0, 0, 0, s, 0, 0, 0}}; }

void loadMatrix(int number, int data, const float *values, int count) {
    geEmit(number, 0);
    for (int i = 0; i < count; ++i) geEmitFloat(data, values[i]);
}

void loadPerspective(float fieldOfView, float aspect, float near, float far) {
    float f = 1 / tanf(fieldOfView / 2);
    float projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1,
                            0, 0, 2 * far * near / (near - far), 0};
    loadMatrix(PROJECTION_MATRIX_NUMBER, PROJECTION_MATRIX_DATA, projection, 16);
}

// One light from above, behind the viewer's right shoulder; fog from 5 to 13
// units in front of the camera.
void setUpScene() {
    geEmit(GLOBAL_AMBIENT, 0x383838);
    geEmit(MATERIAL_DIFFUSE, 0xFFFFFF);
    geEmit(MATERIAL_SPECULAR, 0xFFFFFF);
    geSetMaterialColor(0xFFFFFFFF);
    geSetSpecularPower(12);
    geEmit(LIGHT0_TYPE, LIGHT_DIRECTIONAL << 8 | LIGHT_DIFFUSE_AND_SPECULAR);
    const float towardsLight[3] = {0.4f, 0.8f, 0.45f};
    for (int i = 0; i < 3; ++i) geEmitFloat(LIGHT0_POSITION + i, towardsLight[i]);
    geEmitFloat(LIGHT0_ATTENUATION, 1);
    geEmit(LIGHT0_COLOURS, 0x000000);
    geEmit(LIGHT0_COLOURS + 1, 0xB0B0B0);
    geEmit(LIGHT0_COLOURS + 2, 0x707070);
    geEnableState(GE_STATE_LIGHTING);
    geEnableState(GE_STATE_LIGHT0);

    geEmitFloat(FOG_END, 13);
    geEmitFloat(FOG_SLOPE, 1.0f / 8);
    geEmit(FOG_COLOUR, static_cast<int32_t>(SKY & 0xFFFFFF));
    geEnableState(GE_STATE_FOG);

    geSetTextureFunction(0, 1);  // modulate the lit colour
    geSetTextureFilter(1, 1);
    geSetTextureScale(1, 1);
    geEmitFloat(TEXTURE_OFFSET_U, 0);
    geEmitFloat(TEXTURE_OFFSET_V, 0);
    geEmit(TEXTURE_WRAP, 0);  // repeat in both directions
    // The faces below turn counter-clockwise seen from outside: those are the
    // front faces (the layer's default keeps clockwise ones).
    geSetFrontFace(1);
    loadPerspective(PI / 3, 480.0f / 272.0f, 0.5f, 40);
    Matrix view = multiply(translation(0, -1.4f, -4.5f), rotationX(0.2f));
    loadMatrix(VIEW_MATRIX_NUMBER, VIEW_MATRIX_DATA, view.m, 12);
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
    loadMatrix(WORLD_MATRIX_NUMBER, WORLD_MATRIX_DATA, world.m, 12);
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
    geDrawVertices(PRIMITIVE_TRIANGLES, VERTEX_TYPE, 36, nullptr, vertices);
}

// A floor of tiles reaching behind the camera: the near plane clips it, and
// fog takes its far end.
void drawFloor() {
    constexpr int TILES = 24;
    constexpr float SIZE = 1, START = -TILES * SIZE / 2;
    Matrix world = translation(0, -1, 0);
    loadMatrix(WORLD_MATRIX_NUMBER, WORLD_MATRIX_DATA, world.m, 12);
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
    geDrawVertices(PRIMITIVE_TRIANGLES, VERTEX_TYPE, n, nullptr, vertices);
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

}  // namespace

int main(int, char *[]) {
    gfxStartup();
    Image *texture = makeTexture();
    if (!texture) return 1;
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
        gfxEndFrame();

        sceCtrlPeekBufferPositive(&pad, 1);
        if (pad.buttons & SCE_CTRL_LTRIGGER)
            imageSaveJpeg(SCREENSHOT_PATH, screenDisplayBuffer(), SCREEN_WIDTH, SCREEN_HEIGHT, FRAME_STRIDE);
        screenPresent();
        sceDisplayWaitVblankStart();
    }
}
