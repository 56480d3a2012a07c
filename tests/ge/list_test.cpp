// The display-list layer: command words, the three list modes and their
// closings, the first-open block, reservations, stall updates, syncs,
// engine start-up, the reset and the driver's handlers.
#include <gtest/gtest.h>
#include <mirl/ge.h>

#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "ge_fixture.h"
#include "ge_spy.h"
#include "services.h"

namespace {

using mirl::test::ServiceCall;
using mirl::test::ServiceSpy;
using mirl::test::word;
using Words = std::vector<uint32_t>;

// Setting this address bit gives the uncached view of a buffer, which is where immediate lists are
// written.
constexpr uintptr_t UNCACHED = 0x40000000;

alignas(16) uint32_t listBuffer[4096];
alignas(16) uint32_t sublistBuffer[1024];

uint64_t uncached(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer) | UNCACHED; }

// The words written so far: from the list's start up to its cursor.
Words listWords(const GeContext &context) { return Words(context.listStart, context.listCursor); }

class GeList : public ::testing::Test {
protected:
    void SetUp() override { mirl::test::freshGeLayer(); }
    // A failing assertion can leave lists open, so each is closed and the engine drained before
    // the next test reuses listBuffer.
    void TearDown() override {
        // Leave no list open and nothing running for the next test.
        while (openLists_ > 0) close();
        geSync(GE_SYNC_DRAW, 0);
    }
    // open and close keep count of open lists so TearDown knows how many remain.
    void open(int mode, uint32_t *buffer = listBuffer) {
        geListBegin(mode, buffer);
        ++openLists_;
    }
    int close() {
        --openLists_;
        return geListEnd();
    }
    // The words an operation appends to a deferred list (no driver calls).
    template <class Operation>
    Words wordsOf(Operation operation) {
        // Marking the first open as done keeps the nine-word first-open block out of the capture,
        // and a deferred list makes no driver calls.
        geCallbacks.firstOpenDone = 1;
        open(GE_LIST_DEFERRED);
        // Capture starts after whatever the open itself wrote, so only the operation's own words
        // are returned.
        uint32_t *from = geCurrentList->listCursor;
        operation();
        Words words(from, geCurrentList->listCursor);
        close();
        return words;
    }

    int openLists_ = 0;
};

TEST_F(GeList, CommandWordForms) {
    struct Case {
        const char *what;
        void (*emit)();
        uint32_t word;
    };
    // A float keeps the top 24 bits of its IEEE pattern: 1.0f is 0x3F800000, which shifted right
    // by 8 gives 0x3F8000 under opcode 0x48; -136.0f is 0xC3080000, giving 0xC30800. Integers keep
    // their low 24 bits and the opcode its low 8, so 0x1FF becomes 0xFF.
    const Case cases[] = {
        {"float 1.0", [] { geEmitFloat(0x48, 1.0f); }, 0x483F8000},
        {"float 0.0", [] { geEmitFloat(0xCB, 0.0f); }, 0xCB000000},
        {"float -136.0", [] { geEmitFloat(0x43, -136.0f); }, 0x43C30800},
        // The low 8 mantissa bits are cut, never rounded up.
        {"float truncated", [] { geEmitFloat(0x5B, std::bit_cast<float>(0x3F8000FFu)); }, 0x5B3F8000},
        {"integer masked to 24 bits", [] { geEmit(0x9D, 0x12345678); }, 0x9D345678},
        {"negative argument", [] { geEmit(0x04, -1); }, 0x04FFFFFF},
        {"opcode above a byte", [] { geEmit(0x1FF, 5); }, 0xFF000005},
    };
    for (const Case &c : cases) EXPECT_EQ(wordsOf(c.emit), Words{c.word}) << c.what;
}

