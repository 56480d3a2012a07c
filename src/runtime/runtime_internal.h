// Pieces of the run-time library that only the library itself calls.
#pragma once

// Gives the heap block back to the console (nothing when none was taken).
void rtHeapRelease();
// Whether the console refused the heap its block: every allocation fails.
bool rtHeapUnobtainable();
// Flushes and closes every stream the module still has open.
void rtStreamsCloseAll();
