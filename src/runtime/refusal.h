// Refusals in words: an operation of the module that returns null or early
// for a reason its caller cannot see says why, in one line on the module's
// standard error stream, where the codecs' own messages go too.
#pragma once

#include <cstddef>

// Writes the formatted text and a newline to the standard error stream.
void rtRefuse(const char *format, ...) __attribute__((format(printf, 1, 2)));

namespace mirl::runtime {
// Room enough for what rtDescribeHeap writes.
constexpr size_t HEAP_DESCRIPTION_BYTES = 128;
}  // namespace mirl::runtime

// The heap as a refusal names it, into `text`: "the heap of 262144 bytes has
// at most 1024 free in one piece", or why it has no block at all.
void rtDescribeHeap(char *text, size_t size);