TEST_F(GeList, FirstImmediateListIs44BytesThenEight) {
    ServiceSpy spy;
    open(GE_LIST_IMMEDIATE);
    int firstId = geListId;
    const GeContext &immediate = geContexts[GE_LIST_IMMEDIATE];
    EXPECT_EQ(word(immediate.listStart), uncached(listBuffer)) << "written through the uncached view";
    // 44 bytes is 11 words: the nine-word first-open block plus the finish and end words. Later
    // lists carry only those last two, 8 bytes.
    EXPECT_EQ(close(), 44);
    EXPECT_EQ(listWords(immediate), (Words{0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3, 0x36001010, 0x53000007,
                                           0x5B3F8000, 0x483F8000, 0x493F8000, 0x0F000000, 0x0C000000}));
    // The second list reuses listBuffer, so the engine must finish the first one before it is
    // overwritten.
    geSync(GE_SYNC_DRAW, 0);
    open(GE_LIST_IMMEDIATE);
    int secondId = geListId;
    EXPECT_EQ(close(), 8);
    EXPECT_EQ(listWords(immediate), (Words{0x0F000000, 0x0C000000}));

    // Each list is enqueued waiting at its start, and released past its end word.
    uint64_t start = uncached(listBuffer);
    auto callbackId = static_cast<uint64_t>(geCallbacks.callbackId);
    // Stall addresses are given in the uncached view as well: start + 44 points just past the
    // first list's end word.
    EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{
                               {"sceGeListEnQueue", {start, start, callbackId, 0}},
                               {"sceGeListUpdateStallAddr", {static_cast<uint64_t>(firstId), start + 44}},
                               {"sceGeDrawSync", {0}},
                               {"sceGeListEnQueue", {start, start, callbackId, 0}},
                               {"sceGeListUpdateStallAddr", {static_cast<uint64_t>(secondId), start + 8}},
                           }));
}

TEST_F(GeList, FirstOpenBlockComesOnceWhateverTheModeAndGeInitArmsItAgain) {
    open(GE_LIST_CALL);
    // A call list closes with a single word, so the first open gives 9 * 4 + 4 = 40 bytes; the
    // next deferred list has no block; after geInit the block comes back, giving 44.
    EXPECT_EQ(close(), 9 * 4 + 4);
    open(GE_LIST_DEFERRED);
    EXPECT_EQ(close(), 8);
    geInit();
    open(GE_LIST_DEFERRED);
    EXPECT_EQ(close(), 9 * 4 + 8);
}

TEST_F(GeList, ImmediateListReSendsTheDrawBufferOnceAFrameWidthIsSet) {
    // A non-zero frame width makes opening an immediate list emit the draw buffer again.
    geCallbacks.firstOpenDone = 1;
    geFrame.frameWidth = 512;
    geFrame.drawBuffer = 0x12088000;
    open(GE_LIST_IMMEDIATE);
    // Worked example: 0x12088000 puts its low 24 bits, 0x088000, in the first word; its top byte
    // 0x12 moves to bits 16 to 23 of the second word beside the width 512 (0x200), giving
    // 0x120200.
    EXPECT_EQ(listWords(geContexts[GE_LIST_IMMEDIATE]), (Words{0x9C088000, 0x9D120200}));
    close();
    // Only immediate lists draw into the frame.
    open(GE_LIST_DEFERRED);
    EXPECT_TRUE(listWords(geContexts[GE_LIST_DEFERRED]).empty());
    close();
}

TEST_F(GeList, OpeningAnImmediateListClearsTheSignalCount) {
    geCallbacks.signalCount = 9;
    open(GE_LIST_DEFERRED);
    close();
    // A deferred open leaves the signal count untouched.
    EXPECT_EQ(geCallbacks.signalCount, 9);
    open(GE_LIST_IMMEDIATE);
    close();
    EXPECT_EQ(geCallbacks.signalCount, 0);
}

TEST_F(GeList, ClosingWordsByMode) {
    struct Case {
        int mode;
        int callEndMode;
        Words closing;
    };
    const Case cases[] = {
        {GE_LIST_IMMEDIATE, 0, {0x0F000000, 0x0C000000}},
        {GE_LIST_DEFERRED, 0, {0x0F000000, 0x0C000000}},
        {GE_LIST_CALL, 0, {0x0B000000}},
        {GE_LIST_CALL, 1, {0x0E120000, 0x0C000000, 0x00000000}},
        {GE_LIST_CALL, 2, {0x0B000000}},  // only 1 selects the signal closing
    };
    // Skipping the first-open block leaves only the closing words in each list.
    geCallbacks.firstOpenDone = 1;
    for (const Case &c : cases) {
        // The call-end mode is set before opening, and close reads it to pick the call list's
        // closing words.
        geSetCallEndMode(c.callEndMode);
        open(c.mode);
        EXPECT_EQ(close(), static_cast<int>(c.closing.size() * 4));
        EXPECT_EQ(listWords(geContexts[c.mode]), c.closing) << "mode " << c.mode << ", call end " << c.callEndMode;
    }
}

