// Pieces of the run-time library that only its own exit path calls.
#pragma once

// Gives the heap block back to the console (nothing when none was taken).
void rtHeapRelease();
// Flushes and closes every stream the module still has open.
void rtStreamsCloseAll();
