// ThreadManForUser, ModuleMgrForUser, LoadExecForUser and UtilsForUser.
#include <atomic>
#include <cstring>

#include "console.h"
#include "errors.h"
#include "kernel/handler_context.h"
#include "kernel/kernel.h"
#include "services.h"

namespace mirl::emu {

namespace {
// Names are cut to at most 31 bytes. strnlen in kernelName stops there, so a 40-byte name keeps
// its first 31 and nothing past them is read.
constexpr size_t MAX_NAME = 31;
// Atomic because the service increments it and dataCacheWritebacks reads it without taking the
// kernel lock.
std::atomic<uint64_t> cacheWritebacks{0};

std::string kernelName(const char *name) { return name ? std::string(name, strnlen(name, MAX_NAME)) : std::string(); }
}  // namespace

uint64_t dataCacheWritebacks() { return cacheWritebacks.load(); }

namespace svc {

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int priority, int stackSize,
                             unsigned int attributes, void *) {
    // A null name is refused here, before the kernel sees it.
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    return console().kernel().createThread(kernelName(name), entry, priority, stackSize, attributes);
}

int sceKernelStartThread(SceUID thread, unsigned int argumentSize, void *argument) {
    return console().kernel().startThread(thread, argumentSize, argument);
}

int sceKernelDelayThread(unsigned int microseconds) {
    // Calls that may block first check inHandler; from a handler they return whatever
    // refuseWaitInHandler gives instead of waiting.
    if (inHandler()) return refuseWaitInHandler("sceKernelDelayThread");
    console().kernel().delay(microseconds);
    return 0;
}

SceUID sceKernelCreateEventFlag(const char *name, int attributes, int bits, void *) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    return console().kernel().createEventFlag(kernelName(name), attributes, static_cast<unsigned>(bits));
}

int sceKernelSetEventFlag(SceUID flag, unsigned int bits) { return console().kernel().setEventFlag(flag, bits); }

SceUID sceKernelCreateMsgPipe(const char *name, int partition, int, void *size, void *) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    if (partition != SCE_PARTITION_USER) return ERROR_ILLEGAL_ARGUMENT;
    // The buffer size travels in a pointer-sized argument.
    auto bytes = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(size));
    // The upper bound keeps the cast to int below exact.
    if (bytes < 0 || bytes > 0x7FFFFFFF) return ERROR_ILLEGAL_SIZE;
    return console().kernel().createMessagePipe(kernelName(name), static_cast<int>(bytes));
}

int sceKernelDeleteMsgPipe(SceUID pipe) { return console().kernel().deleteMessagePipe(pipe); }

int sceKernelSendMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *, unsigned int *) {
    if (inHandler()) return refuseWaitInHandler("sceKernelSendMsgPipe");
    int result = console().kernel().sendMessage(pipe, message, size, true);
    // A non-negative kernel result becomes 0, and an error code passes through unchanged.
    return result < 0 ? result : 0;
}

int sceKernelTrySendMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *) {
    int result = console().kernel().sendMessage(pipe, message, size, false);
    return result < 0 ? result : 0;
}

int sceKernelReceiveMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *, unsigned int *) {
    if (inHandler()) return refuseWaitInHandler("sceKernelReceiveMsgPipe");
    int result = console().kernel().receiveMessage(pipe, message, size, true);
    return result < 0 ? result : 0;
}

int sceKernelTryReceiveMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *) {
    int result = console().kernel().receiveMessage(pipe, message, size, false);
    return result < 0 ? result : 0;
}

int sceKernelCancelMsgPipe(SceUID pipe, int *sendWaiters, int *receiveWaiters) {
    int bufferSize, freeSize;
    // Only used to check that the pipe exists. Both waiter counts are then reported as zero.
    int result = console().kernel().messagePipeStatus(pipe, bufferSize, freeSize);
    if (result < 0) return result;
    if (sendWaiters) *sendWaiters = 0;
    if (receiveWaiters) *receiveWaiters = 0;
    return 0;
}