TEST_F(GeList, EndWithValueCarriesTheLow16BitsInTheFinish) {
    geCallbacks.firstOpenDone = 1;
    open(GE_LIST_DEFERRED);
    // Only the low 16 bits of 0x12345, 0x2345, go into the finish word.
    EXPECT_EQ(geListEndWithValue(0x12345), 8);
    // This list was closed without close(), so the open count is lowered by hand to keep TearDown
    // from closing it again.
    --openLists_;
    EXPECT_EQ(listWords(geContexts[GE_LIST_DEFERRED]), (Words{0x0F002345, 0x0C000000}));
}

TEST_F(GeList, OnlyImmediateListsUpdateTheStallAddress) {
    geCallbacks.firstOpenDone = 1;
    for (int mode : {GE_LIST_CALL, GE_LIST_DEFERRED}) {
        for (int callEndMode : {0, 1}) {
            // Each combination gets its own spy, which restores the slots when it goes out of
            // scope at the end of the iteration.
            ServiceSpy spy;
            geSetCallEndMode(callEndMode);
            open(mode);
            geEmitStall(0x04, 0x60002);
            geListReserve(12);
            close();
            EXPECT_TRUE(spy.calls().empty()) << "mode " << mode << ": no driver call at all";
        }
    }
    ServiceSpy spy;
    open(GE_LIST_IMMEDIATE);
    // Drops the enqueue and first release made by opening, so only what follows is checked.
    spy.clear();
    geEmit(0x12, 0x800102);  // held back until the next release
    EXPECT_TRUE(spy.calls().empty());
    geEmitStall(0x04, 0x60002);
    const uint32_t *cursor = geCurrentList->listCursor;
    EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{
                               {"sceGeListUpdateStallAddr", {static_cast<uint64_t>(geListId), word(cursor)}}}));
    // The stalled word is the last one released: opcode 0x04 with argument 0x060002.
    EXPECT_EQ(cursor[-1], 0x04060002u);
    close();
}

TEST_F(GeList, ReservationsJumpOverTheirBlock) {
    geCallbacks.firstOpenDone = 1;
    struct Case {
        int size;
        int blockBytes;
    };
    // Whole words behind a two-word header; a negative size reserves nothing.
    const Case cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {24, 24}, {-8, 0}};
    for (const Case &c : cases) {
        ServiceSpy spy;
        open(GE_LIST_IMMEDIATE);
        spy.clear();
        // The two-word header is written at the cursor, and the caller's block starts right after
        // it.
        uint32_t *header = geCurrentList->listCursor;
        void *block = geListReserve(c.size);
        uint32_t *next = geCurrentList->listCursor;
        EXPECT_EQ(block, header + 2) << c.size;
        // 8 header bytes plus the block rounded up to whole words: a size of 5 needs 8 bytes, and
        // 0 or a negative size needs none.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(header), 8u + c.blockBytes) << c.size;
        auto nextAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next));
        // Worked example: if next were 0x08812345, header[0] would take (0x088123 & 0xF0000) =
        // 0x80000 and header[1] the low 24 bits 0x812345, so together the two words carry the full
        // address after the block.
        EXPECT_EQ(header[0], 0x10000000u | ((nextAddress >> 8) & 0xF0000)) << c.size;
        EXPECT_EQ(header[1], 0x08000000u | (nextAddress & 0xFFFFFF)) << c.size;
        // Released at once, before the caller fills the block.
        EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{
                                   {"sceGeListUpdateStallAddr", {static_cast<uint64_t>(geListId), word(next)}}}))
            << c.size;
        close();
        // Every case writes the same buffer: the engine must be done with this one first.
        geSync(GE_SYNC_DRAW, 0);
    }
}

TEST_F(GeList, ListsNestAndWritingGoesOnInTheParent) {
    geCallbacks.firstOpenDone = 1;
    open(GE_LIST_IMMEDIATE);
    geEmit(0x12, 1);
    open(GE_LIST_CALL, sublistBuffer);
    // Opening a list while another is open records the current context as its parent.
    EXPECT_EQ(geContexts[GE_LIST_CALL].parent, GE_LIST_IMMEDIATE);
    geEmit(0x12, 2);
    // One command word plus the call list's single closing word makes 8 bytes.
    EXPECT_EQ(close(), 8);
    EXPECT_EQ(geCurrentContext, GE_LIST_IMMEDIATE);
    EXPECT_EQ(geCurrentList, &geContexts[GE_LIST_IMMEDIATE]);
    geEmit(0x12, 3);
    EXPECT_EQ(close(), 16);
    // The immediate list holds its own words only; the call list's command went to sublistBuffer.
    EXPECT_EQ(listWords(geContexts[GE_LIST_IMMEDIATE]), (Words{0x12000001, 0x12000003, 0x0F000000, 0x0C000000}));
    EXPECT_EQ(listWords(geContexts[GE_LIST_CALL]), (Words{0x12000002, 0x0B000000}));
}

