/* The graphics-engine display-list layer: command words, lists in three
 * modes, engine start-up and the engine state operations.
 *
 * A command word is opcode << 24 | a 24-bit argument. Lists are written
 * through the processor's uncached view of their buffer, so the engine reads
 * what was written without any cache write-back. Every emitting operation
 * appends to the list opened by geListBegin and must only be used between
 * geListBegin and geListEnd. */
#ifndef MIRL_GE_H
#define MIRL_GE_H

#include <stdint.h>

#include <mirl/graphics.h>
#include <mirl/services.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- list modes ---- */
enum {
    GE_LIST_IMMEDIATE = 0, /* enqueued at once, released through the stall address */
    GE_LIST_CALL = 1,      /* a sublist, closed by return */
    GE_LIST_DEFERRED = 2,  /* built only; submitted by its owner */
    GE_CONTEXT_COUNT = 3
};

/* ---- geSync modes ---- */
enum {
    GE_SYNC_DRAW = 0,       /* sceGeDrawSync: all queued lists */
    GE_SYNC_LIST = 3,       /* sceGeListSync on the last enqueued list */
    GE_SYNC_SECOND_LIST = 4 /* not offered: returns 0 without a driver call */
};

/* ---- opcodes ----
 * Every opcode the engine knows, by the name `mirl lists` prints. A row of
 * several registers is named by its first; the others follow it
 * (GE_CMD_LIGHT_COLOR + 3 * light + 1 is a light's diffuse colour). The
 * operations below write them with their fields; geEmit writes any word. */
