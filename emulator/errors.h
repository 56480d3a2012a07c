// Error codes the emulated services return: negative 32-bit values, as the
// console's services return them.
#pragma once

#include <cerrno>
#include <cstdint>

namespace mirl::emu {

constexpr int kernelError(uint32_t code) { return static_cast<int>(0x80020000u | code); }
// The console's own number for a host errno: its C library numbers the
// first 34 as every Linux host does, and the rest its own way (a directory
// not empty is 90 there, 39 on x86-64 Linux and 93 on MIPS Linux). An
// error the card has no number for is an input/output error.
constexpr int consoleErrno(int error) {
    if (error >= EPERM && error <= ERANGE) return error;
    switch (error) {
    case ENOSYS: return 88;
    case ENOTEMPTY: return 90;
    case ENAMETOOLONG: return 91;
    case ELOOP: return 92;
    case EOPNOTSUPP: return 95;
    case EDQUOT: return 132;
    case EOVERFLOW: return 139;
    default: return EIO;
    }
}
// File errors carry the console's errno (above) in the low bits, as the
// console's do, whatever the host.
constexpr int ioError(int error) { return static_cast<int>(0x80010000u | static_cast<uint32_t>(consoleErrno(error))); }

constexpr int ERROR_ILLEGAL_ARGUMENT = kernelError(0x0D2);
constexpr int ERROR_ILLEGAL_ADDRESS = kernelError(0x0D3);
constexpr int ERROR_ILLEGAL_SIZE = kernelError(0x0D4);
constexpr int ERROR_UNKNOWN_ID = kernelError(0x198);
constexpr int ERROR_NO_MEMORY = kernelError(0x0C8);
constexpr int ERROR_ALREADY_STARTED = kernelError(0x1A0);
constexpr int ERROR_ILLEGAL_THREAD = kernelError(0x197);  // e.g. a thread waiting for its own end
constexpr int ERROR_UNKNOWN_SEMAPHORE = kernelError(0x199);
constexpr int ERROR_UNKNOWN_CALLBACK = kernelError(0x1A1);
constexpr int ERROR_DORMANT = kernelError(0x1A2);  // the thread was never started
constexpr int ERROR_WAIT_TIMEOUT = kernelError(0x1A8);
constexpr int ERROR_NOTIFY_CALLBACK = kernelError(0x1AB);  // a wait ended to run a callback
constexpr int ERROR_SEMAPHORE_ZERO = kernelError(0x1AD);
constexpr int ERROR_SEMAPHORE_OVERFLOW = kernelError(0x1AE);
constexpr int ERROR_WAIT_DELETE = kernelError(0x1B5);
constexpr int ERROR_ILLEGAL_COUNT = kernelError(0x1BD);
constexpr int ERROR_PIPE_FULL = kernelError(0x1B8);
constexpr int ERROR_PIPE_EMPTY = kernelError(0x1B9);
// The module already has every descriptor the console gives it open.
constexpr int ERROR_TOO_MANY_OPEN_FILES = kernelError(0x320);
// A wait asked for where it could never end: from a handler that runs like
// an interrupt (kernel/handler_context.h).
constexpr int ERROR_ILLEGAL_CONTEXT = kernelError(0x064);

}  // namespace mirl::emu
