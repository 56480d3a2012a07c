// The display-list encoder and list management: command words, lists in
// three modes, the stall address of the immediate list, reservations of
// inline data, engine start-up and the engine driver's two handlers.
#include <mirl/ge.h>
#include <mirl/services.h>

#include <atomic>
#include <cstddef>

#include "ge/words.h"

namespace {

using namespace mirl::ge;

constexpr uint32_t PHYSICAL_MASK = 0x1FFFFFFF;
constexpr uint32_t HOOK_VALUE_MASK = 0xFFFF;
// The signal closing a call list in mode 1.
constexpr HandlerWord SIGNAL_CALL_END = HandlerWord{}.behaviour(0x12);
constexpr int32_t CALL_END_SIGNAL = 1;         // geCallEndMode that selects that closing

constexpr const char *SIGNAL_FLAG_NAME = "SceGuSignal";
constexpr int SIGNAL_FLAG_ATTRIBUTES = 0x200;  // several threads may wait
constexpr int SIGNAL_FLAG_INITIAL_BITS = 3;
constexpr unsigned SIGNAL_FLAG_BIT = 1;

// Values of the frame settings and contexts after a reset.
constexpr int32_t RESET_PIXEL_FORMAT = GE_PIXEL_5551;
constexpr int32_t RESET_DISPLAY_WIDTH = 480;
constexpr int32_t RESET_DISPLAY_HEIGHT = 272;
constexpr int32_t RESET_DEPTH_FAR = 1;
constexpr uint32_t RESET_CLEAR_DEPTH = 0xFFFF;

// The first-open block, after the dither matrix.
constexpr int FIRST_PATCH_DIVISION = 16;  // in s and in t
constexpr int32_t FIRST_MATERIAL_UPDATE = 7;
constexpr float FIRST_SPECULAR_POWER = 1.0f;
constexpr float FIRST_TEXTURE_SCALE = 1.0f;

// The descriptor handed to the driver stays alive for as long as the driver
// may read it.
SceGeCallbackData callbackDescriptor;

uint32_t *uncachedView(uint32_t *buffer) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uintptr_t>(buffer) | UNCACHED_VIEW);
}

// The signal count, history and hooks are shared with the driver's callback
// context, which runs concurrently with the list-building thread.
template <class T>
std::atomic_ref<T> shared(T &field) {
    return std::atomic_ref<T>(field);
}

void emitWord(uint32_t word) { *geCurrentList->listCursor++ = word; }

int closeList(uint32_t finishValue) {
    switch (geCurrentContext) {
    case GE_LIST_IMMEDIATE:
    case GE_LIST_DEFERRED:
        emit<Command::FINISH>(HandlerWord{}.value(finishValue));
        emitStall<Command::END>(EmptyWord{});
        break;
    case GE_LIST_CALL:
        if (geCallEndMode == CALL_END_SIGNAL) {
            emit<Command::SIGNAL>(SIGNAL_CALL_END);
            emit<Command::END>(EmptyWord{});
            emitStall<Command::NOP>(EmptyWord{});
        } else {
            emit<Command::RETURN>(EmptyWord{});
        }
        break;
    default:
        break;
    }
    GeContext *closed = geCurrentList;
    int size = static_cast<int>(reinterpret_cast<uintptr_t>(closed->listCursor) -
                                reinterpret_cast<uintptr_t>(closed->listStart));
    geCurrentContext = closed->parent;
    geCurrentList = &geContexts[geCurrentContext];
    return size;
}

}  // namespace

GeContext geContexts[GE_CONTEXT_COUNT];
GeFrameSettings geFrame;
GeCallbackRecord geCallbacks;
uint32_t geEdramBase;
int32_t geDisplayEnabled;
uint32_t geEnabledStates;
int32_t geFrameParity;
int32_t geCallEndMode;
int32_t geCurrentContext;
GeContext *geCurrentList;
int32_t geListId;