TEST_F(GeList, ListBeginIgnoresAModeWithoutAContext) {
    // A snapshot of every context, so the check can show that an out-of-range mode changed no
    // cursor.
    GeContext before[GE_CONTEXT_COUNT];
    std::copy(std::begin(geContexts), std::end(geContexts), before);
    int current = geCurrentContext;
    // Modes outside 0 to GE_CONTEXT_COUNT - 1, on either side, are ignored.
    geListBegin(GE_CONTEXT_COUNT, listBuffer);
    geListBegin(-1, listBuffer);
    EXPECT_EQ(geCurrentContext, current);
    for (int i = 0; i < GE_CONTEXT_COUNT; ++i) EXPECT_EQ(geContexts[i].listCursor, before[i].listCursor);
}

TEST_F(GeList, SyncModes) {
    ServiceSpy spy;
    // An arbitrary list id, to check that it is the one passed to sceGeListSync.
    geListId = 77;
    geSync(0, 0);
    geSync(3, 1);
    for (int mode : {1, 2, 4, 5, -1}) EXPECT_EQ(geSync(mode, 0), 0) << mode;
    // Mode 0 maps to sceGeDrawSync with the given kind and mode 3 to sceGeListSync of the last
    // list; every other mode returns 0 without calling the driver.
    EXPECT_EQ(spy.calls(), (std::vector<ServiceCall>{{"sceGeDrawSync", {0}}, {"sceGeListSync", {77, 1}}}));
}

TEST_F(GeList, InitRegistersHandlersRunsTheStartupListAndResets) {
    // These values differ from the reset ones, so the checks at the end show geInit reset them.
    geFrame.frameWidth = 99;
    geCallbacks.swapHook = [](uint32_t *, uint32_t *) {};
    geCallbacks.swapSyncMode = 1;
    ServiceSpy spy;
    geInit();

    EXPECT_EQ(spy.callbackData.signalFunc, &geOnSignal);
    EXPECT_EQ(spy.callbackData.signalArg, &geCallbacks);
    EXPECT_EQ(spy.callbackData.finishFunc, &geOnFinish);
    EXPECT_EQ(spy.callbackData.finishArg, &geCallbacks);
    auto calls = spy.calls();
    // Exactly five calls, in this order: handlers first, then the EDRAM address, then the start-up
    // list, the signal flag and a wait for that list.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].name, "sceGeSetCallback");
    EXPECT_EQ(calls[1].name, "sceGeEdramGetAddr");
    // The start-up list is enqueued by its address masked to the low 29 bits, with no stall
    // address.
    uint64_t startup = reinterpret_cast<uintptr_t>(geStartupList) & 0x1FFFFFFF;
    EXPECT_EQ(calls[2], (ServiceCall{"sceGeListEnQueue", {startup, 0, static_cast<uint64_t>(geCallbacks.callbackId), 0}}));
    EXPECT_EQ(calls[3], (ServiceCall{"sceKernelCreateEventFlag:SceGuSignal", {0x200, 3, 0}}));
    EXPECT_EQ(calls[4], (ServiceCall{"sceGeListSync", {static_cast<uint64_t>(geListId), 0}}));

    // The EDRAM base is the value sceGeEdramGetAddr returned.
    EXPECT_EQ(geEdramBase, 0x04000000u);
    EXPECT_EQ(geCallbacks.swapHook, nullptr);
    EXPECT_EQ(geCallbacks.swapSyncMode, 0);
    EXPECT_EQ(geFrame.frameWidth, 0) << "reset";
}