enum {
    GE_CMD_NOP = 0x00,
    GE_CMD_VERTEX_ADDRESS = 0x01,
    GE_CMD_INDEX_ADDRESS = 0x02,
    GE_CMD_DRAW_PRIMITIVES = 0x04,
    GE_CMD_BEZIER = 0x05,
    GE_CMD_SPLINE = 0x06,
    GE_CMD_BOUNDING_BOX = 0x07,
    GE_CMD_JUMP = 0x08,
    GE_CMD_CONDITIONAL_JUMP = 0x09,
    GE_CMD_CALL = 0x0A,
    GE_CMD_RETURN = 0x0B,
    GE_CMD_END = 0x0C,
    GE_CMD_SIGNAL = 0x0E,
    GE_CMD_FINISH = 0x0F,
    GE_CMD_ADDRESS_BASE = 0x10,
    GE_CMD_VERTEX_TYPE = 0x12,
    GE_CMD_OFFSET_ADDRESS = 0x13,
    GE_CMD_ORIGIN = 0x14,
    GE_CMD_REGION_START = 0x15,
    GE_CMD_REGION_END = 0x16,
    GE_CMD_LIGHTING = 0x17,
    GE_CMD_LIGHT = 0x18,                        /* 4 registers, LIGHT0 to LIGHT3 */
    GE_CMD_CLIPPING = 0x1C,
    GE_CMD_FACE_CULLING = 0x1D,
    GE_CMD_TEXTURE_MAPPING = 0x1E,
    GE_CMD_FOG = 0x1F,
    GE_CMD_DITHERING = 0x20,
    GE_CMD_BLENDING = 0x21,
    GE_CMD_ALPHA_TEST_ENABLE = 0x22,
    GE_CMD_DEPTH_TEST_ENABLE = 0x23,
    GE_CMD_STENCIL_TEST_ENABLE = 0x24,
    GE_CMD_LINE_ANTIALIAS = 0x25,
    GE_CMD_PATCH_CULLING = 0x26,
    GE_CMD_COLOR_TEST = 0x27,
    GE_CMD_LOGIC_OP = 0x28,
    GE_CMD_BONE_MATRIX_NUMBER = 0x2A,
    GE_CMD_BONE_MATRIX_DATA = 0x2B,
    GE_CMD_MORPH_WEIGHT = 0x2C,                 /* 8 registers, MORPH_WEIGHT0 to MORPH_WEIGHT7 */
    GE_CMD_PATCH_DIVISION = 0x36,
    GE_CMD_PATCH_PRIMITIVE = 0x37,
    GE_CMD_PATCH_FACING = 0x38,
    GE_CMD_WORLD_MATRIX_NUMBER = 0x3A,
    GE_CMD_WORLD_MATRIX_DATA = 0x3B,
    GE_CMD_VIEW_MATRIX_NUMBER = 0x3C,
    GE_CMD_VIEW_MATRIX_DATA = 0x3D,
    GE_CMD_PROJECTION_MATRIX_NUMBER = 0x3E,
    GE_CMD_PROJECTION_MATRIX_DATA = 0x3F,
    GE_CMD_TEXTURE_MATRIX_NUMBER = 0x40,
    GE_CMD_TEXTURE_MATRIX_DATA = 0x41,
    GE_CMD_VIEWPORT_X_SCALE = 0x42,
    GE_CMD_VIEWPORT_Y_SCALE = 0x43,
    GE_CMD_VIEWPORT_Z_SCALE = 0x44,
    GE_CMD_VIEWPORT_X_CENTRE = 0x45,
    GE_CMD_VIEWPORT_Y_CENTRE = 0x46,
    GE_CMD_VIEWPORT_Z_CENTRE = 0x47,
    GE_CMD_TEXTURE_SCALE_U = 0x48,
    GE_CMD_TEXTURE_SCALE_V = 0x49,
    GE_CMD_TEXTURE_OFFSET_U = 0x4A,
    GE_CMD_TEXTURE_OFFSET_V = 0x4B,
    GE_CMD_OFFSET_X = 0x4C,
    GE_CMD_OFFSET_Y = 0x4D,
    GE_CMD_SHADING = 0x50,
    GE_CMD_NORMAL_REVERSE = 0x51,
    GE_CMD_MATERIAL_UPDATE = 0x53,
    GE_CMD_MATERIAL_EMISSIVE = 0x54,
    GE_CMD_MATERIAL_AMBIENT = 0x55,
    GE_CMD_MATERIAL_DIFFUSE = 0x56,
    GE_CMD_MATERIAL_SPECULAR = 0x57,
    GE_CMD_MATERIAL_ALPHA = 0x58,
    GE_CMD_SPECULAR_POWER = 0x5B,
    GE_CMD_AMBIENT_COLOR = 0x5C,
    GE_CMD_AMBIENT_ALPHA = 0x5D,
    GE_CMD_LIGHT_MODE = 0x5E,
    GE_CMD_LIGHT_TYPE = 0x5F,                   /* 4 registers, LIGHT_TYPE0 to LIGHT_TYPE3 */
    GE_CMD_LIGHT_POSITION = 0x63,               /* 12 registers, LIGHT_POSITION0 to LIGHT_POSITION11 */
    GE_CMD_LIGHT_DIRECTION = 0x6F,              /* 12 registers, LIGHT_DIRECTION0 to LIGHT_DIRECTION11 */
    GE_CMD_LIGHT_ATTENUATION = 0x7B,            /* 12 registers, LIGHT_ATTENUATION0 to LIGHT_ATTENUATION11 */
    GE_CMD_LIGHT_SPOT_EXPONENT = 0x87,          /* 4 registers, LIGHT_SPOT_EXPONENT0 to LIGHT_SPOT_EXPONENT3 */
    GE_CMD_LIGHT_SPOT_CUTOFF = 0x8B,            /* 4 registers, LIGHT_SPOT_CUTOFF0 to LIGHT_SPOT_CUTOFF3 */
    GE_CMD_LIGHT_COLOR = 0x8F,                  /* 12 registers, LIGHT_COLOR0 to LIGHT_COLOR11 */
    GE_CMD_FRONT_FACE = 0x9B,
    GE_CMD_DRAW_BUFFER = 0x9C,
    GE_CMD_DRAW_BUFFER_WIDTH = 0x9D,
    GE_CMD_DEPTH_BUFFER = 0x9E,
    GE_CMD_DEPTH_BUFFER_WIDTH = 0x9F,
    GE_CMD_TEXTURE_ADDRESS = 0xA0,              /* 8 registers, TEXTURE_ADDRESS0 to TEXTURE_ADDRESS7 */
    GE_CMD_TEXTURE_BUFFER_WIDTH = 0xA8,         /* 8 registers, TEXTURE_BUFFER_WIDTH0 to TEXTURE_BUFFER_WIDTH7 */
    GE_CMD_CLUT_ADDRESS = 0xB0,
    GE_CMD_CLUT_ADDRESS_HIGH = 0xB1,
    GE_CMD_TRANSFER_SOURCE = 0xB2,
    GE_CMD_TRANSFER_SOURCE_WIDTH = 0xB3,
    GE_CMD_TRANSFER_DESTINATION = 0xB4,
    GE_CMD_TRANSFER_DESTINATION_WIDTH = 0xB5,
    GE_CMD_TEXTURE_SIZE = 0xB8,                 /* 8 registers, TEXTURE_SIZE0 to TEXTURE_SIZE7 */
    GE_CMD_TEXTURE_MAP_MODE = 0xC0,
    GE_CMD_TEXTURE_SHADE_LIGHTS = 0xC1,
    GE_CMD_TEXTURE_MODE = 0xC2,
    GE_CMD_TEXTURE_FORMAT = 0xC3,
    GE_CMD_CLUT_LOAD = 0xC4,
    GE_CMD_CLUT_FORMAT = 0xC5,
    GE_CMD_TEXTURE_FILTER = 0xC6,
    GE_CMD_TEXTURE_WRAP = 0xC7,
    GE_CMD_TEXTURE_LEVEL = 0xC8,
    GE_CMD_TEXTURE_FUNCTION = 0xC9,
    GE_CMD_TEXTURE_ENV_COLOR = 0xCA,
    GE_CMD_TEXTURE_FLUSH = 0xCB,
    GE_CMD_TEXTURE_SYNC = 0xCC,
    GE_CMD_FOG_END = 0xCD,
    GE_CMD_FOG_SLOPE = 0xCE,
    GE_CMD_FOG_COLOR = 0xCF,
    GE_CMD_TEXTURE_LOD_SLOPE = 0xD0,
    GE_CMD_DRAW_BUFFER_FORMAT = 0xD2,
    GE_CMD_CLEAR_MODE = 0xD3,
    GE_CMD_SCISSOR_START = 0xD4,
    GE_CMD_SCISSOR_END = 0xD5,
    GE_CMD_DEPTH_MINIMUM = 0xD6,
    GE_CMD_DEPTH_MAXIMUM = 0xD7,
    GE_CMD_COLOR_TEST_FUNCTION = 0xD8,
    GE_CMD_COLOR_TEST_REFERENCE = 0xD9,
    GE_CMD_COLOR_TEST_MASK = 0xDA,
    GE_CMD_ALPHA_TEST = 0xDB,
    GE_CMD_STENCIL_TEST = 0xDC,
    GE_CMD_STENCIL_OPERATION = 0xDD,
    GE_CMD_DEPTH_TEST = 0xDE,
    GE_CMD_BLEND = 0xDF,
    GE_CMD_BLEND_FIXED_A = 0xE0,
    GE_CMD_BLEND_FIXED_B = 0xE1,
    GE_CMD_DITHER_ROW = 0xE2,                   /* 4 registers, DITHER_ROW0 to DITHER_ROW3 */
    GE_CMD_LOGIC_OPERATION = 0xE6,
    GE_CMD_DEPTH_WRITE_MASK = 0xE7,
    GE_CMD_COLOR_WRITE_MASK = 0xE8,
    GE_CMD_ALPHA_WRITE_MASK = 0xE9,
    GE_CMD_TRANSFER_START = 0xEA,
    GE_CMD_TRANSFER_SOURCE_POSITION = 0xEB,
    GE_CMD_TRANSFER_DESTINATION_POSITION = 0xEC,
    GE_CMD_TRANSFER_SIZE = 0xEE,
    GE_CMD_RESERVED = 0xF0,                     /* 10 registers, RESERVED0 to RESERVED9 */
    /* The first register of a row, by its earlier names. */
    GE_CMD_LIGHT0 = GE_CMD_LIGHT,
    GE_CMD_TEXTURE_ADDRESS0 = GE_CMD_TEXTURE_ADDRESS,
    GE_CMD_TEXTURE_BUFFER_WIDTH0 = GE_CMD_TEXTURE_BUFFER_WIDTH,
    GE_CMD_TEXTURE_SIZE0 = GE_CMD_TEXTURE_SIZE,
    GE_CMD_DITHER_ROW0 = GE_CMD_DITHER_ROW
};

