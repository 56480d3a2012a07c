/*
 * Renders display lists and draw vertices as text using the engine's own decoding pieces.
 * decodeList walks a list with walkList through a reader that serves words from an array by
 * physical address, prints commandLine and walkLines for each word reached, then reports every run
 * of words left unreached; decodeListFile loads a little-endian dump and checks its address range
 * before calling it. vertexLines uses the engine's VertexFetch, vertex readers and, given
 * matrices, its TransformPath and projectVertex, so each line shows what the engine itself would
 * read and where it would place it.
 */
#include "list_text.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "engine/command_interpreter.h"
#include "engine/console_access.h"
#include "engine/list_walk.h"
#include "engine/model_vertex.h"
#include "engine/transform_path.h"
#include "engine/vertex_fetch.h"
#include "engine/vertex_reader.h"
#include "host_files.h"

namespace mirl::app {
namespace {

using namespace mirl::emu::engine;

// Enough to see what a draw did; a draw of thousands is cut short.
constexpr uint32_t MAX_VERTEX_LINES = 256;
// A list dump bigger than this is not a list.
constexpr size_t MAX_LIST_FILE_BYTES = 64 * 1024 * 1024;
// 2^32, one past the last byte a 32-bit address names, kept in 64 bits so base plus a size can be
// compared with it without wrapping.
constexpr uint64_t ADDRESS_SPACE_END = uint64_t{1} << 32;

std::string hexadecimal(uint32_t value) {
    char text[16];
    // Eight lowercase digits, zero padded: 0x10 gives 00000010.
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// What the walk did at a word besides decoding it, as indented lines.
std::string walkLines(const WalkedWord &at) {
    const std::string target = hexadecimal(at.target);
    std::string text;
    switch (at.note) {
    case WalkNote::None: break;
    case WalkNote::JumpToMet: text = "    (jump to " + target + ", listed above: this path ends here)\n"; break;
    case WalkNote::CallToMet: text = "    (call to " + target + ", listed above: not listed again)\n"; break;
    case WalkNote::RunsIntoMet: text = "    (the next word, " + target + ", is listed above: this path ends here)\n"; break;
    case WalkNote::JumpOutside: text = "    (jump to " + target + ", outside the list: this path ends here)\n"; break;
    case WalkNote::CallOutside: text = "    (call to " + target + ", outside the list: not followed)\n"; break;
    case WalkNote::ReturnWithoutCall: text = "    (a return without a call: the engine skips it)\n"; break;
    case WalkNote::CallTooDeep:
        text = "    (a call nested deeper than " + std::to_string(MAX_CALL_DEPTH) + " lists: the engine skips it)\n";
        break;
    }
    // Checked apart from the note, so one word can carry both a note line and this one.
    if (at.backFromCall) text += "    (back to " + hexadecimal(at.resume) + ", after the call)\n";
    return text;
}

// Where the transform path puts a model vertex, as " screen x=.. y=.. z=.."
// in drawing coordinates, or what keeps it off the screen; the characters
// written.
int screenPosition(const TransformPath &path, const ModelVertex &vertex, char *line, size_t size) {
    const ClipVertex clip = path.transform(vertex);
    ScreenVertex screen;
    const ClipDrop why = projectVertex(path.clipSetup(), clip, screen);
    // x and y come back in subpixels and are divided by SUBPIXELS into drawing coordinates; z is
    // printed as the vertex holds it.
    if (why == ClipDrop::None)
        return std::snprintf(line, size, " screen x=%g y=%g z=%g", double(screen.x) / SUBPIXELS,
                             double(screen.y) / SUBPIXELS, double(screen.z));
    if (why == ClipDrop::BehindEye)
        return std::snprintf(line, size, " screen: none, behind the eye (w=%g)", double(clip.clip.w));
    // For guard-band and depth-range drops the clip position is still mapped to the viewport, so
    // the line shows how far out the vertex lies.
    const ViewportPoint point = viewportPoint(path.clipSetup().viewport, clip.clip);
    return std::snprintf(line, size, " screen: outside the %s (viewport x=%g y=%g z=%g)",
                         why == ClipDrop::GuardBand ? "guard band" : "depth range", double(point.x), double(point.y),
                         double(point.z));
}

}  // namespace

std::string commandLine(uint32_t address, uint32_t word) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%08x  %08x  ", address, word);
    return prefix + describeCommand(word) + "\n";
}

std::string stateLines(const RegisterFile &registers) {
    constexpr Command STATE[] = {
        Command::CLEAR_MODE,          Command::TEXTURE_MAPPING,   Command::TEXTURE_FORMAT,
        Command::TEXTURE_MODE,        Command::TEXTURE_FUNCTION,  Command::BLENDING,
        Command::BLEND,               Command::ALPHA_TEST_ENABLE, Command::ALPHA_TEST,
        Command::DEPTH_TEST_ENABLE,   Command::DEPTH_TEST,        Command::STENCIL_TEST_ENABLE,
        Command::STENCIL_TEST,        Command::SCISSOR_START,     Command::SCISSOR_END,
        Command::SHADING,
    };
    std::string text;
    for (Command command : STATE)
        text += "    " + describeCommand(commandWord(opcode(command), registers.raw(opcode(command)))) + "\n";
    return text;
}

std::string vertexLines(const RegisterFile &registers, const Matrices *matrices, uint32_t vertexAddress,
                        uint32_t indexAddress, uint32_t word) {
    // Any command other than a draw gives an empty string.
    if (opcodeOf(word) != opcode(Command::DRAW_PRIMITIVES)) return "";
    PrimitiveWord primitive{argumentOf(word)};
    VertexLayout layout = vertexLayout(registers.vertexType());
    if (!layout.readable || layout.size == 0) return "    (vertices in a format this engine cannot read)\n";
    // Coordinates and normals are listed only for records that carry them,
    // so the engine's last ones are not needed.
    LastAttributes last;
    ThroughVertexReader through;
    // Default LastAttributes fill what a record lacks; those values never reach a line, as each
    // field is printed only when the layout has an offset for it.
    through.prepare(layout, registers, last);
    ModelVertexReader model(registers, layout, last);
    // The engine's own transform path, made as a draw makes it.
    std::optional<TransformPath> path;
    // Without matrices, or for a through-mode type, path stays empty and the lines carry no screen
    // position.
    if (matrices && !layout.type.through()) path.emplace(registers, *matrices);
    std::string text;
    uint32_t count = primitive.count();
    // The engine's own fetch, one vertex at a time.
    const VertexFetch fetch(layout, vertexAddress, indexAddress);
    // At most 256 lines: a draw of 1000 vertices lists vertices 0 to 255 and then "... 744 more".
    for (uint32_t i = 0; i < count && i < MAX_VERTEX_LINES; ++i) {
        char line[512];  // the longest line takes about 310
        int used = std::snprintf(line, sizeof line, "    vertex %u", i);
        const FetchedVertex fetched = fetch.vertex(i);
        // An index read outside console memory gives this line and stops the listing.
        if (!fetched.fetched && fetched.outside == MemoryUse::Indices) {
            std::snprintf(line + used, sizeof line - used, ": its index at %08x is outside console memory\n",
                          fetched.indexAddress);
            text += line;
            break;
        }
        if (layout.indexed) used += std::snprintf(line + used, sizeof line - used, " (index %u)", fetched.number);
        // A record outside console memory is named by its address, after the index when the type
        // is indexed, and also stops the listing.
        if (!fetched.fetched) {
            std::snprintf(line + used, sizeof line - used, " at %08x: outside console memory\n", fetched.recordAddress);
            text += line;
            break;
        }
        used += std::snprintf(line + used, sizeof line - used, " at %08x:", fetched.recordAddress);
        if (layout.type.through()) {
            // In through mode the record already holds screen coordinates, x and y in subpixels.
            ScreenVertex v = through.read(fetched.record);
            used += std::snprintf(line + used, sizeof line - used, " x=%g y=%g z=%g", double(v.x) / SUBPIXELS,
                                  double(v.y) / SUBPIXELS, double(v.z));
            if (layout.textureOffset >= 0)
                used += std::snprintf(line + used, sizeof line - used, " u=%g v=%g", double(v.u), double(v.v));
            if (layout.colourOffset >= 0) std::snprintf(line + used, sizeof line - used, " colour=%08x", v.primary);
        } else {
            // Model space, as the record (and its morph weights) gives it.
            ModelVertex v = model.read(fetched.record);
            used += std::snprintf(line + used, sizeof line - used, " model x=%g y=%g z=%g", double(v.position.x),
                                  double(v.position.y), double(v.position.z));
            // screenPosition returns the characters it wrote, which advance used like the snprintf
            // calls around it.
            if (path) used += screenPosition(*path, v, line + used, sizeof line - used);
            if (layout.textureOffset >= 0)
                used += std::snprintf(line + used, sizeof line - used, " u=%g v=%g", double(v.u), double(v.v));
            if (layout.colourOffset >= 0)
                used += std::snprintf(line + used, sizeof line - used, " colour=%08x", v.colour);
            if (layout.normalOffset >= 0)
                std::snprintf(line + used, sizeof line - used, " normal=%g,%g,%g", double(v.normal.x),
                              double(v.normal.y), double(v.normal.z));
        }
        text += line;
        text += "\n";
    }
    if (count > MAX_VERTEX_LINES) text += "    ... " + std::to_string(count - MAX_VERTEX_LINES) + " more\n";
    return text;
}

std::string decodeList(const uint32_t *words, size_t count, uint32_t base) {
    // Words are found by physical address, as the engine finds them.
    const uint32_t first = base & emu::PHYSICAL_MASK;
    // Maps an address to its word's index: the physical offset from the first word must be a
    // multiple of 4 and fall inside count words. With count 4, first plus 8 gives index 2, while
    // first plus 6 and first plus 16 give false.
    auto indexOf = [&](uint32_t address, size_t &index) {
        const uint32_t physical = address & emu::PHYSICAL_MASK;
        if (physical < first || (physical - first) / 4 >= count || (physical - first) % 4 != 0) return false;
        index = (physical - first) / 4;
        return true;
    };
    std::vector<bool> reached(count);
    // The walk sees only these words: the reader answers false for any address indexOf refuses.
    const std::vector<WalkedWord> walked = walkList(base, [&](uint32_t address, uint32_t &word) {
        size_t index;
        if (!indexOf(address, index)) return false;
        word = words[index];
        return true;
    });
    std::string text;
    for (const WalkedWord &at : walked) {
        size_t index;
        if (indexOf(at.address, index)) reached[index] = true;
        text += commandLine(at.address, at.word) + walkLines(at);
    }
    // What no path reaches: data that jumps skip, words after the end.
    for (size_t i = 0; i < count;) {
        if (reached[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && !reached[end]) ++end;
        const uint64_t missing = end - i;
        // Printed from base, as the walked lines are, not from the masked physical address used
        // for lookup.
        text += "(" + std::to_string(missing) + (missing == 1 ? " word" : " words") + " at " +
                hexadecimal(base + static_cast<uint32_t>(i * 4)) + "-" +
                hexadecimal(base + static_cast<uint32_t>(end * 4 - 1)) + " not reached: not decoded)\n";
        i = end;
    }
    return text;
}

bool decodeListFile(const std::string &path, uint32_t base, std::string &text, std::string &error) {
    std::string bytes;
    if (!readHostFile("the list", path, MAX_LIST_FILE_BYTES, Devices::Allowed, bytes, error)) return false;
    // A dump whose size is not a multiple of 4, such as 10 bytes, cannot be whole words.
    if (bytes.size() % 4 != 0) {
        error = path + " is not a list dump (whole 32-bit words, at most 64 MiB)";
        return false;
    }
    // The last word must start at or below 0xFFFFFFFC: addresses never wrap.
    const uint64_t end = uint64_t{base} + bytes.size();
    // With base fffffff0, 16 bytes end exactly at 2^32 and pass; 20 bytes are refused, and the
    // message offers ffffffec, which is 2^32 minus 20.
    if (end > ADDRESS_SPACE_END) {
        error = "--base " + hexadecimal(base) + ": the list's " + std::to_string(bytes.size() / 4) +
                " words would run past ffffffff, the end of the 32-bit address space (with this list, --base " +
                "can be at most " + hexadecimal(static_cast<uint32_t>(ADDRESS_SPACE_END - bytes.size())) + ")";
        return false;
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const auto *at = reinterpret_cast<const unsigned char *>(bytes.data()) + i * 4;
        // Little-endian whatever the host's byte order: bytes 10 a0 80 08 give 0880a010.
        words[i] = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
    text = decodeList(words.data(), words.size(), base);
    return true;
}

}  // namespace mirl::app
