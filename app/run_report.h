// The end-of-run report: what went wrong that the module may not have
// noticed, one line each, on the standard error stream. Nothing at all when
// there is nothing to report.
//   - the draws and commands the graphics engine skipped, and how often;
//     its faults by reason (outside console memory: for what);
//   - transform-mode triangles dropped by the guard band or depth range;
//   - block transfers that copied a swizzled image as rows;
//   - console services the module imports that this console does not
//     implement (a call to one returns 0 and does nothing);
//   - allocations the module's run-time heap refused;
//   - samples of the sound mix clipped to 16 bits.
// Card failures are reported with the card's summary, and the heap has a
// summary line of its own (heapSummary).
#pragma once

#include <string>
#include <vector>

#include "loader/loader.h"

namespace mirl::app {

std::vector<std::string> runReport(const emu::LoadedModule &module);
// The module's run-time heap at the end of the run, for standard output:
// its size, the most it had in use at once and the allocations it refused
// (how many, the largest request), read from the heap's own record in
// console memory. Empty when the module has no run-time heap.
std::string heapSummary();
// The engine's counters, one "name value" per line, for --stats.
std::string engineStatistics();

}  // namespace mirl::app