/* ---- pixel formats (draw buffer, texture, transfer) ---- */
enum { GE_PIXEL_5650 = 0, GE_PIXEL_5551 = 1, GE_PIXEL_4444 = 2, GE_PIXEL_8888 = 3 };

/* ---- render states for geEnableState ---- */
enum {
    GE_STATE_ALPHA_TEST = 0,
    GE_STATE_DEPTH_TEST = 1,
    GE_STATE_SCISSOR_TEST = 2,
    GE_STATE_STENCIL_TEST = 3,
    GE_STATE_BLEND = 4,
    GE_STATE_CULL_FACE = 5,
    GE_STATE_DITHER = 6,
    GE_STATE_FOG = 7,
    GE_STATE_CLIP_PLANES = 8,
    GE_STATE_TEXTURE_2D = 9,
    GE_STATE_LIGHTING = 10,
    GE_STATE_LIGHT0 = 11,
    GE_STATE_LIGHT1 = 12,
    GE_STATE_LIGHT2 = 13,
    GE_STATE_LIGHT3 = 14,
    GE_STATE_LINE_SMOOTH = 15,
    GE_STATE_PATCH_CULL_FACE = 16,
    GE_STATE_COLOR_TEST = 17,
    GE_STATE_COLOR_LOGIC_OP = 18,
    GE_STATE_FACE_NORMAL_REVERSE = 19,
    GE_STATE_PATCH_FACE = 20,
    GE_STATE_FRAGMENT_2X = 21,
    GE_STATE_COUNT = 22
};

/* ---- geClear flags ---- */
enum { GE_CLEAR_COLOR = 1, GE_CLEAR_STENCIL = 2, GE_CLEAR_DEPTH = 4, GE_FAST_CLEAR = 0x10 };

/* ---- comparisons of the alpha, depth and stencil tests ---- */
enum {
    GE_TEST_NEVER = 0,
    GE_TEST_ALWAYS = 1,
    GE_TEST_EQUAL = 2,
    GE_TEST_NOT_EQUAL = 3,
    GE_TEST_LESS = 4,
    GE_TEST_LESS_OR_EQUAL = 5,
    GE_TEST_GREATER = 6,
    GE_TEST_GREATER_OR_EQUAL = 7
};

/* ---- geSetBlend: equations and factors ---- */
enum {
    GE_BLEND_ADD = 0,
    GE_BLEND_SUBTRACT = 1,
    GE_BLEND_REVERSE_SUBTRACT = 2,
    GE_BLEND_MINIMUM = 3,
    GE_BLEND_MAXIMUM = 4,
    GE_BLEND_ABSOLUTE_DIFFERENCE = 5
};
enum {
    GE_BLEND_OTHER_COLOR = 0, /* the destination colour as source factor, the source colour as destination factor */
    GE_BLEND_ONE_MINUS_OTHER_COLOR = 1,
    GE_BLEND_SOURCE_ALPHA = 2,
    GE_BLEND_ONE_MINUS_SOURCE_ALPHA = 3,
    GE_BLEND_DESTINATION_ALPHA = 4,
    GE_BLEND_ONE_MINUS_DESTINATION_ALPHA = 5,
    GE_BLEND_DOUBLE_SOURCE_ALPHA = 6,
    GE_BLEND_ONE_MINUS_DOUBLE_SOURCE_ALPHA = 7,
    GE_BLEND_DOUBLE_DESTINATION_ALPHA = 8,
    GE_BLEND_ONE_MINUS_DOUBLE_DESTINATION_ALPHA = 9,
    GE_BLEND_FIXED = 10
};

/* ---- geSetMaterialUpdate: the material colours a vertex's own colour replaces ---- */
enum { GE_MATERIAL_AMBIENT = 1, GE_MATERIAL_DIFFUSE = 2, GE_MATERIAL_SPECULAR = 4 };

/* ---- geSetShading, geSetFrontFace, geSetTextureFunction, geSetTextureFilter ---- */
enum { GE_SHADING_FLAT = 0, GE_SHADING_SMOOTH = 1 };
/* geSetFrontFace: with GE_STATE_CULL_FACE on, which transform-mode
 * triangles are kept, by how they turn as seen on the screen; the others
 * are removed. (`mirl lists` prints the first as FRONT_FACE
 * keepsScreenClockwise=1, the second as keepsScreenClockwise=0.) The two
 * older names, kept with their values, say the opposite of what is kept on
 * the screen: GE_FRONT_FACE_CLOCKWISE keeps counter-clockwise triangles. */
