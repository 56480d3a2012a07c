// Refusals in words on the module's standard error stream.
#include "runtime/refusal.h"

#include <mirl/runtime.h>

#include <cstdarg>
#include <cstdio>

#include "runtime/runtime_internal.h"

namespace {

// Room for a console path (at most 1024 bytes) and the words around it.
constexpr size_t MAX_LINE = 2048;

}  // namespace

void rtRefuse(const char *format, ...) {
    FILE *stream = rtStderr();
    if (!stream) return;
    // Formatted whole first, so that the line leaves in one write and no
    // other thread's text lands inside it.
    char line[MAX_LINE];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    size_t end = static_cast<size_t>(length) < sizeof line - 2 ? static_cast<size_t>(length) : sizeof line - 2;
    line[end] = '\n';
    line[end + 1] = '\0';
    std::fputs(line, stream);
    std::fflush(stream);
}

void rtDescribeHeap(char *text, size_t size) {
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    if (stats.capacity != 0)
        std::snprintf(text, size, "the heap of %zu bytes has at most %zu free in one piece", stats.capacity,
                      stats.largestFree);
    else if (rtHeapUnobtainable())
        std::snprintf(text, size, "the heap has no block: the console did not give its %zu bytes", stats.size);
    else
        std::snprintf(text, size, "the heap of %zu bytes is not taken yet", stats.size);
}
