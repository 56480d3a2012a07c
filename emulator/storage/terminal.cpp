// The module's standard streams on the host's terminal (terminal.h).
#include "storage/terminal.h"

#include <cstdio>

namespace mirl::emu {

int readStandardInput(void *, unsigned int) { return 0; }

int writeStandardStream(int fd, const void *data, unsigned int size) {
    FILE *stream = fd == STDOUT_HANDLE ? stdout : stderr;
    size_t n = std::fwrite(data, 1, size, stream);
    std::fflush(stream);
    return static_cast<int>(n);
}

}  // namespace mirl::emu