enum {
    GE_FRONT_FACE_SCREEN_CLOCKWISE = 0,
    GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE = 1,
    GE_FRONT_FACE_COUNTER_CLOCKWISE = GE_FRONT_FACE_SCREEN_CLOCKWISE,
    GE_FRONT_FACE_CLOCKWISE = GE_FRONT_FACE_SCREEN_COUNTER_CLOCKWISE
};
enum { GE_TEXTURE_MODULATE = 0, GE_TEXTURE_DECAL = 1, GE_TEXTURE_BLEND = 2, GE_TEXTURE_REPLACE = 3, GE_TEXTURE_ADD = 4 };
enum { GE_TEXTURE_RGB = 0, GE_TEXTURE_RGBA = 1 };
enum {
    GE_FILTER_NEAREST = 0,
    GE_FILTER_LINEAR = 1,
    GE_FILTER_NEAREST_MIPMAP_NEAREST = 4,
    GE_FILTER_LINEAR_MIPMAP_NEAREST = 5,
    GE_FILTER_NEAREST_MIPMAP_LINEAR = 6,
    GE_FILTER_LINEAR_MIPMAP_LINEAR = 7
};

/* ---- drawing ---- */
enum {
    GE_PRIMITIVE_POINTS = 0,
    GE_PRIMITIVE_LINES = 1,
    GE_PRIMITIVE_LINE_STRIP = 2,
    GE_PRIMITIVE_TRIANGLES = 3,
    GE_PRIMITIVE_TRIANGLE_STRIP = 4,
    GE_PRIMITIVE_TRIANGLE_FAN = 5,
    GE_PRIMITIVE_SPRITES = 6,
    GE_PRIMITIVE_CONTINUE = 7 /* the type of the draw before */
};
/* ---- lights: geSetLightType, geSetLightMode ---- */
enum { GE_LIGHT_COUNT = 4 };
enum { GE_LIGHT_DIRECTIONAL = 0, GE_LIGHT_POINT = 1, GE_LIGHT_SPOT = 2 };
/* The terms a light gives besides its ambient one. */
enum { GE_LIGHT_DIFFUSE = 0, GE_LIGHT_DIFFUSE_AND_SPECULAR = 1, GE_LIGHT_POWERED_DIFFUSE = 2 };
enum { GE_LIGHT_MODE_SINGLE_COLOR = 0, GE_LIGHT_MODE_SEPARATE_SPECULAR = 1 };

/* ---- textures: geSetTextureWrap, geSetTextureLevelMode, geSetTextureMapping ---- */
enum { GE_TEXTURE_REPEAT = 0, GE_TEXTURE_CLAMP = 1 };
enum { GE_TEXTURE_LEVEL_AUTO = 0, GE_TEXTURE_LEVEL_CONSTANT = 1, GE_TEXTURE_LEVEL_SLOPE = 2 };
enum { GE_TEXTURE_MAP_COORDINATES = 0, GE_TEXTURE_MAP_MATRIX = 1, GE_TEXTURE_MAP_ENVIRONMENT = 2 };
/* What the texture matrix of GE_TEXTURE_MAP_MATRIX multiplies. */
enum {
    GE_TEXTURE_FROM_POSITION = 0,    /* the model-space position */
    GE_TEXTURE_FROM_COORDINATES = 1, /* the vertex's texture coordinates (u, v, 0) */
    GE_TEXTURE_FROM_UNIT_NORMAL = 2, /* the normal, made unit length */
    GE_TEXTURE_FROM_NORMAL = 3       /* the normal as given */
};

/* ---- geSetStencilOperations, geSetLogicOperation ---- */
enum {
    GE_STENCIL_KEEP = 0,
    GE_STENCIL_ZERO = 1,
    GE_STENCIL_REPLACE = 2, /* the test's reference */
    GE_STENCIL_INVERT = 3,
    GE_STENCIL_INCREMENT = 4, /* saturating */
    GE_STENCIL_DECREMENT = 5  /* saturating */
};
/* s: the fragment's colour, d: the buffer's (RGB only: the alpha bits keep the stencil). */
enum {
    GE_LOGIC_CLEAR = 0,          /* 0 */
    GE_LOGIC_AND = 1,            /* s & d */
    GE_LOGIC_AND_REVERSE = 2,    /* s & ~d */
    GE_LOGIC_COPY = 3,           /* s */
    GE_LOGIC_AND_INVERTED = 4,   /* ~s & d */
    GE_LOGIC_NOOP = 5,           /* d */
    GE_LOGIC_XOR = 6,            /* s ^ d */
    GE_LOGIC_OR = 7,             /* s | d */
    GE_LOGIC_NOR = 8,            /* ~(s | d) */
    GE_LOGIC_EQUIVALENT = 9,     /* ~(s ^ d) */
    GE_LOGIC_INVERT = 10,        /* ~d */
    GE_LOGIC_OR_REVERSE = 11,    /* s | ~d */
    GE_LOGIC_COPY_INVERTED = 12, /* ~s */
    GE_LOGIC_OR_INVERTED = 13,   /* ~s | d */
    GE_LOGIC_NAND = 14,          /* ~(s & d) */
    GE_LOGIC_SET = 15            /* all ones */
};

/* ---- curved surfaces: geSetPatchPrimitive, geDrawSpline ---- */
enum { GE_PATCH_TRIANGLES = 0, GE_PATCH_LINES = 1, GE_PATCH_POINTS = 2 };
/* A spline's two ends along one axis: a closed end passes through the end
 * control point, an open one starts (or stops) short of it. */
enum { GE_SPLINE_CLOSED = 0, GE_SPLINE_OPEN_START = 1, GE_SPLINE_OPEN_END = 2, GE_SPLINE_OPEN = 3 };

/* Vertex-type fields: OR one of each kind that the records hold. Records
 * store weights, texture coordinates, colour, normal, position in that
 * order, each aligned to its element size, the record to the largest. */
