#include "list_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/console_access.h"
#include "engine/vertex_reader.h"

namespace mirl::app {
namespace {

using namespace mirl::emu::engine;

// Enough to see what a draw did; a draw of thousands is cut short.
constexpr uint32_t MAX_VERTEX_LINES = 256;
// A list dump bigger than this is not a list.
constexpr std::streamoff MAX_LIST_FILE_BYTES = 64 * 1024 * 1024;

}  // namespace

std::string commandLine(uint32_t address, uint32_t word) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%08x  %08x  ", address, word);
    return prefix + describeCommand(word) + "\n";
}

std::string vertexLines(const RegisterFile &registers, uint32_t vertexAddress, uint32_t word) {
    if (opcodeOf(word) != opcode(Command::DRAW_PRIMITIVES)) return "";
    PrimitiveWord primitive{argumentOf(word)};
    VertexLayout layout = vertexLayout(registers.vertexType());
    if (!layout.readable || layout.size == 0) return "    (vertices in a format this engine cannot read)\n";
    if (!layout.type.through()) return "    (transform-mode vertices: not listed)\n";
    if (layout.indexed) return "    (indexed vertices: not listed)\n";
    // Coordinates are listed only for records that carry them, so the
    // engine's last ones are not needed.
    LastAttributes last;
    ThroughVertexReader reader;
    reader.prepare(layout, registers, last);
    std::string text;
    uint32_t count = primitive.count();
    for (uint32_t i = 0; i < count && i < MAX_VERTEX_LINES; ++i) {
        uint32_t at = vertexAddress + i * layout.size;
        ConsoleRange range = readableRangeAt(at);
        char line[200];
        if (!range.contains(at, layout.size)) {
            std::snprintf(line, sizeof line, "    vertex %u at %08x: outside console memory\n", i, at);
            text += line;
            break;
        }
        ScreenVertex v = reader.read(range.at(at));
        int used = std::snprintf(line, sizeof line, "    vertex %u at %08x: x=%g y=%g z=%g", i, at,
                                 double(v.x) / SUBPIXELS, double(v.y) / SUBPIXELS, double(v.z));
        if (layout.textureOffset >= 0)
            used += std::snprintf(line + used, sizeof line - used, " u=%g v=%g", double(v.u), double(v.v));
        if (layout.colourOffset >= 0) std::snprintf(line + used, sizeof line - used, " colour=%08x", v.primary);
        text += line;
        text += "\n";
    }
    if (count > MAX_VERTEX_LINES) text += "    ... " + std::to_string(count - MAX_VERTEX_LINES) + " more\n";
    return text;
}

bool decodeListFile(const std::string &path, uint32_t base, std::string &text, std::string &error) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        error = "cannot read the list " + path;
        return false;
    }
    std::streamoff size = file.tellg();
    if (size < 0 || size > MAX_LIST_FILE_BYTES || size % 4 != 0) {
        error = path + " is not a list dump (whole 32-bit words, at most 64 MiB)";
        return false;
    }
    file.seekg(0);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t word = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                        uint32_t(bytes[i + 3]) << 24;
        text += commandLine(base + static_cast<uint32_t>(i), word);
    }
    return true;
}

}  // namespace mirl::app
