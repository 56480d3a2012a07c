// Refusals in words on the module's standard error stream.
#include "runtime/refusal.h"

#include <mirl/runtime.h>

#include <cstdarg>
#include <cstdio>

void rtRefuse(const char *format, ...) {
    FILE *stream = rtStderr();
    if (!stream) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void rtDescribeHeap(char *text, size_t size) {
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    if (stats.capacity != 0)
        std::snprintf(text, size, "the heap of %zu bytes has at most %zu free in one piece", stats.capacity,
                      stats.largestFree);
    else if (stats.failedAllocations != 0)
        std::snprintf(text, size, "the heap has no block: the console could not give its %zu bytes", stats.size);
    else
        std::snprintf(text, size, "the heap of %zu bytes is not taken yet", stats.size);
}