enum {
    GE_VERTEX_TEXCOORD_8BIT = 1,
    GE_VERTEX_TEXCOORD_16BIT = 2,
    GE_VERTEX_TEXCOORD_32BITF = 3,
    GE_VERTEX_COLOR_5650 = 4 << 2,
    GE_VERTEX_COLOR_5551 = 5 << 2,
    GE_VERTEX_COLOR_4444 = 6 << 2,
    GE_VERTEX_COLOR_8888 = 7 << 2,
    GE_VERTEX_NORMAL_8BIT = 1 << 5,
    GE_VERTEX_NORMAL_16BIT = 2 << 5,
    GE_VERTEX_NORMAL_32BITF = 3 << 5,
    GE_VERTEX_POSITION_8BIT = 1 << 7,
    GE_VERTEX_POSITION_16BIT = 2 << 7,
    GE_VERTEX_POSITION_32BITF = 3 << 7,
    GE_VERTEX_WEIGHT_8BIT = 1 << 9,
    GE_VERTEX_WEIGHT_16BIT = 2 << 9,
    GE_VERTEX_WEIGHT_32BITF = 3 << 9,
    GE_VERTEX_INDEX_8BIT = 1 << 11,
    GE_VERTEX_INDEX_16BIT = 2 << 11,
    GE_VERTEX_THROUGH = 1 << 23 /* positions are drawing coordinates: no transform */
};
/* Skinning weights and morph targets per vertex, 1 to 8. */
#define GE_VERTEX_WEIGHTS(n) ((((n) - 1) & 7) << 14)
#define GE_VERTEX_MORPHS(n) ((((n) - 1) & 7) << 18)
enum {
    GE_VERTEX_TYPE_CLEAR = 0x80011C, /* 32-bit colour + 16-bit position, through mode */
    GE_VERTEX_TYPE_SPRITE = 0x800102 /* 16-bit texture coordinates + 16-bit position, through mode */
};

/* The vertex records of the two vertex types. */
typedef struct GeClearVertex {
    uint32_t color;
    int16_t x, y, z;
    uint16_t padding;
} GeClearVertex;

typedef struct GeSpriteVertex {
    uint16_t u, v;
    int16_t x, y, z;
} GeSpriteVertex;

enum { GE_STARTUP_LIST_WORDS = 221, GE_DITHER_ENTRIES = 16 };

/* ---- records ---- */

/* One per list mode. */
typedef struct GeContext {
    uint32_t *listStart; /* first word, in the uncached view of the buffer */
    uint32_t *listCursor;
    int32_t parent; /* context current when this list was opened */
    int32_t scissorEnabled;
    int32_t scissorX1, scissorY1, scissorX2, scissorY2; /* x2, y2 inclusive */
    int32_t depthNear, depthFar;
    uint32_t doublingBits;    /* 0 or 0x10000, OR-ed into every texture-function word */
    uint32_t textureFunction; /* function | component << 8 */
    Color clearColor;         /* bits 0-23 used */
    int32_t clearStencil;
    uint32_t clearDepth; /* 16-bit depth */
    int32_t texturePixelFormat;
} GeContext;

/* Buffer settings shared by all contexts; buffers are video-memory offsets. */
typedef struct GeFrameSettings {
    int32_t pixelFormat;
    int32_t frameWidth; /* pixels per row of the draw and the display buffer */
    uint32_t drawBuffer;
    uint32_t displayBuffer;
    uint32_t depthBuffer;
    int32_t depthWidth;
    int32_t displayWidth;
    int32_t displayHeight;
} GeFrameSettings;

/* Called with the low 16 bits of a signal's or finish's value. */
typedef void (*GeCallbackHook)(int value);
/* Exchanges the display and draw buffer offsets instead of the default swap. */
typedef void (*GeSwapHook)(uint32_t *displayBuffer, uint32_t *drawBuffer);

enum { GE_SIGNAL_HISTORY = 16 };

/* The argument the engine driver passes to both handlers. */
typedef struct GeCallbackRecord {
    GeCallbackHook signalHook;
    GeCallbackHook finishHook;
    uint16_t signalHistory[GE_SIGNAL_HISTORY]; /* ring indexed by signalCount modulo 16 */
    int32_t signalCount;                       /* since the immediate list was last opened */
    SceUID eventFlag;                          /* "SceGuSignal" */
    int32_t callbackId;
    GeSwapHook swapHook;
    int32_t swapSyncMode;
    int32_t firstOpenDone;
} GeCallbackRecord;

/* ---- module state ---- */
extern GeContext geContexts[GE_CONTEXT_COUNT];
extern GeFrameSettings geFrame;
extern GeCallbackRecord geCallbacks;
extern uint32_t geEdramBase;
extern int32_t geDisplayEnabled;
extern uint32_t geEnabledStates;
extern int32_t geFrameParity;
extern int32_t geCallEndMode;
extern int32_t geCurrentContext;
extern GeContext *geCurrentList;
extern int32_t geListId;
extern const uint32_t geStartupList[GE_STARTUP_LIST_WORDS];
extern const int32_t geDefaultDither[GE_DITHER_ENTRIES];

/* ---- encoder and lists ---- */
void geEmit(int opcode, int32_t argument);
void geEmitFloat(int opcode, float value);
void geEmitStall(int opcode, int32_t argument);
void geListBegin(int mode, uint32_t *buffer);
int geListEnd(void);
int geListEndWithValue(int value);
void *geListReserve(int size);
int geSync(int mode, int kind);
void geInit(void);
void geResetState(void);
void geSetCallEndMode(int mode);
/* The engine driver's handlers; record is &geCallbacks. */
void geOnSignal(int value, void *record);
void geOnFinish(int value, void *record);
/* Hooks the handlers call; null removes them. geResetState clears both. */
void geSetSignalHook(GeCallbackHook hook);
void geSetFinishHook(GeCallbackHook hook);

