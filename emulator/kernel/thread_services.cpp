// ThreadManForUser, ModuleMgrForUser and UtilsForUser.
#include <atomic>
#include <cstring>

#include "console.h"
#include "errors.h"
#include "kernel/handler_context.h"
#include "kernel/kernel.h"
#include "services.h"

namespace mirl::emu {

namespace {
constexpr size_t MAX_NAME = 31;
std::atomic<uint64_t> cacheWritebacks{0};

std::string kernelName(const char *name) { return name ? std::string(name, strnlen(name, MAX_NAME)) : std::string(); }
}  // namespace

uint64_t dataCacheWritebacks() { return cacheWritebacks.load(); }

namespace svc {

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int priority, int stackSize,
                             unsigned int attributes, void *) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    return Kernel::instance().createThread(kernelName(name), entry, priority, stackSize, attributes);
}

int sceKernelStartThread(SceUID thread, unsigned int argumentSize, void *argument) {
    return Kernel::instance().startThread(thread, argumentSize, argument);
}

int sceKernelDelayThread(unsigned int microseconds) {
    if (inHandler()) return refuseWaitInHandler("sceKernelDelayThread");
    Kernel::instance().delay(microseconds);
    return 0;
}

SceUID sceKernelCreateEventFlag(const char *name, int attributes, int bits, void *) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    return Kernel::instance().createEventFlag(kernelName(name), attributes, static_cast<unsigned>(bits));
}

int sceKernelSetEventFlag(SceUID flag, unsigned int bits) { return Kernel::instance().setEventFlag(flag, bits); }

SceUID sceKernelCreateMsgPipe(const char *name, int partition, int, void *size, void *) {
    if (!name) return ERROR_ILLEGAL_ADDRESS;
    if (partition != SCE_PARTITION_USER) return ERROR_ILLEGAL_ARGUMENT;
    // The buffer size travels in a pointer-sized argument.
    auto bytes = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(size));
    if (bytes < 0 || bytes > 0x7FFFFFFF) return ERROR_ILLEGAL_SIZE;
    return Kernel::instance().createMessagePipe(kernelName(name), static_cast<int>(bytes));
}

int sceKernelDeleteMsgPipe(SceUID pipe) { return Kernel::instance().deleteMessagePipe(pipe); }

int sceKernelSendMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *, unsigned int *) {
    if (inHandler()) return refuseWaitInHandler("sceKernelSendMsgPipe");
    int result = Kernel::instance().sendMessage(pipe, message, size, true);
    return result < 0 ? result : 0;
}

int sceKernelTrySendMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *) {
    int result = Kernel::instance().sendMessage(pipe, message, size, false);
    return result < 0 ? result : 0;
}

int sceKernelReceiveMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *, unsigned int *) {
    if (inHandler()) return refuseWaitInHandler("sceKernelReceiveMsgPipe");
    int result = Kernel::instance().receiveMessage(pipe, message, size, true);
    return result < 0 ? result : 0;
}

int sceKernelTryReceiveMsgPipe(SceUID pipe, void *message, unsigned int size, int, void *) {
    int result = Kernel::instance().receiveMessage(pipe, message, size, false);
    return result < 0 ? result : 0;
}

int sceKernelCancelMsgPipe(SceUID pipe, int *sendWaiters, int *receiveWaiters) {
    int bufferSize, freeSize;
    int result = Kernel::instance().messagePipeStatus(pipe, bufferSize, freeSize);
    if (result < 0) return result;
    if (sendWaiters) *sendWaiters = 0;
    if (receiveWaiters) *receiveWaiters = 0;
    return 0;
}

int sceKernelReferMsgPipeStatus(SceUID pipe, SceKernelMppInfo *info) {
    if (!info) return ERROR_ILLEGAL_ADDRESS;
    int bufferSize, freeSize;
    int result = Kernel::instance().messagePipeStatus(pipe, bufferSize, freeSize);
    if (result < 0) return result;
    info->bufferSize = bufferSize;
    info->freeSize = freeSize;
    info->sendWaitThreads = 0;
    info->receiveWaitThreads = 0;
    return 0;
}

// The run ends (if one is on) and the calling thread parks for good.
int sceKernelSelfStopUnloadModule(int, unsigned int, void *) {
    Console::instance().endRun(Console::RunEnd::ModuleStopped);
    Kernel::instance().park();
}

// The PC has no data cache to write back; the calls are counted.
void sceKernelDcacheWritebackInvalidateAll(void) { cacheWritebacks.fetch_add(1); }

}  // namespace svc
}  // namespace mirl::emu
