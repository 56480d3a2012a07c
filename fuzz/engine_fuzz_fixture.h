// What the engine fuzz target puts in video memory before every input, so
// that lists (and their seeds, written by the engine tests) can draw
// textured sprites without knowing any address but these: sprite vertices,
// texels for every format and a palette, in the last 4 KiB of video memory.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/registers.h"

namespace mirl::fuzz {

constexpr uint32_t FIXTURE_ADDRESS = 0x041FF000;  // physical, in video memory
constexpr uint32_t FIXTURE_BYTES = 0x1000;
constexpr uint32_t FIXTURE_VERTICES = FIXTURE_ADDRESS;          // FixtureVertex pairs
constexpr uint32_t FIXTURE_TEXELS = FIXTURE_ADDRESS + 0x100;    // 2 KiB of texels
constexpr uint32_t FIXTURE_PALETTE = FIXTURE_ADDRESS + 0xC00;   // 1 KiB of palette
constexpr uint32_t FIXTURE_VERTEX_TYPE = 0x800102;              // 16-bit coordinates and position, through mode

struct FixtureVertex {
    uint16_t u, v;
    int16_t x, y, z;
};
// Pairs: magnified (32 texels onto 64 pixels), 1:1, minified (64 onto 16),
// and mirrored.
constexpr FixtureVertex FIXTURE_SPRITES[] = {
    {0, 0, 0, 0, 0},   {32, 32, 64, 64, 0},
    {0, 0, 0, 0, 0},   {16, 16, 16, 16, 0},
    {0, 0, 0, 0, 0},   {64, 64, 16, 16, 0},
    {16, 16, 0, 0, 0}, {0, 0, 24, 24, 0},
};
constexpr uint32_t FIXTURE_SPRITE_VERTICES = sizeof FIXTURE_SPRITES / sizeof FIXTURE_SPRITES[0];

// Texel and palette bytes: a fixed pattern.
constexpr uint8_t fixtureByte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

// Transform-mode words that put the fixture's 16-bit positions (0..64, read
// as 0..1/512) on screen: scaled up to about 1, seen by a perspective camera
// 2 units away, on a 128 x 128 viewport at the top left.
inline void appendFixtureCamera(std::vector<uint32_t> &words) {
    using namespace mirl::emu::engine;
    auto add = [&words](Command command, auto fields) { words.push_back(commandWord(command, fields)); };
    auto number = [&](Command command, float value) { add(command, FloatWord{}.value(value)); };
    const float world[12] = {512, 0, 0, 0, 512, 0, 0, 0, 512, -0.5f, -0.5f, 0};
    const float view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -2};
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.02f, -1, 0, 0, -0.2f, 0};
    add(Command::WORLD_MATRIX_NUMBER, MatrixIndexWord{});
    for (float v : world) number(Command::WORLD_MATRIX_DATA, v);
    add(Command::VIEW_MATRIX_NUMBER, MatrixIndexWord{});
    for (float v : view) number(Command::VIEW_MATRIX_DATA, v);
    add(Command::PROJECTION_MATRIX_NUMBER, MatrixIndexWord{});
    for (float v : projection) number(Command::PROJECTION_MATRIX_DATA, v);
    add(Command::TEXTURE_MATRIX_NUMBER, MatrixIndexWord{});
    for (float v : world) number(Command::TEXTURE_MATRIX_DATA, v / 512);
    number(Command::VIEWPORT_X_SCALE, 64);
    number(Command::VIEWPORT_Y_SCALE, -64);
    number(Command::VIEWPORT_Z_SCALE, -20000);
    number(Command::VIEWPORT_X_CENTRE, 2048);
    number(Command::VIEWPORT_Y_CENTRE, 2048);
    number(Command::VIEWPORT_Z_CENTRE, 30000);
    add(Command::OFFSET_X, ScreenOffsetWord{}.offset((2048 - 64) << 4));
    add(Command::OFFSET_Y, ScreenOffsetWord{}.offset((2048 - 64) << 4));
}

}  // namespace mirl::fuzz