/* ---- engine state operations ---- */
void geSetDrawBuffer(int pixelFormat, uint32_t offset, int frameWidth);
void geSetDisplayBuffer(int width, int height, uint32_t offset, int frameWidth);
void geSetDepthBuffer(uint32_t offset, int width);
int geSetDisplayEnabled(int on);
uint32_t geSwapBuffers(void);
void geSetSwapHook(GeSwapHook hook);
void geSetSwapSyncMode(int mode);
void geSetRegion(int x, int y, int width, int height);
void geSetOffset(int x, int y);
void geSetViewport(int centreX, int centreY, int width, int height);
void geSetDepthRange(int near, int far);
void geSetScissor(int left, int top, int rightEnd, int bottomEnd);
/* Switches a state on: its enable register (GE_CMD_ALPHA_TEST_ENABLE ...
 * GE_CMD_PATCH_FACING) with 1. GE_STATE_SCISSOR_TEST sends the scissor of
 * geSetScissor instead; GE_STATE_FRAGMENT_2X the texture function with
 * doubling. A state out of range emits nothing. */
void geEnableState(int state);
/* Switches a state off: its enable register with 0. GE_STATE_SCISSOR_TEST
 * sets the scissor to the whole 1024 x 1024 drawing space
 * (GE_CMD_SCISSOR_START 0,0 and GE_CMD_SCISSOR_END 1023,1023: the engine
 * always clips to it); GE_STATE_FRAGMENT_2X sends the texture function
 * without doubling. A state out of range emits nothing. */
void geDisableState(int state);
void geSetAlphaTest(int function, int reference, int mask);
void geSetDepthTest(int function);
void geSetBlend(int equation, int source, int destination, uint32_t fixedA, uint32_t fixedB);
void geSetMaterialColor(uint32_t color);
void geSetMaterialUpdate(int mask);
void geSetSpecularPower(float power);
void geSetPatchDivision(int s, int t);
/* GE_CMD_FRONT_FACE: which triangles face culling keeps, GE_FRONT_FACE_SCREEN_*
 * (any value but GE_FRONT_FACE_SCREEN_CLOCKWISE keeps counter-clockwise ones). */
void geSetFrontFace(int direction);
void geSetShading(int mode);
void geSetDither(const int32_t *matrix);
void geSetTexture(int level, int width, int height, int bufferWidth, const void *address);
void geSetTextureFormat(int pixelFormat, int maxLevel, int modeByte, int swizzled);
void geSetTextureScale(float u, float v);
void geSetTextureFilter(int minifying, int magnifying);
void geSetTextureFunction(int function, int component);
void geFlushTexture(void);
int geLog2(int value);
void geDrawVertices(int primitive, int vertexType, int count, const void *indices, const void *vertices);
void geSetClearColor(Color color);
/* The stencil value a clear with GE_CLEAR_STENCIL writes (in 8-8-8-8, the
 * alpha byte); 0 after geInit. */
void geSetClearStencil(int stencil);
void geSetClearDepth(int depth);
void geClear(int flags);
void geCopyRect(int pixelFormat, int sx, int sy, int width, int height, int sourceWidth, const void *source, int dx,
                int dy, int destinationWidth, void *destination);

/* ---- matrices (transform mode) ----
 * A matrix is 16 floats, row by row, for row vectors: a point p = (x, y, z, 1)
 * becomes p M, so rows 0-2 are the images of the axes and row 3 the
 * translation (<mirl/gematrix.h> makes them). A vertex reaches clip space as
 * p World View Projection. The engine keeps world, view, texture and bone
 * matrices as 4 x 3: their loads send columns 0-2 of each row (12 values)
 * and ignore column 3. Each load emits the matrix's number word with index
 * 0, then one data word per value, each value cut to the engine's 24 bits
 * (the float's low 8 mantissa bits dropped, not rounded); a null matrix
 * emits nothing. */
/* GE_CMD_WORLD_MATRIX_NUMBER, 12 x GE_CMD_WORLD_MATRIX_DATA */
void geLoadWorldMatrix(const float *matrix);
/* GE_CMD_VIEW_MATRIX_NUMBER, 12 x GE_CMD_VIEW_MATRIX_DATA. Lighting takes the
 * viewer to look along the view matrix's z axis. */
void geLoadViewMatrix(const float *matrix);
/* GE_CMD_PROJECTION_MATRIX_NUMBER, 16 x GE_CMD_PROJECTION_MATRIX_DATA: all
 * four columns. */
void geLoadProjectionMatrix(const float *matrix);
/* GE_CMD_TEXTURE_MATRIX_NUMBER, 12 x GE_CMD_TEXTURE_MATRIX_DATA: the matrix of
 * GE_TEXTURE_MAP_MATRIX. */
void geLoadTextureMatrix(const float *matrix);
/* Bone 0 to 7 of skinning (GE_VERTEX_WEIGHTS): GE_CMD_BONE_MATRIX_NUMBER with
 * index 12 x bone, 12 x GE_CMD_BONE_MATRIX_DATA. Another bone emits nothing. */
void geLoadBoneMatrix(int bone, const float *matrix);
/* The weight of morph target 0 to 7 (GE_VERTEX_MORPHS):
 * GE_CMD_MORPH_WEIGHT + index. Another index emits nothing. */
void geSetMorphWeight(int index, float weight);

/* ---- lights and material (transform mode, with GE_STATE_LIGHTING) ----
 * Four lights, 0 to 3, each switched on with GE_STATE_LIGHT0 + light,
 * positions and directions in world space. A light's colour products are
 * its colours times the material's; a light number out of range emits
 * nothing. Colours are 0xAABBGGRR; lights use their RGB. */