TEST_F(GeList, ResetWritesTheInitialValuesAndLeavesListFieldsAlone) {
    GeCallbackRecord callbacksBefore;
    // Everything the reset might write is first set to other values, so each check below can tell
    // a written field from one left alone.
    geFrame = GeFrameSettings{3, 512, 1, 2, 3, 4, 5, 6};
    geDisplayEnabled = 1;
    geEnabledStates = 0xFFFF;
    geFrameParity = 1;
    geCallEndMode = 1;
    geCallbacks.firstOpenDone = 1;
    geSetSignalHook([](int) {});
    geSetFinishHook([](int) {});
    geCallbacks.swapHook = [](uint32_t *, uint32_t *) {};
    geCallbacks.swapSyncMode = 7;
    geCallbacks.signalCount = 5;
    for (GeContext &context : geContexts) {
        context = GeContext{listBuffer, listBuffer + 3, 2, 1, 1, 2, 3, 4, 5, 6, 0x10000, 7, 0xFFFFFFFF, 1, 9, 3};
    }
    // The snapshot is taken after the hooks are set, so the swap hook and the driver ids can be
    // compared afterwards.
    callbacksBefore = geCallbacks;
    geCurrentContext = 1;
    geListId = 42;

    geResetState();

    EXPECT_EQ(geFrame.pixelFormat, 1);
    EXPECT_EQ(geFrame.frameWidth, 0);
    EXPECT_EQ(geFrame.drawBuffer, 0u);
    EXPECT_EQ(geFrame.displayBuffer, 0u);
    EXPECT_EQ(geFrame.depthBuffer, 0u);
    EXPECT_EQ(geFrame.depthWidth, 0);
    EXPECT_EQ(geFrame.displayWidth, 480);
    EXPECT_EQ(geFrame.displayHeight, 272);
    EXPECT_EQ(geDisplayEnabled, 0);
    EXPECT_EQ(geEnabledStates, 0u);
    EXPECT_EQ(geFrameParity, 0);
    EXPECT_EQ(geCallEndMode, 0);
    EXPECT_EQ(geCallbacks.firstOpenDone, 0);
    EXPECT_EQ(geCallbacks.signalHook, nullptr);
    EXPECT_EQ(geCallbacks.finishHook, nullptr);
    for (const GeContext &context : geContexts) {
        EXPECT_EQ(context.listStart, listBuffer);
        EXPECT_EQ(context.listCursor, listBuffer + 3);
        EXPECT_EQ(context.parent, 2);
        EXPECT_EQ(context.scissorEnabled, 0);
        EXPECT_EQ(context.scissorX1 | context.scissorY1 | context.scissorX2 | context.scissorY2, 0);
        EXPECT_EQ(context.depthNear, 0);
        EXPECT_EQ(context.depthFar, 1);
        EXPECT_EQ(context.doublingBits, 0u);
        EXPECT_EQ(context.textureFunction, 0u);
        EXPECT_EQ(context.clearColor, 0u);
        EXPECT_EQ(context.clearStencil, 0);
        EXPECT_EQ(context.clearDepth, 0xFFFFu);
        EXPECT_EQ(context.texturePixelFormat, 0);
    }
    // The reset leaves alone the current context, the list id, the swap hook and sync mode, the
    // signal count and the driver's event flag and callback ids.
    EXPECT_EQ(geCurrentContext, 1);
    EXPECT_EQ(geListId, 42);
    EXPECT_EQ(geCallbacks.swapHook, callbacksBefore.swapHook);
    EXPECT_EQ(geCallbacks.swapSyncMode, 7);
    EXPECT_EQ(geCallbacks.signalCount, 5);
    EXPECT_EQ(geCallbacks.eventFlag, callbacksBefore.eventFlag);
    EXPECT_EQ(geCallbacks.callbackId, callbacksBefore.callbackId);

    // The current context and list pointer are set back to the same context before the next test.
    geCurrentContext = 0;
    geCurrentList = &geContexts[0];
}

// Filled by capture-free hooks and cleared at the start of each test that uses it.
std::vector<int> hookValues;