extern "C" const int32_t geDefaultDither[GE_DITHER_ENTRIES] = {
    -4, 0, -3, 1,  //
    2, -2, 3, -1,  //
    -3, 1, -4, 0,  //
    3, -1, 2, -2,
};

extern "C" void geEmit(int opcode, int32_t argument) {
    emitWord(commandWord(static_cast<uint32_t>(opcode), static_cast<uint32_t>(argument)));
}

extern "C" void geEmitFloat(int opcode, float value) {
    emitWord(commandWord(static_cast<uint32_t>(opcode), FloatWord{}.value(value).word));
}

extern "C" void geEmitStall(int opcode, int32_t argument) {
    geEmit(opcode, argument);
    if (geCurrentContext == GE_LIST_IMMEDIATE) sceGeListUpdateStallAddr(geListId, geCurrentList->listCursor);
}

extern "C" void geListBegin(int mode, uint32_t *buffer) {
    // A mode without a context record would write outside the array.
    if (mode < 0 || mode >= GE_CONTEXT_COUNT) return;
    GeContext *context = &geContexts[mode];
    context->parent = geCurrentContext;
    geCurrentContext = mode;
    geCurrentList = context;

    context->listStart = uncachedView(buffer);
    context->listCursor = context->listStart;

    if (mode == GE_LIST_IMMEDIATE) {
        // Stall address = start: the engine waits until the first release.
        geListId = sceGeListEnQueue(context->listStart, context->listStart, geCallbacks.callbackId, nullptr);
        shared(geCallbacks.signalCount).store(0, std::memory_order_relaxed);
    }

    if (!geCallbacks.firstOpenDone) {
        geSetDither(geDefaultDither);
        geSetPatchDivision(FIRST_PATCH_DIVISION, FIRST_PATCH_DIVISION);
        geSetMaterialUpdate(FIRST_MATERIAL_UPDATE);
        geSetSpecularPower(FIRST_SPECULAR_POWER);
        geSetTextureScale(FIRST_TEXTURE_SCALE, FIRST_TEXTURE_SCALE);
        geCallbacks.firstOpenDone = 1;
    }

    // A swap changes the draw buffer without a word; the next immediate list
    // draws into the new one.
    if (geCurrentContext == GE_LIST_IMMEDIATE && geFrame.frameWidth != 0) {
        emitBuffer<Command::DRAW_BUFFER, Command::DRAW_BUFFER_WIDTH>(geFrame.drawBuffer, geFrame.frameWidth);
    }
}

extern "C" int geListEnd(void) { return closeList(0); }

extern "C" int geListEndWithValue(int value) { return closeList(static_cast<uint32_t>(value) & HOOK_VALUE_MASK); }

extern "C" void *geListReserve(int size) {
    // A negative size reserves nothing rather than moving the cursor back.
    uint32_t words = size > 0 ? static_cast<uint32_t>(size / 4 + (size % 4 != 0)) : 0;
    uint32_t *header = geCurrentList->listCursor;
    uint32_t *next = header + 2 + words;
    uint32_t nextAddress = addressWord(next);
    header[0] = commandWord<Command::ADDRESS_BASE>(addressBase(nextAddress));
    header[1] = commandWord<Command::JUMP>(lowAddress(nextAddress));
    geCurrentList->listCursor = next;
    // The engine only jumps over the block; it reads it for a later draw.
    if (geCurrentContext == GE_LIST_IMMEDIATE) sceGeListUpdateStallAddr(geListId, next);
    return header + 2;
}

extern "C" int geSync(int mode, int kind) {
    switch (mode) {
    case GE_SYNC_DRAW:
        return sceGeDrawSync(kind);
    case GE_SYNC_LIST:
        return sceGeListSync(geListId, kind);
    default:
        // Including GE_SYNC_SECOND_LIST: nothing ever enqueues a second list,
        // and a sync on its never-set identifier would name some other list.
        return 0;
    }
}

