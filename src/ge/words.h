// How the display-list layer writes command words: every field through the
// shared layout (command_words.h), each word to the register of its own
// type, console addresses split as the engine reads them.
#pragma once

#include <mirl/ge.h>

#include <cstdint>

#include "command_words.h"

namespace mirl::ge {

using namespace mirl::words;

inline uint32_t addressWord(const void *pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Appends register `index` of a row, built with the row's own word type:
// `emit<Command::BLEND>(BlendWord{}.source(...))`.
template <Command C>
void emit(typename RegisterOf<C>::Type word, uint32_t index = 0) {
    geEmit(static_cast<int>(opcode(C, index)), static_cast<int32_t>(word.word));
}

// A register chosen at run time (a render state's switch).
template <RegisterWord Word>
void emitTo(Command command, uint32_t index, Word word) {
    geEmit(static_cast<int>(opcode(command, index)), static_cast<int32_t>(word.word));
}

// A float register: the top 24 bits of the float, the low 8 mantissa bits
// dropped, not rounded.
template <Command C>
void emitFloat(float value, uint32_t index = 0) {
    emit<C>(FloatWord{}.value(value), index);
}

// The same, then releases the list up to it: the engine may start at once.
template <Command C>
void emitStall(typename RegisterOf<C>::Type word) {
    geEmitStall(static_cast<int>(opcode(C)), static_cast<int32_t>(word.word));
}

// An address register preceded by the address base its high bits need.
template <Command C>
void emitAddress(uint32_t address) {
    emit<Command::ADDRESS_BASE>(addressBase(address));
    emit<C>(lowAddress(address));
}

// A buffer pointer and its companion width word.
template <Command Pointer, Command Width>
void emitBuffer(uint32_t address, int width) {
    emit<Pointer>(lowAddress(address));
    emit<Width>(bufferWidth(address, static_cast<uint32_t>(width)));
}

// What a draw reads: the vertex type (0 keeps the engine's) and the index
// and vertex addresses (null keeps the engine's, which moves on past what
// each draw used).
inline void emitVertexSource(int vertexType, const void *indices, const void *vertices) {
    if (vertexType != 0) emit<Command::VERTEX_TYPE>(VertexTypeWord{static_cast<uint32_t>(vertexType)});
    if (indices) emitAddress<Command::INDEX_ADDRESS>(addressWord(indices));
    if (vertices) emitAddress<Command::VERTEX_ADDRESS>(addressWord(vertices));
}

inline CoordinatesWord coordinates(int x, int y) {
    return CoordinatesWord{}.x(static_cast<uint32_t>(x)).y(static_cast<uint32_t>(y));
}

}  // namespace mirl::ge
