// Run-time start-up: the argument vector, the standard descriptors and the
// current directory.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstring>

namespace {

constexpr size_t MAX_DIRECTORY = 256;

// The console's standard handles behind descriptors 0, 1 and 2.
SceUID standardDescriptors[3] = {-1, -1, -1};

}  // namespace

extern "C" int rtSplitArguments(unsigned int blockSize, const void *block, char *slots[RT_MAX_ARGUMENTS + 1]) {
    int count = 0;
    const char *base = static_cast<const char *>(block);
    for (unsigned int offset = 0; base && offset < blockSize && count < RT_MAX_ARGUMENTS;) {
        slots[count++] = const_cast<char *>(base + offset);
        // A last string without its NUL ends at the block's end.
        const void *nul = std::memchr(base + offset, 0, blockSize - offset);
        offset = nul ? static_cast<unsigned int>(static_cast<const char *>(nul) - base) + 1 : blockSize;
    }
    slots[count] = nullptr;
    return count;
}

extern "C" void rtInit(int argc, char *argv[]) {
    standardDescriptors[0] = sceKernelStdin();
    standardDescriptors[1] = sceKernelStdout();
    standardDescriptors[2] = sceKernelStderr();
    if (argc < 1 || !argv[0]) return;
    const char *slash = std::strrchr(argv[0], '/');
    if (!slash) return;
    size_t length = static_cast<size_t>(slash - argv[0]) + 1;
    if (length >= MAX_DIRECTORY) return;
    char directory[MAX_DIRECTORY];
    std::memcpy(directory, argv[0], length);
    directory[length] = '\0';
    sceIoChdir(directory);
}