extern "C" void geInit(void) {
    callbackDescriptor.signalFunc = geOnSignal;
    callbackDescriptor.signalArg = &geCallbacks;
    callbackDescriptor.finishFunc = geOnFinish;
    callbackDescriptor.finishArg = &geCallbacks;
    geCallbacks.callbackId = sceGeSetCallback(&callbackDescriptor);

    geCallbacks.swapHook = nullptr;
    geCallbacks.swapSyncMode = 0;

    geEdramBase = addressWord(sceGeEdramGetAddr());

    // The engine reads physical addresses: clear the segment bits.
    auto startup = reinterpret_cast<const void *>(static_cast<uintptr_t>(addressWord(geStartupList) & PHYSICAL_MASK));
    geListId = sceGeListEnQueue(startup, nullptr, geCallbacks.callbackId, nullptr);

    geResetState();

    geCallbacks.eventFlag =
        sceKernelCreateEventFlag(SIGNAL_FLAG_NAME, SIGNAL_FLAG_ATTRIBUTES, SIGNAL_FLAG_INITIAL_BITS, nullptr);

    sceGeListSync(geListId, 0);
}

extern "C" void geResetState(void) {
    geFrame.pixelFormat = RESET_PIXEL_FORMAT;
    geFrame.frameWidth = 0;
    geFrame.drawBuffer = 0;
    geFrame.displayBuffer = 0;
    geFrame.depthBuffer = 0;
    geFrame.depthWidth = 0;
    geFrame.displayWidth = RESET_DISPLAY_WIDTH;
    geFrame.displayHeight = RESET_DISPLAY_HEIGHT;

    geDisplayEnabled = 0;
    geEnabledStates = 0;
    geFrameParity = 0;
    geCallEndMode = 0;
    geCallbacks.firstOpenDone = 0;
    shared(geCallbacks.signalHook).store(nullptr, std::memory_order_relaxed);
    shared(geCallbacks.finishHook).store(nullptr, std::memory_order_relaxed);

    for (GeContext &context : geContexts) {
        context.scissorEnabled = 0;
        context.scissorX1 = context.scissorY1 = context.scissorX2 = context.scissorY2 = 0;
        context.depthNear = 0;
        context.depthFar = RESET_DEPTH_FAR;
        context.doublingBits = 0;
        context.textureFunction = 0;
        context.clearColor = 0;
        context.clearStencil = 0;
        context.clearDepth = RESET_CLEAR_DEPTH;
        context.texturePixelFormat = 0;
    }
}

extern "C" void geSetCallEndMode(int mode) { geCallEndMode = mode; }

extern "C" void geSetSignalHook(GeCallbackHook hook) {
    shared(geCallbacks.signalHook).store(hook, std::memory_order_release);
}

extern "C" void geSetFinishHook(GeCallbackHook hook) {
    shared(geCallbacks.finishHook).store(hook, std::memory_order_release);
}

extern "C" void geOnSignal(int value, void *argument) {
    auto *record = static_cast<GeCallbackRecord *>(argument);
    auto count = shared(record->signalCount);
    int32_t index = count.load(std::memory_order_relaxed);
    shared(record->signalHistory[index & (GE_SIGNAL_HISTORY - 1)])
        .store(static_cast<uint16_t>(value & HOOK_VALUE_MASK), std::memory_order_relaxed);
    count.store(index + 1, std::memory_order_release);
    if (GeCallbackHook hook = shared(record->signalHook).load(std::memory_order_acquire))
        hook(static_cast<int>(value & HOOK_VALUE_MASK));
    sceKernelSetEventFlag(record->eventFlag, SIGNAL_FLAG_BIT);
}

extern "C" void geOnFinish(int value, void *argument) {
    auto *record = static_cast<GeCallbackRecord *>(argument);
    if (GeCallbackHook hook = shared(record->finishHook).load(std::memory_order_acquire))
        hook(static_cast<int>(value & HOOK_VALUE_MASK));
}
