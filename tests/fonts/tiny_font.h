// A TrueType font made in memory whose glyphs are rectangles on whole
// pixels at 16 pixels (1024 units to the em, 64 to a pixel), so that what
// it draws is known to the pixel: coverage 255 inside, 0 outside, no
// hinting to move an edge.
//
//   'A'  a 16 x 16 square, advance 16       'B'  8 wide, 16 tall, advance 16
//   ' '  nothing, advance 8                 .notdef (and so U+FFFD) 12 x 16, advance 16
//   ascent 16, descent 0, line height 16;   kerning of A then B: -4 (-3 as FreeType eases it at 16)
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mirl::test {

class TinyFont {
public:
    static std::vector<uint8_t> bytes() {
        struct Glyph {
            int width, advance;  // in units; width 0: no outline
        };
        const std::vector<Glyph> glyphs = {{768, 1024}, {1024, 1024}, {512, 1024}, {0, 512}};  // .notdef A B space
        std::vector<std::pair<std::string, std::vector<uint8_t>>> tables;

        std::vector<uint8_t> glyf, loca;
        for (const Glyph &g : glyphs) {
            put32(loca, static_cast<uint32_t>(glyf.size()));
            if (g.width == 0) continue;
            put16(glyf, 1);  // one contour
            put16(glyf, 0), put16(glyf, 0), put16(glyf, g.width), put16(glyf, EM);
            put16(glyf, 3);  // its last point
            put16(glyf, 0);  // no instructions
            for (int i = 0; i < 4; ++i) glyf.push_back(0x01);  // on the curve, 16-bit deltas
            // Clockwise: (0,0) (0,EM) (w,EM) (w,0), as deltas.
            const int xs[4] = {0, 0, g.width, 0}, ys[4] = {0, EM, 0, -EM};
            for (int x : xs) put16(glyf, static_cast<uint16_t>(x));
            for (int y : ys) put16(glyf, static_cast<uint16_t>(y));
        }
        put32(loca, static_cast<uint32_t>(glyf.size()));

        std::vector<uint8_t> head;
        put32(head, 0x00010000), put32(head, 0x00010000), put32(head, 0), put32(head, 0x5F0F3CF5);
        put16(head, 0), put16(head, EM);
        for (int i = 0; i < 16; ++i) head.push_back(0);  // created, modified
        put16(head, 0), put16(head, 0), put16(head, EM), put16(head, EM);
        put16(head, 0), put16(head, 8), put16(head, 2), put16(head, 1), put16(head, 0);  // long offsets

        std::vector<uint8_t> hhea;
        put32(hhea, 0x00010000), put16(hhea, EM), put16(hhea, 0), put16(hhea, 0), put16(hhea, EM);
        put16(hhea, 0), put16(hhea, 0), put16(hhea, EM), put16(hhea, 1), put16(hhea, 0), put16(hhea, 0);
        for (int i = 0; i < 4; ++i) put16(hhea, 0);
        put16(hhea, 0), put16(hhea, static_cast<uint16_t>(glyphs.size()));

        std::vector<uint8_t> maxp;
        put32(maxp, 0x00010000), put16(maxp, static_cast<uint16_t>(glyphs.size())), put16(maxp, 4), put16(maxp, 1);
        put16(maxp, 0), put16(maxp, 0), put16(maxp, 2);
        for (int i = 0; i < 8; ++i) put16(maxp, 0);

        std::vector<uint8_t> hmtx;
        for (const Glyph &g : glyphs) put16(hmtx, static_cast<uint16_t>(g.advance)), put16(hmtx, 0);

        // Format 4: ' ' -> 3, 'A'..'B' -> 1..2, and the closing segment.
        std::vector<uint8_t> cmap;
        put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
        const uint16_t starts[3] = {0x20, 0x41, 0xFFFF}, ends[3] = {0x20, 0x42, 0xFFFF};
        const uint16_t deltas[3] = {static_cast<uint16_t>(3 - 0x20), static_cast<uint16_t>(1 - 0x41), 1};
        put16(cmap, 4), put16(cmap, 16 + 4 * 2 * 3), put16(cmap, 0);
        put16(cmap, 6), put16(cmap, 4), put16(cmap, 1), put16(cmap, 2);
        for (uint16_t e : ends) put16(cmap, e);
        put16(cmap, 0);
        for (uint16_t s : starts) put16(cmap, s);
        for (uint16_t d : deltas) put16(cmap, d);
        for (int i = 0; i < 3; ++i) put16(cmap, 0);

        std::vector<uint8_t> kern;
        put16(kern, 0), put16(kern, 1);
        put16(kern, 0), put16(kern, 14 + 6), put16(kern, 0x0001);
        put16(kern, 1), put16(kern, 6), put16(kern, 0), put16(kern, 0);
        put16(kern, 1), put16(kern, 2), put16(kern, static_cast<uint16_t>(-256));

        std::vector<uint8_t> name;
        put16(name, 0), put16(name, 0), put16(name, 6);

        tables = {{"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
                  {"kern", kern}, {"loca", loca}, {"maxp", maxp}, {"name", name}};

        std::vector<uint8_t> file;
        put32(file, 0x00010000), put16(file, static_cast<uint16_t>(tables.size()));
        put16(file, 128), put16(file, 3), put16(file, static_cast<uint16_t>(tables.size() * 16 - 128));
        uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
        for (auto &[tag, data] : tables) {
            for (char c : tag) file.push_back(static_cast<uint8_t>(c));
            put32(file, 0), put32(file, offset), put32(file, static_cast<uint32_t>(data.size()));
            offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
        }
        for (auto &[tag, data] : tables) {
            file.insert(file.end(), data.begin(), data.end());
            while (file.size() % 4) file.push_back(0);
        }
        return file;
    }

private:
    static constexpr int EM = 1024;
    static void put16(std::vector<uint8_t> &v, uint32_t value) {
        v.push_back(static_cast<uint8_t>(value >> 8)), v.push_back(static_cast<uint8_t>(value));
    }
    static void put32(std::vector<uint8_t> &v, uint32_t value) {
        put16(v, value >> 16), put16(v, value & 0xFFFF);
    }
};

}  // namespace mirl::test