/* GE_CMD_LIGHT_TYPE + light: GE_LIGHT_DIRECTIONAL shines from the direction
 * of its position (the position is the direction towards the light, at
 * any distance), GE_LIGHT_POINT from its position, GE_LIGHT_SPOT from its
 * position along its direction. Components: GE_LIGHT_DIFFUSE,
 * GE_LIGHT_DIFFUSE_AND_SPECULAR, or GE_LIGHT_POWERED_DIFFUSE (diffuse
 * (N.L)^specular power, no specular); every light also gives its ambient
 * colour. */
void geSetLightType(int light, int type, int components);
/* GE_CMD_LIGHT_POSITION + 3 x light, + 1, + 2: x, y, z. */
void geSetLightPosition(int light, float x, float y, float z);
/* GE_CMD_LIGHT_DIRECTION + 3 x light, + 1, + 2: the axis a spot light shines
 * along (any length). */
void geSetLightDirection(int light, float x, float y, float z);
/* GE_CMD_LIGHT_ATTENUATION + 3 x light, + 1, + 2: point and spot lights are
 * scaled by 1 / (constant + linear d + quadratic d^2) at distance d, at
 * most 1 (a sum of 0 gives full strength); directional lights are not
 * attenuated. */
void geSetLightAttenuation(int light, float constant, float linear, float quadratic);
/* GE_CMD_LIGHT_SPOT_EXPONENT + light and GE_CMD_LIGHT_SPOT_CUTOFF + light: a
 * spot light is scaled by cos^exponent of the angle between its axis and
 * the lit point, and gives nothing where that cosine is below the cut-off
 * (the cosine of the widest lit angle). */
void geSetLightSpot(int light, float exponent, float cutoff);
/* GE_CMD_LIGHT_COLOR + 3 x light, + 1, + 2: the light's ambient, diffuse and
 * specular colours. */
void geSetLightColors(int light, uint32_t ambient, uint32_t diffuse, uint32_t specular);
/* GE_CMD_LIGHT_MODE: GE_LIGHT_MODE_SINGLE_COLOR adds the specular terms to
 * the lit colour; GE_LIGHT_MODE_SEPARATE_SPECULAR keeps them apart and adds
 * them after the texture function. */
void geSetLightMode(int mode);
/* GE_CMD_AMBIENT_COLOR (RGB) and GE_CMD_AMBIENT_ALPHA (alpha): the global
 * ambient light, times the material's ambient colour. (The lit alpha is the
 * material's; the emulated engine does not use this alpha.) */
void geSetAmbientColor(uint32_t color);
/* GE_CMD_MATERIAL_EMISSIVE: the colour the material gives of itself, added
 * to every lit vertex. The material's ambient colour and the lit alpha are
 * geSetMaterialColor's (GE_CMD_MATERIAL_AMBIENT, GE_CMD_MATERIAL_ALPHA),
 * which vertices without a colour are drawn with when lighting is off. */
void geSetMaterialEmissive(uint32_t color);
/* GE_CMD_MATERIAL_DIFFUSE: the material's diffuse colour. */
void geSetMaterialDiffuse(uint32_t color);
/* GE_CMD_MATERIAL_SPECULAR: the material's specular colour; its power is
 * geSetSpecularPower's. */
void geSetMaterialSpecular(uint32_t color);

/* ---- fog (transform mode, with GE_STATE_FOG) ----
 * None nearer than `near` units in front of the camera (view space), the
 * fog colour alone beyond `far`, linear between; the alpha is not fogged.
 * GE_CMD_FOG_END = far, GE_CMD_FOG_SLOPE = 1 / (far - near) (when near
 * equals far, the largest float: a hard edge at far), GE_CMD_FOG_COLOR (RGB
 * of 0xAABBGGRR). */
void geSetFog(float near, float far, uint32_t color);

/* ---- more texture state ---- */
/* GE_CMD_TEXTURE_WRAP: for u and for v, GE_TEXTURE_REPEAT (coordinates wrap
 * around) or GE_TEXTURE_CLAMP (to the edge texel); each bilinear tap on its
 * own. */
void geSetTextureWrap(int u, int v);
/* GE_CMD_TEXTURE_OFFSET_U and _V: added after geSetTextureScale's scale to
 * the vertices' texture coordinates (transform mode, GE_TEXTURE_MAP_COORDINATES;
 * not in through mode). */
void geSetTextureOffset(float u, float v);
/* GE_CMD_TEXTURE_LEVEL: how a draw picks its mipmap level: GE_TEXTURE_LEVEL_AUTO
 * from the texel step per pixel, GE_TEXTURE_LEVEL_CONSTANT the bias alone,
 * GE_TEXTURE_LEVEL_SLOPE from geSetTextureSlope's slope; plus `bias` levels,
 * kept in sixteenths from -8 to 7.9375 (clamped there). */
void geSetTextureLevelMode(int mode, float bias);
/* GE_CMD_TEXTURE_LOD_SLOPE: the slope of GE_TEXTURE_LEVEL_SLOPE (level 1 +
 * log2 slope, less log2 of the vertex's q). */
void geSetTextureSlope(float slope);
/* GE_CMD_CLUT_ADDRESS_HIGH, GE_CMD_CLUT_ADDRESS and GE_CMD_CLUT_LOAD: when the
 * load word runs, the engine copies blocks x 32 bytes (8 entries of 32 bits
 * or 16 of 16 bits; 1 to 32 blocks fill its 1 KB palette) from `palette`
 * into its palette memory; draws use that copy until the next load. The
 * palette is read when the list runs: keep it, and write it back from the
 * data cache, until then. blocks 0 to 63; 0 copies nothing. */
void geLoadClut(int blocks, const void *palette);
/* GE_CMD_CLUT_FORMAT: palette texels (GE_CMD_TEXTURE_FORMAT 4 to 7) take
 * entry ((index >> shift) & mask) | start x 16 of a palette whose entries
 * are in pixelFormat (GE_PIXEL_*). shift 0-31, mask 0-255, start 0-31. */