int sceKernelReferMsgPipeStatus(SceUID pipe, SceKernelMppInfo *info) {
    if (!info) return ERROR_ILLEGAL_ADDRESS;
    int bufferSize, freeSize;
    int result = console().kernel().messagePipeStatus(pipe, bufferSize, freeSize);
    if (result < 0) return result;
    info->bufferSize = bufferSize;
    info->freeSize = freeSize;
    // Waiter counts are reported as zero, whatever the kernel holds.
    info->sendWaitThreads = 0;
    info->receiveWaitThreads = 0;
    return 0;
}

SceUID sceKernelGetThreadId(void) { return console().kernel().currentThreadId(); }

int sceKernelExitThread(int status) {
    if (inHandler()) return refuseWaitInHandler("sceKernelExitThread");
    console().kernel().exitThread(status, false);
}

int sceKernelExitDeleteThread(int status) {
    if (inHandler()) return refuseWaitInHandler("sceKernelExitDeleteThread");
    console().kernel().exitThread(status, true);
}

int sceKernelWaitThreadEnd(SceUID thread, unsigned int *timeout) {
    if (inHandler()) return refuseWaitInHandler("sceKernelWaitThreadEnd");
    return console().kernel().waitThreadEnd(thread, timeout);
}

int sceKernelSleepThread(void) {
    if (inHandler()) return refuseWaitInHandler("sceKernelSleepThread");
    return console().kernel().sleepThread(false);
}

int sceKernelSleepThreadCB(void) {
    if (inHandler()) return refuseWaitInHandler("sceKernelSleepThreadCB");
    return console().kernel().sleepThread(true);
}

int sceKernelWakeupThread(SceUID thread) { return console().kernel().wakeUpThread(thread); }

SceUID sceKernelCreateSema(const char *name, unsigned int attributes, int initialCount, int maximumCount, void *) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    return console().kernel().createSemaphore(kernelName(name), attributes, initialCount, maximumCount);
}

int sceKernelDeleteSema(SceUID semaphore) { return console().kernel().deleteSemaphore(semaphore); }

int sceKernelSignalSema(SceUID semaphore, int count) { return console().kernel().signalSemaphore(semaphore, count); }

int sceKernelWaitSema(SceUID semaphore, int count, unsigned int *timeout) {
    if (inHandler()) return refuseWaitInHandler("sceKernelWaitSema");
    return console().kernel().waitSemaphore(semaphore, count, timeout);
}

int sceKernelPollSema(SceUID semaphore, int count) { return console().kernel().pollSemaphore(semaphore, count); }

SceUID sceKernelCreateCallback(const char *name, SceKernelCallbackFunction function, void *argument) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    return console().kernel().createCallback(kernelName(name), function, argument);
}

int sceKernelCheckCallback(void) {
    // A callback is module code that may wait: not from a handler.
    if (inHandler()) return 0;
    return console().kernel().checkCallbacks();
}

int sceKernelRegisterExitCallback(SceUID callback) { return console().kernel().registerExitCallback(callback); }

// The run ends (if one is on) with the module's status, and the calling
// thread parks for good.
int sceKernelSelfStopUnloadModule(int exitCode, unsigned int, void *) {
    console().endRun(Console::RunEnd::ModuleStopped, exitCode);
    console().kernel().park();
}

// The game ends: the run, with status 0; the calling thread parks for good.
void sceKernelExitGame(void) {
    // endRun is recorded before park, so the run's end is set even though this thread never
    // continues.
    console().endRun(Console::RunEnd::ExitGame, 0);
    console().kernel().park();
}

// The PC has no data cache to write back; the calls are counted.
void sceKernelDcacheWritebackInvalidateAll(void) { cacheWritebacks.fetch_add(1); }

}  // namespace svc
}  // namespace mirl::emu