TEST_F(GeList, SignalsFillTheHistoryRingAndReachTheHook) {
    hookValues.clear();
    geSetSignalHook([](int value) { hookValues.push_back(value); });
    // With the count at 17, the next signal goes to entry 17 & 15 = 1, stores only the low 16 bits
    // (0xABCD of 0x7ABCD), and raises the count to 18.
    geCallbacks.signalCount = 17;
    // Each signal should set the event flag once, so exactly two more set calls are expected after
    // two signals.
    uint64_t flagSets = mirl::emu::serviceCalls("sceKernelSetEventFlag");
    geOnSignal(0x7ABCD, &geCallbacks);
    EXPECT_EQ(geCallbacks.signalHistory[1], 0xABCD);
    EXPECT_EQ(geCallbacks.signalCount, 18);
    geOnSignal(0x12, &geCallbacks);
    EXPECT_EQ(geCallbacks.signalHistory[2], 0x12);
    EXPECT_EQ(hookValues, (std::vector<int>{0xABCD, 0x12}));
    EXPECT_EQ(mirl::emu::serviceCalls("sceKernelSetEventFlag"), flagSets + 2);

    // Sixteen more wrap round to the same entry.
    for (int i = 0; i < 16; ++i) geOnSignal(0x100 + i, &geCallbacks);
    // The 16 signals take counts 18 to 33, so the last, 0x10F, lands at entry 34 & 15 = 2 and the
    // count reaches 35.
    EXPECT_EQ(geCallbacks.signalHistory[2], 0x10F);
    EXPECT_EQ(geCallbacks.signalCount, 35);

    geSetSignalHook(nullptr);
    geOnSignal(5, &geCallbacks);  // no hook: recorded all the same
    EXPECT_EQ(geCallbacks.signalHistory[35 & 15], 5);
    // Two earlier values plus sixteen: the signal sent without a hook added nothing.
    EXPECT_EQ(hookValues.size(), 18u);
}

TEST_F(GeList, FinishesReachTheHookWhenOneIsSet) {
    hookValues.clear();
    // With no finish hook set, a finish reaches nothing.
    geOnFinish(3, &geCallbacks);
    EXPECT_TRUE(hookValues.empty());
    geSetFinishHook([](int value) { hookValues.push_back(value); });
    geOnFinish(0x4FFFE, &geCallbacks);
    // The hook receives only the low 16 bits, 0xFFFE.
    EXPECT_EQ(hookValues, (std::vector<int>{0xFFFE}));
    geResetState();
    geOnFinish(1, &geCallbacks);
    EXPECT_EQ(hookValues.size(), 1u) << "the reset removes the hook";
}

// ---- the start-up list ----

struct Range {
    // Both ends of each range are included.
    int first, last;
};
// The registers reset at start-up, and the opcodes left out, as two separate lists.
constexpr Range RESET_REGISTERS[] = {{0x01, 0x02}, {0x10, 0x10}, {0x12, 0x13}, {0x15, 0x28}, {0x2A, 0x33},
                                     {0x36, 0x38}, {0x3A, 0x4D}, {0x50, 0x51}, {0x53, 0x58}, {0x5B, 0xB5},
                                     {0xB8, 0xD0}, {0xD2, 0xE9}, {0xEB, 0xEC}, {0xEE, 0xEE}, {0xF0, 0xF9}};
constexpr int LEFT_OUT[] = {0x00, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                            0x0F, 0x11, 0x14, 0x29, 0x34, 0x35, 0x39, 0x4E, 0x4F, 0x52, 0x59, 0x5A, 0xB6,
                            0xB7, 0xD1, 0xEA, 0xED, 0xEF, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

TEST(GeStartupList, OneWordPerResetRegisterThenFinishAndEnd) {
    std::vector<uint32_t> expected;
    for (const Range &range : RESET_REGISTERS)
        for (int opcode = range.first; opcode <= range.last; ++opcode) {
            // Only opcodes 0xA8 and 0xB8 have non-zero start-up arguments; every other register
            // resets to 0.
            uint32_t argument = opcode == 0xA8 ? 0x040004 : opcode == 0xB8 ? 0x000101 : 0;
            expected.push_back(static_cast<uint32_t>(opcode) << 24 | argument);
        }
    // The inclusive ranges add up to 219 registers.
    ASSERT_EQ(expected.size(), 219u);
    expected.push_back(0x0F000000);
    expected.push_back(0x0C000000);
    EXPECT_EQ(Words(geStartupList, geStartupList + GE_STARTUP_LIST_WORDS), expected);
    // The engine reads the list as 32-bit words, so it must be word-aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(geStartupList) % 4, 0u);

    // Every opcode is either reset or left out, never both.
    std::set<int> present;
    // Only the first 219 words are registers; the last two are the finish and end words.
    for (int i = 0; i < 219; ++i) present.insert(static_cast<int>(geStartupList[i] >> 24));
    for (int opcode : LEFT_OUT) EXPECT_EQ(present.count(opcode), 0u) << std::hex << opcode;
    // No left-out opcode is present, and present holds distinct opcodes, so a total of 256 shows
    // that together the two lists cover every one-byte opcode with no gap.
    EXPECT_EQ(present.size() + std::size(LEFT_OUT), 256u);
}

}  // namespace
