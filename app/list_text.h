// Display lists as text, one line per command word, decoded by the engine's
// own register declarations (one decoder for the engine and its tools):
//   0880a010  21000001  BLENDING  enable=1
// and the vertices of a draw, one line each, read by its vertex type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/matrices.h"
#include "engine/registers.h"

namespace mirl::app {

std::string commandLine(uint32_t address, uint32_t word);
// The registers that decide how a draw comes out (clear mode, texturing
// and the texture's format, mode and function, blending, the alpha, depth
// and stencil tests, the scissor, shading), one indented decoded line each.
std::string stateLines(const emu::engine::RegisterFile &registers);
// The vertices the draw `word` reads from `vertexAddress` (through the
// indices at `indexAddress` when the vertex type has them) with the vertex
// type in `registers`, one indented line each (or a line saying why not):
// screen positions in through mode; in transform mode model-space ones and,
// given the matrices, the screen position the engine's transform path gives
// each vertex (or what keeps it off the screen).
std::string vertexLines(const emu::engine::RegisterFile &registers, const emu::engine::Matrices *matrices,
                        uint32_t vertexAddress, uint32_t indexAddress, uint32_t word);
// The words of a list whose first word is at `base`, in the order the
// engine meets them (engine/list_walk.h): one line per word it reaches,
// jumps and calls followed, each word once, with a line in parentheses
// where a path ends or skips something, and last a line for each run of
// words no path reaches (data a jump skips, words after the end).
std::string decodeList(const uint32_t *words, size_t count, uint32_t base);
// The same for a raw dump of a list (32-bit little-endian words); false
// with a message when it cannot be read (a regular file or a device, at
// most 64 MiB) or when its words would run past the end of the 32-bit
// address space.
bool decodeListFile(const std::string &path, uint32_t base, std::string &text, std::string &error);

}  // namespace mirl::app
