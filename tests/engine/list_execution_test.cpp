// List execution: stall address, sync, jump/call/return, handlers, the
// registers a list leaves, and lists the engine must survive.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "engine/engine.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "list_builder.h"
#include "memory/memory.h"

namespace {

using mirl::emu::console;
using mirl::emu::Engine;
using mirl::emu::ListState;
using mirl::emu::engine::EngineCounters;
using namespace mirl::enginetest;

// Viewport and texture-scale registers: stored, no effect on anything.
constexpr Command PROBE_A = Command::VIEWPORT_X_SCALE;
constexpr Command PROBE_B = Command::VIEWPORT_Y_SCALE;
constexpr Command PROBE_C = Command::VIEWPORT_Z_SCALE;
constexpr Command PROBE_D = Command::VIEWPORT_X_CENTRE;
constexpr uint32_t OLD = 0xEEEEEE;

alignas(16) uint32_t listMemory[4096];
alignas(16) uint32_t secondListMemory[256];
alignas(16) uint32_t subListMemory[256];

uint32_t reg(Command command) { return console().engine().registers().raw(opcode(command)); }
uint32_t reg(uint32_t number) { return console().engine().registers().raw(number); }
EngineCounters counters() { return console().engine().counters(); }

void setProbes(uint32_t value) {
    ListBuilder list(secondListMemory, 16);
    list.command(PROBE_A, value).command(PROBE_B, value).command(PROBE_C, value).command(PROBE_D, value);
    runList(list.finishAndEnd());
}

TEST(EngineList, RunsOnlyUpToTheStallAddress) {
    setProbes(OLD);
    ListBuilder list(listMemory, 64);
    uint32_t *start = list.begin();
    int id = sceGeListEnQueue(start, start, -1, nullptr);
    ASSERT_GT(id, 0);
    console().engine().waitIdle();
    EXPECT_EQ(sceGeListSync(id, 1), static_cast<int>(ListState::Stalled));
    uint64_t words = counters().words;

    // Words are written and released step by step, as the module does.
    list.command(PROBE_A, 0x11);
    EXPECT_EQ(sceGeListUpdateStallAddr(id, list.cursor()), 0);
    console().engine().waitIdle();
    EXPECT_EQ(reg(PROBE_A), 0x11u);
    EXPECT_EQ(counters().words, words + 1);

    // Two more written, one released: the word at the stall is not read.
    list.command(PROBE_B, 0x22).command(PROBE_C, 0x33);
    EXPECT_EQ(sceGeListUpdateStallAddr(id, list.cursor() - 1), 0);
    console().engine().waitIdle();
    EXPECT_EQ(reg(PROBE_B), 0x22u);
    EXPECT_EQ(reg(PROBE_C), OLD);
    EXPECT_EQ(sceGeListSync(id, 1), static_cast<int>(ListState::Stalled));

    list.finishAndEnd();
    EXPECT_EQ(sceGeListUpdateStallAddr(id, list.cursor()), 0);
    EXPECT_EQ(sceGeListSync(id, 0), 0);
    EXPECT_EQ(reg(PROBE_C), 0x33u);
    EXPECT_EQ(counters().words, words + 5);
    EXPECT_EQ(sceGeListSync(id, 1), static_cast<int>(ListState::Done));
    // Releasing a list that has ended is harmless.
    EXPECT_EQ(sceGeListUpdateStallAddr(id, list.cursor()), 0);
}

TEST(EngineList, ListsRunInOrderAndDrawSyncWaitsForAll) {
    setProbes(OLD);
    // The first list waits at its stall address; the one behind it waits too.
    ListBuilder first(listMemory, 16);
    first.command(PROBE_A, 1).finishAndEnd();
    ListBuilder second(subListMemory, 16);
    second.command(PROBE_B, 2).finishAndEnd();
    uint64_t lists = counters().lists;
    int firstId = sceGeListEnQueue(first.begin(), first.begin(), -1, nullptr);
    int secondId = sceGeListEnQueue(second.begin(), nullptr, -1, nullptr);
    ASSERT_GT(firstId, 0);
    ASSERT_GT(secondId, firstId);
    console().engine().waitIdle();
    EXPECT_EQ(reg(PROBE_B), OLD);
    EXPECT_EQ(sceGeListSync(secondId, 1), static_cast<int>(ListState::Queued));
    EXPECT_EQ(sceGeDrawSync(1), static_cast<int>(ListState::Stalled));

    EXPECT_EQ(sceGeListUpdateStallAddr(firstId, first.cursor()), 0);
    EXPECT_EQ(sceGeDrawSync(0), 0);
    EXPECT_EQ(reg(PROBE_A), 1u);
    EXPECT_EQ(reg(PROBE_B), 2u);
    EXPECT_EQ(counters().lists, lists + 2);
    EXPECT_EQ(sceGeDrawSync(1), static_cast<int>(ListState::Done));
    EXPECT_EQ(sceGeListSync(firstId, 1), static_cast<int>(ListState::Done));
}

TEST(EngineList, RefusesBadArguments) {
    ListBuilder list(listMemory, 16);
    list.finishAndEnd();
    EXPECT_LT(sceGeListEnQueue(nullptr, nullptr, -1, nullptr), 0);
    EXPECT_LT(sceGeListEnQueue(reinterpret_cast<void *>(uintptr_t{0x00100000}), nullptr, -1, nullptr), 0);
    int id = runList(list);
    EXPECT_LT(sceGeListSync(0, 0), 0);
    EXPECT_LT(sceGeListSync(id + 1000, 0), 0);
    EXPECT_LT(sceGeListSync(id, 7), 0);
    EXPECT_LT(sceGeDrawSync(5), 0);
    EXPECT_LT(sceGeListUpdateStallAddr(id + 1000, nullptr), 0);
    EXPECT_LT(sceGeSetCallback(nullptr), 0);
    // Handlers must be code of the executable, not data.
    SceGeCallbackData data{reinterpret_cast<SceGeCallback>(listMemory), nullptr, nullptr, nullptr};
    EXPECT_LT(sceGeSetCallback(&data), 0);
    EXPECT_EQ(sceGeEdramGetAddr(), reinterpret_cast<void *>(uintptr_t{0x04000000}));
}

TEST(EngineList, JumpCallAndReturn) {
    setProbes(OLD);
    ListBuilder sub(subListMemory, 16);
    // The sublist changes the address base; the caller's comes back on return.
    sub.command(PROBE_B, 0x22).command(Command::ADDRESS_BASE, 0).command(Command::RETURN, 0);
    ListBuilder list(listMemory, 64);
    list.command(PROBE_A, 0x11);
    list.go(Command::CALL, sub.begin());
    list.command(PROBE_C, 0x33);
    uint32_t *jump = list.cursor();
    list.raw(0).command(PROBE_D, 0xBAD);  // jumped over
    uint32_t *target = list.cursor();
    list.command(PROBE_D, 0x44).finishAndEnd();
    *jump = word(Command::JUMP, lowOf(target));  // relies on the restored base
    uint64_t faults = counters().faults;
    runList(list);
    EXPECT_EQ(reg(PROBE_A), 0x11u);
    EXPECT_EQ(reg(PROBE_B), 0x22u);
    EXPECT_EQ(reg(PROBE_C), 0x33u);
    EXPECT_EQ(reg(PROBE_D), 0x44u);
    EXPECT_EQ(counters().faults, faults);
}

struct HandlerCall {
    bool signal;
    int value;
    void *argument;
    int syncInside;  // what a sync called from the handler returned
};
HandlerCall handlerCalls[8];
int handlerCallCount = 0;
int signalTag, finishTag;

// Handlers run like interrupts on whichever thread runs the list (the
// engine's, or the caller's inside its own sync): a sync from one would wait
// for itself, and must fail instead.
void recordSignal(int value, void *argument) {
    if (handlerCallCount < 8) handlerCalls[handlerCallCount++] = {true, value, argument, sceGeDrawSync(0)};
}
void recordFinish(int value, void *argument) {
    if (handlerCallCount < 8) handlerCalls[handlerCallCount++] = {false, value, argument, sceGeDrawSync(0)};
}

TEST(EngineList, SignalAndFinishReachTheirHandlersWithTheirValues) {
    SceGeCallbackData data{recordSignal, &signalTag, recordFinish, &finishTag};
    int callbackId = sceGeSetCallback(&data);
    ASSERT_GE(callbackId, 0);
    handlerCallCount = 0;
    ListBuilder list(listMemory, 16);
    list.command(Command::SIGNAL, HandlerWord{}.value(0xABCD).behaviour(0x12))
        .command(PROBE_A, 1)
        .command(Command::SIGNAL, HandlerWord{}.value(0x42))
        .finishAndEnd(0x1234);
    runList(list, callbackId);
    ASSERT_EQ(handlerCallCount, 3);
    const HandlerCall expected[] = {{true, 0xABCD, &signalTag, 0}, {true, 0x42, &signalTag, 0},
                                    {false, 0x1234, &finishTag, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(handlerCalls[i].signal, expected[i].signal);
        EXPECT_EQ(handlerCalls[i].value, expected[i].value);
        EXPECT_EQ(handlerCalls[i].argument, expected[i].argument);
        EXPECT_EQ(static_cast<uint32_t>(handlerCalls[i].syncInside), 0x80020064u);  // illegal context
    }
    // A list queued without a callback id calls nothing.
    handlerCallCount = 0;
    runList(list, -1);
    EXPECT_EQ(handlerCallCount, 0);
}

// A wait from a handler could never end: the thread that runs the handler
// holds console time. Each waiting service refuses at once, and the list
// and the run go on.
SceUID handlerPipe = 0;
char pipeByte = 'x';
struct WaitingService {
    const char *name;
    int (*wait)();
};
const WaitingService WAITING_SERVICES[] = {
    {"sceKernelDelayThread", [] { return sceKernelDelayThread(1000); }},
    {"sceDisplayWaitVblankStart", [] { return sceDisplayWaitVblankStart(); }},
    {"sceKernelSendMsgPipe", [] { return sceKernelSendMsgPipe(handlerPipe, &pipeByte, 1, 0, nullptr, nullptr); }},
    {"sceKernelReceiveMsgPipe",
     [] { return sceKernelReceiveMsgPipe(handlerPipe, &pipeByte, 1, 0, nullptr, nullptr); }},
};
int (*waitInHandler)() = nullptr;
struct HandlerWait {
    int calls = 0;
    int result = 0;
    uint64_t before = 0, after = 0;  // console time around the call
};
HandlerWait handlerWait;
void waitFromHandler(int, void *) {
    handlerWait.before = mirl::emu::console().scheduler().now();
    handlerWait.result = waitInHandler();
    handlerWait.after = mirl::emu::console().scheduler().now();
    ++handlerWait.calls;
}

TEST(EngineList, AWaitFromASignalOrFinishHandlerIsRefusedAtOnce) {
    // The pipe has room and a message waiting, so neither pipe call would
    // have to wait: they are refused for where they are called from.
    handlerPipe = sceKernelCreateMsgPipe("handler", SCE_PARTITION_USER, 0, reinterpret_cast<void *>(8), nullptr);
    ASSERT_GT(handlerPipe, 0);
    ASSERT_EQ(sceKernelTrySendMsgPipe(handlerPipe, &pipeByte, 1, 0, nullptr), 0);
    SceGeCallbackData onSignal{waitFromHandler, nullptr, nullptr, nullptr};
    SceGeCallbackData onFinish{nullptr, nullptr, waitFromHandler, nullptr};
    const struct {
        const char *handler;
        SceGeCallbackData *callbacks;
        bool signal;
    } handlers[] = {{"signal", &onSignal, true}, {"finish", &onFinish, false}};
    // Synced at once, or after the caller has slept past the list's end.
    const bool syncedLater[] = {false, true};
    for (const auto &handler : handlers) {
        int callbackId = sceGeSetCallback(handler.callbacks);
        ASSERT_GE(callbackId, 0);
        for (const WaitingService &service : WAITING_SERVICES)
            for (bool later : syncedLater) {
                SCOPED_TRACE(std::string(service.name) + " from the " + handler.handler + " handler, synced " +
                             (later ? "after a delay" : "at once"));
                setProbes(OLD);
                ListBuilder list(listMemory, 16);
                if (handler.signal) list.command(Command::SIGNAL, HandlerWord{}.value(1));
                list.command(PROBE_A, 0x51).finishAndEnd();
                waitInHandler = service.wait;
                handlerWait = {};
                uint64_t start = mirl::emu::console().scheduler().now();
                if (later) {
                    int id = sceGeListEnQueue(list.begin(), nullptr, callbackId, nullptr);
                    ASSERT_GT(id, 0);
                    EXPECT_EQ(sceKernelDelayThread(1000), 0);
                    EXPECT_EQ(sceGeListSync(id, 0), 0);
                } else {
                    runList(list, callbackId);
                }
                ASSERT_EQ(handlerWait.calls, 1);
                EXPECT_EQ(static_cast<uint32_t>(handlerWait.result), 0x80020064u);  // illegal context
                EXPECT_EQ(handlerWait.after, handlerWait.before);
                EXPECT_EQ(reg(PROBE_A), 0x51u) << "the list went on after its handler";
                // The run goes on: this thread's own waits still end.
                EXPECT_EQ(sceDisplayWaitVblankStart(), 0);
                EXPECT_EQ(sceKernelDelayThread(500), 0);
                EXPECT_GT(mirl::emu::console().scheduler().now(), start + 500);
            }
    }
    char received = 0;
    EXPECT_EQ(sceKernelTryReceiveMsgPipe(handlerPipe, &received, 1, 0, nullptr), 0) << "the message is still there";
    EXPECT_LT(sceKernelTryReceiveMsgPipe(handlerPipe, &received, 1, 0, nullptr), 0) << "and nothing was sent";
    EXPECT_EQ(sceKernelDeleteMsgPipe(handlerPipe), 0);
}

TEST(EngineList, EveryExecutedWordSetsItsRegister) {
    ListBuilder list(listMemory, 4096);
    auto valueOf = [](uint32_t opcode) { return (opcode * 0x010203u) & 0xFFFFFF; };
    std::vector<uint32_t> opcodes;
    // The state registers: those the start-up list resets.
    for (size_t i = 0; i + 2 < GE_STARTUP_LIST_WORDS; ++i) {
        uint32_t number = opcodeOf(geStartupList[i]);
        list.raw(commandWord(number, valueOf(number)));
        opcodes.push_back(number);
    }
    uint64_t words = counters().words, unknown = counters().unknown;
    runList(list.finishAndEnd());
    auto registers = console().engine().registers();
    for (uint32_t opcode : opcodes) EXPECT_EQ(registers[opcode], valueOf(opcode)) << std::hex << opcode;
    EXPECT_EQ(counters().words, words + opcodes.size() + 2);
    EXPECT_EQ(counters().unknown, unknown);
}

// Address base and a jump or call to a console address.
std::vector<uint32_t> at(Command command, uint32_t address) {
    return {word(Command::ADDRESS_BASE, baseOf(address)), word(command, lowOf(address))};
}

// User memory past the executable's image (which grows with the tests and
// the sanitizers): no console memory.
uint32_t pastTheImage() {
    uint32_t end = mirl::emu::USER_MEMORY_START;
    for (const mirl::emu::Segment &segment : mirl::emu::console().memory().imageSegments())
        end = std::max(end, segment.end);
    return (end + 0xFFFF) & ~0xFFFFu;
}

// Commands that go wrong are skipped and counted; the list goes on.
TEST(EngineList, FaultyCommandsAreSkippedAndCounted) {
    const uint32_t unmapped = pastTheImage();
    ASSERT_LT(unmapped, mirl::emu::USER_MEMORY_END) << "the image fills user memory";
    ASSERT_EQ(mirl::emu::console().memory().translate(unmapped, 4, mirl::emu::Access::Read), nullptr);
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        uint64_t faults, unknown;
    };
    const Case cases[] = {
        {"jump below console memory", at(Command::JUMP, 0x00000100), 1, 0},
        {"jump into unmapped user memory", at(Command::JUMP, unmapped), 1, 0},
        {"jump past video memory", at(Command::JUMP, 0x04200000), 1, 0},
        {"call outside console memory", at(Command::CALL, 0x00000040), 1, 0},
        {"return without a call", {word(Command::RETURN, 0)}, 1, 0},
        // Opcodes the engine has no register of.
        {"unknown opcodes", {commandWord(0xFA, 0x123456), commandWord(0x03, 1), commandWord(0x11, 2)}, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setProbes(OLD);
        ListBuilder list(listMemory, 64);
        for (uint32_t w : c.words) list.raw(w);
        list.command(PROBE_A, 0x77).finishAndEnd();
        EngineCounters before = counters();
        runList(list);
        EXPECT_EQ(reg(PROBE_A), 0x77u);
        EXPECT_EQ(counters().faults, before.faults + c.faults);
        EXPECT_EQ(counters().unknown, before.unknown + c.unknown);
    }
    EXPECT_EQ(reg(0xFA), 0x123456u);  // stored all the same
}

TEST(EngineList, CallsNestOnlySoDeep) {
    setProbes(OLD);
    ListBuilder list(listMemory, 16);
    // A list that calls itself: the calls pile up until one is refused.
    list.go(Command::CALL, list.begin());
    list.command(PROBE_A, 0x99).finishAndEnd();
    uint64_t faults = counters().faults;
    runList(list);
    EXPECT_EQ(counters().faults, faults + 1);
    EXPECT_EQ(reg(PROBE_A), 0x99u);
}

TEST(EngineList, ListWithoutEndStopsAtTheEndOfConsoleMemory) {
    setProbes(OLD);
    // The last 16 words of video memory, no end word: the next fetch faults.
    constexpr uint32_t words = 16;
    auto *tail = vram<uint32_t>(VRAM_SIZE - words * 4);
    for (uint32_t i = 0; i < words; ++i) tail[i] = word(PROBE_A, i);
    EngineCounters before = counters();
    int id = sceGeListEnQueue(tail, nullptr, -1, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(sceGeListSync(id, 0), 0);
    EXPECT_EQ(reg(PROBE_A), words - 1);
    EXPECT_EQ(counters().faults, before.faults + 1);
    EXPECT_EQ(counters().lists, before.lists + 1);
    EXPECT_EQ(counters().words, before.words + words);
}

TEST(EngineList, ListThatLoopsForeverIsAbandoned) {
    ListBuilder list(listMemory, 16);
    list.command(PROBE_A, 1);
    list.go(Command::JUMP, list.begin());
    console().engine().setWordBudget(3000);
    EngineCounters before = counters();
    runList(list);
    console().engine().setWordBudget(mirl::emu::DEFAULT_WORD_BUDGET);
    EXPECT_EQ(counters().words, before.words + 3000);
    EXPECT_EQ(counters().faults, before.faults + 1);
}

uint64_t finishTime = 0;
void recordFinishTime(int, void *) { finishTime = mirl::emu::console().scheduler().now(); }

TEST(EngineList, ConsoleTimeStandsStillWhileTheEngineWorks) {
    SceGeCallbackData data{nullptr, nullptr, recordFinishTime, nullptr};
    int callbackId = sceGeSetCallback(&data);
    ASSERT_GE(callbackId, 0);
    ListBuilder list(listMemory, 4096);
    list.resetState().drawBuffer(3, 0x100000, 512).clip(0, 0, 479, 271);
    for (int i = 0; i < 40; ++i) list.clear(1, 0xFF000000u | static_cast<uint32_t>(i), 0, 0, 0, 480, 272);
    list.finishAndEnd();
    uint64_t start = mirl::emu::console().scheduler().now();
    int id = sceGeListEnQueue(list.begin(), nullptr, callbackId, nullptr);
    ASSERT_GT(id, 0);
    // This thread sleeps at once; the clock may only move once the engine is done.
    sceKernelDelayThread(1000);
    EXPECT_EQ(sceGeListSync(id, 0), 0);
    EXPECT_EQ(finishTime, start);
    EXPECT_GE(mirl::emu::console().scheduler().now(), start + 1000);
}

std::atomic<int> finishedLists{0};
void countFinish(int, void *) { finishedLists.fetch_add(1); }

// A list nobody waits for still runs, whether the module polls it with a
// peek or only watches memory (a flag its finish handler sets).
TEST(EngineList, AListNobodyWaitsForStillRuns) {
    SceGeCallbackData data{nullptr, nullptr, countFinish, nullptr};
    int callbackId = sceGeSetCallback(&data);
    ASSERT_GE(callbackId, 0);
    ListBuilder list(listMemory, 16);
    list.command(PROBE_A, 7).finishAndEnd();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int before = finishedLists.load();
        int id = sceGeListEnQueue(list.begin(), nullptr, callbackId, nullptr);
        ASSERT_GT(id, 0);
        if (round == 1) {
            // Polled as a module polls: its calls let console time reach the list's end.
            while (sceGeListSync(id, 1) != 0) sceKernelDelayThread(1);
        } else {
            while (finishedLists.load() == before) std::this_thread::yield();
        }
        EXPECT_EQ(finishedLists.load(), before + 1);
        EXPECT_EQ(sceGeListSync(id, 0), 0);
    }
}

}  // namespace
