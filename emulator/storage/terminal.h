// The module's standard streams, descriptors 0 to 2 (sceKernelStdin,
// sceKernelStdout, sceKernelStderr): the terminal of the host. Input reads
// as empty; output goes to the host's standard output and error, flushed at
// once. They are not card files: never counted among the open files, never
// recorded, and a close of one does nothing.
#pragma once

namespace mirl::emu {

constexpr int STDIN_HANDLE = 0;
constexpr int STDOUT_HANDLE = 1;
constexpr int STDERR_HANDLE = 2;

inline bool isStandardStream(int fd) { return fd >= STDIN_HANDLE && fd <= STDERR_HANDLE; }

// Reads from the standard input: nothing, ever (0 bytes).
int readStandardInput(void *data, unsigned int size);
// Writes to the standard output or error; the bytes written. Not under the
// card's lock: the host's output may be a slow pipe.
int writeStandardStream(int fd, const void *data, unsigned int size);

}  // namespace mirl::emu