void geSetClutMode(int pixelFormat, int shift, int mask, int start);
/* GE_CMD_TEXTURE_MAP_MODE: transform mode's texture coordinates:
 * GE_TEXTURE_MAP_COORDINATES the vertex's, scaled and offset;
 * GE_TEXTURE_MAP_MATRIX the texture matrix (geLoadTextureMatrix) times
 * `from` (GE_TEXTURE_FROM_*), u = s/q and v = t/q at each pixel;
 * GE_TEXTURE_MAP_ENVIRONMENT (N.L + 1) / 2 for u and for v, N the unit
 * normal and L the direction towards each of geSetTextureShadeLights' two
 * lights. `from` counts only for the matrix. */
void geSetTextureMapping(int mode, int from);
/* GE_CMD_TEXTURE_SHADE_LIGHTS: the lights (0 to 3) whose directions give u
 * and v under GE_TEXTURE_MAP_ENVIRONMENT. */
void geSetTextureShadeLights(int lightU, int lightV);
/* GE_CMD_TEXTURE_ENV_COLOR: the colour GE_TEXTURE_BLEND mixes towards (RGB of
 * 0xAABBGGRR). */
void geSetTextureEnvColor(uint32_t color);
/* GE_CMD_TEXTURE_SYNC: waits until the engine has read its textures (the
 * emulated engine has no texture cache: nothing to wait for). */
void geSyncTexture(void);

/* ---- more fragment state ---- */
/* GE_CMD_STENCIL_TEST: with GE_STATE_STENCIL_TEST, a fragment passes where
 * (reference & mask) compares with (stencil & mask) by function (GE_TEST_*),
 * the reference on the left. The stencil is the draw buffer's alpha bits. */
void geSetStencilTest(int function, int reference, int mask);
/* GE_CMD_STENCIL_OPERATION: what happens to the stencil where the stencil
 * test fails, where it passes and the depth test fails, and where both pass
 * (GE_STENCIL_*; replace writes the test's reference). With the stencil test
 * off drawing keeps the alpha bits. */
void geSetStencilOperations(int fail, int depthFail, int pass);
/* GE_CMD_LOGIC_OPERATION: with GE_STATE_COLOR_LOGIC_OP, the fragment's RGB is
 * combined with the buffer's (GE_LOGIC_*); the alpha bits keep the stencil. */
void geSetLogicOperation(int operation);
/* GE_CMD_COLOR_TEST_FUNCTION, _REFERENCE, _MASK: with GE_STATE_COLOR_TEST, a
 * fragment is kept where (colour & mask) compares with (reference & mask)
 * by GE_TEST_NEVER, GE_TEST_ALWAYS, GE_TEST_EQUAL or GE_TEST_NOT_EQUAL (RGB). */
void geSetColorTest(int function, uint32_t reference, uint32_t mask);
/* GE_CMD_COLOR_WRITE_MASK (RGB) and GE_CMD_ALPHA_WRITE_MASK (alpha) of an
 * 0xAABBGGRR mask: a 1 bit keeps that bit of the stored pixel, clears too. */
void geSetWriteMask(uint32_t mask);
/* GE_CMD_BLEND_FIXED_A and _B: the colours of GE_BLEND_FIXED as the source's
 * and the destination's factor (RGB), without a new blend word. */
void geSetBlendColors(uint32_t fixedA, uint32_t fixedB);
/* GE_CMD_DEPTH_WRITE_MASK: 1 keeps the depth buffer as it is while the depth
 * test still runs; 0 writes the depth of what passes. */
void geSetDepthMask(int masked);
/* GE_CMD_DEPTH_MINIMUM and GE_CMD_DEPTH_MAXIMUM: transform-mode fragments whose
 * depth lies outside minimum..maximum (0-65535) are not drawn.
 * geSetDepthRange sets them from its near and far. */
void geSetDepthBounds(int minimum, int maximum);

/* ---- curved surfaces and conditional drawing ---- */
/* GE_CMD_PATCH_PRIMITIVE: a surface is drawn as GE_PATCH_TRIANGLES, _LINES or
 * _POINTS of its tessellated grid (geSetPatchDivision). */
void geSetPatchPrimitive(int primitive);
/* A Bezier surface of uCount x vCount control points (each 3n + 1: 4, 7,
 * ...; rows of u, in transform mode), tessellated by geSetPatchDivision and
 * drawn as geSetPatchPrimitive says: GE_CMD_VERTEX_TYPE (unless 0, which
 * keeps the type), the index and vertex addresses as geDrawVertices sends
 * them, then GE_CMD_BEZIER, which releases the list. Points without texture
 * coordinates or normals get them from the surface. */
void geDrawBezier(int vertexType, int uCount, int vCount, const void *indices, const void *vertices);
/* A B-spline surface of uCount x vCount control points (at least 4 each
 * way), its ends in u and in v GE_SPLINE_*: as geDrawBezier, with GE_CMD_SPLINE. */
void geDrawSpline(int vertexType, int uCount, int vCount, int uEnds, int vEnds, const void *indices,
                  const void *vertices);
/* GE_CMD_VERTEX_TYPE (unless 0), the vertex address, GE_CMD_BOUNDING_BOX: on
 * the console the engine tests whether any of the `count` vertices (a
 * multiple of 8: boxes of eight corners) lies in view, for
 * geConditionalJump. The emulated engine cannot test boxes: it counts the
 * word as skipped and names it in the end-of-run report. */
void geBoundingBox(int vertexType, int count, const void *vertices);
/* GE_CMD_ADDRESS_BASE and GE_CMD_CONDITIONAL_JUMP: on the console the list
 * goes on at `target` when the last bounding box lay wholly out of view,
 * skipping the draws it bounds. The emulated engine never takes the jump
 * (everything is drawn) and counts the word as skipped. */
void geConditionalJump(const void *target);

#ifdef __cplusplus
}
#endif

#endif
