// Fonts loaded through FreeType: its library on the module's heap (its
// memory hooks), faces read from the card through its services or
// from memory, a check of the file's table directory against its size
// before FreeType sees it, sizes and layout settings, and FreeType's errors
// in words.
#include "fonts/font_face.h"

#include <mirl/fonts.h>
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "runtime/refusal.h"

// The modules of FreeType's archive that read TrueType and OpenType files
// (TrueType and CFF outlines), hint them with their own instructions and
// render them, and the glyph-name tables the font driver needs (it makes a
// Unicode character map from glyph names for a font without one); added
// one by one so that nothing else (the other file formats, FreeType's
// automatic hinter) is linked into the module or reachable from a font
// file.
extern "C" {
extern const FT_Module_Class tt_driver_class;
extern const FT_Module_Class cff_driver_class;
extern const FT_Module_Class sfnt_module_class;
extern const FT_Module_Class psnames_module_class;
extern const FT_Module_Class psaux_module_class;
extern const FT_Module_Class pshinter_module_class;
extern const FT_Module_Class ft_smooth_renderer_class;

// Web fonts (WOFF2) are refused before FreeType sees them: their brotli
// decompression would allocate off the module's heap. This stands for the
// decoder FreeType's archive calls for them, so that it is not linked into
// the module at all; it reports what the decoder reports for bad data.
int BrotliDecoderDecompress(size_t, const uint8_t *, size_t *, uint8_t *) { return 0; }
}

namespace mirl::fonts {
namespace {

constexpr int DEFAULT_SIZE = 16;
constexpr int MAX_SIZE = 256;
constexpr size_t MESSAGE_PATH = 256;

// FreeType's error messages, from its own list.
struct ErrorText {
    int code;
    const char *text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
constexpr ErrorText ERROR_TEXTS[] =
#include FT_ERRORS_H

// FreeType recovers from a failed allocation on most paths, but not all: a
// hostile font whose profile asks for a hinting context that takes nearly
// the whole heap made a small allocation after it fail, and FreeType wrote
// through the null block. So a large request is refused while it would
// leave less than a reserve in one piece, and the small ones after it still
// find room; FreeType then fails the operation cleanly, with its message.
constexpr size_t LARGE_REQUEST = 4096;
constexpr size_t RESERVE = 16384;

bool leavesReserve(size_t size) {
    if (size < LARGE_REQUEST) return true;
    RtHeapStats stats;
    rtHeapGetStats(&stats);
    return stats.largestFree >= size + RESERVE;
}

void *allocate(FT_Memory, long size) {
    if (size <= 0 || !leavesReserve(static_cast<size_t>(size))) return nullptr;
    return rtMalloc(static_cast<size_t>(size));
}
void release(FT_Memory, void *block) { rtFree(block); }
void *reallocate(FT_Memory, long currentSize, long newSize, void *block) {
    if (newSize > currentSize && !leavesReserve(static_cast<size_t>(newSize - currentSize))) return nullptr;
    return rtRealloc(block, static_cast<size_t>(newSize));
}

FT_MemoryRec_ heapMemory = {nullptr, allocate, release, reallocate};
FT_Library library = nullptr;
int liveFonts = 0;
uint32_t nextSerial = 1;

FT_Error makeLibrary() {
    if (library) return FT_Err_Ok;
    FT_Error error = FT_New_Library(&heapMemory, &library);
    if (error) return error;
    for (const FT_Module_Class *module : {&sfnt_module_class, &tt_driver_class, &psnames_module_class,
                                          &psaux_module_class, &pshinter_module_class, &cff_driver_class,
                                          &ft_smooth_renderer_class}) {
        error = FT_Add_Module(library, module);
        if (error) {
            FT_Done_Library(library);
            library = nullptr;
            return error;
        }
    }
    return FT_Err_Ok;
}

void dropLibraryWhenUnused() {
    if (liveFonts == 0 && library) {
        releaseAtlas();
        FT_Done_Library(library);
        library = nullptr;
    }
}

// ---- the file's bytes, before FreeType ----

// Reads `size` bytes at `offset` of the font's data; false past its end.
using ReadAt = bool (*)(void *source, unsigned long offset, unsigned char *to, unsigned long size);

uint32_t bigEndian32(const unsigned char *b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// A TrueType or OpenType file whose table directory lies inside it: every
// table it lists ends within the file. Web fonts are refused (their
// decompression would allocate outside the heap). False with the reason
// in `why`.
bool checkTables(ReadAt read, void *source, unsigned long fileSize, char *why, size_t whySize) {
    unsigned char header[12];
    if (!read(source, 0, header, 12)) {
        std::snprintf(why, whySize, "the file has %lu bytes, too few for a font", fileSize);
        return false;
    }
    uint32_t tag = bigEndian32(header);
    if (tag == 0x774F4646 || tag == 0x774F4632) {  // "wOFF", "wOF2"
        std::snprintf(why, whySize, "a web font (WOFF); fonts are TrueType or OpenType files");
        return false;
    }
    unsigned long directory = 0;
    if (tag == 0x74746366) {  // "ttcf": the first face's directory
        directory = bigEndian32(header + 8);
        if (!read(source, directory, header, 12)) {
            std::snprintf(why, whySize, "the collection's first font lies past the end of the file");
            return false;
        }
    }
    // Other tags are left to FreeType, which names what it does not know.
    if (tag != 0x74746366 && tag != 0x00010000 && tag != 0x4F54544F && tag != 0x74727565) return true;
    const unsigned tables = unsigned{header[4]} << 8 | header[5];
    for (unsigned i = 0; i < tables; ++i) {
        unsigned char record[16];
        if (!read(source, directory + 12 + 16ul * i, record, 16)) {
            std::snprintf(why, whySize, "the file is cut short: its list of %u tables runs past its %lu bytes",
                          tables, fileSize);
            return false;
        }
        const uint64_t end = uint64_t{bigEndian32(record + 8)} + bigEndian32(record + 12);
        if (end > fileSize) {
            std::snprintf(why, whySize,
                          "the file is cut short: its table '%c%c%c%c' runs to byte %llu of a file of %lu bytes",
                          record[0], record[1], record[2], record[3], static_cast<unsigned long long>(end), fileSize);
            return false;
        }
    }
    return true;
}

struct Memory {
    const unsigned char *data;
    unsigned long size;
};

bool readMemory(void *source, unsigned long offset, unsigned char *to, unsigned long size) {
    const auto *memory = static_cast<const Memory *>(source);
    if (offset > memory->size || size > memory->size - offset) return false;
    std::memcpy(to, memory->data + offset, size);
    return true;
}

// A card file is read straight through the card's services, exactly the
// bytes FreeType asks for: its reads are a table at a time when the font
// loads and a glyph's outline at a time after, where a buffered stream
// would read (and hold) 16 KiB around each.
unsigned long readCard(SceUID fd, unsigned long offset, unsigned char *to, unsigned long size) {
    if (sceIoLseek(fd, static_cast<int64_t>(offset), SCE_SEEK_SET) != static_cast<int64_t>(offset)) return 0;
    unsigned long done = 0;
    while (done < size) {
        const unsigned long part = std::min<unsigned long>(size - done, 0x7FFFFFFF);
        const int got = sceIoRead(fd, to + done, static_cast<unsigned int>(part));
        if (got <= 0) break;
        done += static_cast<unsigned long>(got);
    }
    return done;
}

bool readFile(void *source, unsigned long offset, unsigned char *to, unsigned long size) {
    return readCard(static_cast<SceUID>(reinterpret_cast<intptr_t>(source)), offset, to, size) == size;
}

// FreeType's stream over a card file: seek and read in one call.
unsigned long streamRead(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count) {
    const auto fd = static_cast<SceUID>(stream->descriptor.value);
    if (count == 0)  // a seek alone: nonzero is failure
        return sceIoLseek(fd, static_cast<int64_t>(offset), SCE_SEEK_SET) == static_cast<int64_t>(offset) ? 0 : 1;
    return readCard(fd, offset, buffer, count);
}

void streamClose(FT_Stream stream) {
    if (stream->descriptor.value >= 0) sceIoClose(static_cast<SceUID>(stream->descriptor.value));
    stream->descriptor.value = -1;
}

Font *newFont() {
    void *room = rtMalloc(sizeof(Font));
    return room ? new (room) Font : nullptr;
}

void deleteFont(Font *font) {
    font->~Font();
    rtFree(font);
}

// Opens the face and sets the starting size; on failure releases the font
// (and its file, which FreeType closes) and says why.
Font *openFace(Font *font, const FT_Open_Args &arguments, const char *operation) {
    FT_Error error = makeLibrary();
    if (!error) error = FT_Open_Face(library, &arguments, 0, &font->face);
    if (!error && !(font->face->face_flags & FT_FACE_FLAG_SCALABLE)) {
        FT_Done_Face(font->face);
        font->face = nullptr;
        rtRefuse("%s: refused: the font has no outlines (only bitmaps); fonts are TrueType or OpenType outlines",
                 operation);
        dropLibraryWhenUnused();
        deleteFont(font);
        return nullptr;
    }
    if (!error) error = FT_Set_Pixel_Sizes(font->face, 0, DEFAULT_SIZE);
    if (error) {
        refuseForFreeType(operation, error);
        if (font->face) FT_Done_Face(font->face);
        // A card file FreeType never took (no library) is closed here;
        // FreeType closes one it took.
        if (font->stream.read == streamRead && font->stream.descriptor.value >= 0) streamClose(&font->stream);
        dropLibraryWhenUnused();
        deleteFont(font);
        return nullptr;
    }
    font->size = DEFAULT_SIZE;
    font->serial = nextSerial++;
    ++liveFonts;
    return font;
}

void refuseForHeap(const char *operation, const char *what, size_t bytes) {
    char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
    rtDescribeHeap(heapState, sizeof heapState);
    rtRefuse("%s: refused: no room for %s of %zu bytes: %s", operation, what, bytes, heapState);
}

}  // namespace

const char *errorText(FT_Error error) {
    for (const ErrorText &e : ERROR_TEXTS)
        if (e.text && e.code == error) return e.text;
    return "unknown error";
}

void refuseForFreeType(const char *operation, FT_Error error) {
    if (error == FT_Err_Out_Of_Memory) {
        char heapState[mirl::runtime::HEAP_DESCRIPTION_BYTES];
        rtDescribeHeap(heapState, sizeof heapState);
        rtRefuse("%s: FreeType: %s (error 0x%02X): %s", operation, errorText(error), static_cast<unsigned>(error),
                 heapState);
        return;
    }
    rtRefuse("%s: FreeType: %s (error 0x%02X)", operation, errorText(error), static_cast<unsigned>(error));
}

// FreeType's own calls that make and drop a face's glyph slots (its base
// layer exports them; they are declared in its internal headers only).
extern "C" FT_Error FT_New_GlyphSlot(FT_Face face, FT_GlyphSlot *slot);
extern "C" void FT_Done_GlyphSlot(FT_GlyphSlot slot);

// FreeType can leave a glyph slot's loader half grown when an allocation
// fails as it grows for a large glyph (its points grown, their hinting
// copies not): a smaller glyph after it is then written through a null
// block. So after such a failure the font gets a new slot and the old one
// goes; without room for a new one, the font loads no more glyphs.
FT_Error loadGlyph(Font *font, FT_UInt glyph) {
    if (font->slotLost) return FT_Err_Out_Of_Memory;
    const FT_Error error = FT_Load_Glyph(font->face, glyph, LOAD_FLAGS);
    if (error != FT_Err_Out_Of_Memory) return error;
    FT_GlyphSlot old = font->face->glyph;
    FT_GlyphSlot fresh = nullptr;
    if (FT_New_GlyphSlot(font->face, &fresh) == 0) FT_Done_GlyphSlot(old);  // the new slot is the face's now
    else font->slotLost = true;
    return error;
}

bool renderGlyph(Font *font, FT_UInt glyph) {
    FT_Error error = loadGlyph(font, glyph);
    if (!error) error = FT_Render_Glyph(font->face->glyph, FT_RENDER_MODE_NORMAL);
    if (error) {
        // A frame loop draws the same text every frame: the failure is said
        // at powers of two, with the count, not every time.
        const uint32_t count = ++font->glyphFailures;
        if ((count & (count - 1)) != 0) return false;
        char operation[128];
        if (count == 1)
            std::snprintf(operation, sizeof operation, "glyph %u of a font", glyph);
        else
            std::snprintf(operation, sizeof operation,
                          "glyph %u of a font (glyph failure %u of this font; the next line at %u)", glyph, count,
                          2 * count);
        refuseForFreeType(operation, error);
        return false;
    }
    return font->face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
}

}  // namespace mirl::fonts

using namespace mirl::fonts;

extern "C" Font *fontLoad(const char *path) {
    char operation[MESSAGE_PATH + 16];
    std::snprintf(operation, sizeof operation, "fontLoad(%s)", path ? path : "null");
    if (!path) {
        rtRefuse("%s: refused: no path", operation);
        return nullptr;
    }
    const SceUID fd = sceIoOpen(path, SCE_O_RDONLY, 0);
    if (fd < 0) {
        rtRefuse("%s: refused: the file cannot be opened (the card's report at the end of the run says why)",
                 operation);
        return nullptr;
    }
    const int64_t size = sceIoLseek(fd, 0, SCE_SEEK_END);
    char why[160];
    void *source = reinterpret_cast<void *>(static_cast<intptr_t>(fd));
    if (size <= 0 || size > 0x7FFFFFFF || !checkTables(readFile, source, static_cast<unsigned long>(size), why, sizeof why)) {
        if (size <= 0) std::snprintf(why, sizeof why, "the file is empty or cannot be read");
        else if (size > 0x7FFFFFFF) std::snprintf(why, sizeof why, "the file is larger than 2 GiB");
        rtRefuse("%s: refused: %s", operation, why);
        sceIoClose(fd);
        return nullptr;
    }
    Font *font = newFont();
    if (!font) {
        refuseForHeap(operation, "the font record", sizeof(Font));
        sceIoClose(fd);
        return nullptr;
    }
    font->stream.descriptor.value = fd;
    font->stream.size = static_cast<unsigned long>(size);
    font->stream.read = streamRead;
    font->stream.close = streamClose;
    FT_Open_Args arguments{};
    arguments.flags = FT_OPEN_STREAM;
    arguments.stream = &font->stream;
    // From here FreeType owns the file: it closes it with the face, or on failure.
    return openFace(font, arguments, operation);
}

extern "C" Font *fontLoadMemory(const void *data, size_t size) {
    const char *operation = "fontLoadMemory";
    if (!data || size == 0) {
        rtRefuse("%s: refused: no data", operation);
        return nullptr;
    }
    Memory memory{static_cast<const unsigned char *>(data), static_cast<unsigned long>(size)};
    char why[160];
    if (!checkTables(readMemory, &memory, memory.size, why, sizeof why)) {
        rtRefuse("%s: refused: %s", operation, why);
        return nullptr;
    }
    Font *font = newFont();
    if (!font) {
        refuseForHeap(operation, "the font record", sizeof(Font));
        return nullptr;
    }
    FT_Open_Args arguments{};
    arguments.flags = FT_OPEN_MEMORY;
    arguments.memory_base = static_cast<const FT_Byte *>(data);
    arguments.memory_size = static_cast<FT_Long>(size);
    return openFace(font, arguments, operation);
}

extern "C" void fontFree(Font *font) {
    if (!font) return;
    FT_Done_Face(font->face);
    deleteFont(font);
    --liveFonts;
    dropLibraryWhenUnused();
}

extern "C" int fontSetSize(Font *font, int pixelHeight) {
    if (!font) return 0;
    if (pixelHeight < 1 || pixelHeight > MAX_SIZE) {
        rtRefuse("fontSetSize(%d): refused: a size is 1 to %d pixels", pixelHeight, MAX_SIZE);
        return 0;
    }
    FT_Error error = FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(pixelHeight));
    if (error) {
        refuseForFreeType("fontSetSize", error);
        FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(font->size));
        return 0;
    }
    font->size = pixelHeight;
    for (CachedAdvance &cached : font->advances) cached = CachedAdvance{};
    return 1;
}

extern "C" int fontSetLayout(Font *font, int align, int wrapWidth, int origin) {
    if (!font || align < FONT_ALIGN_LEFT || align > FONT_ALIGN_RIGHT || wrapWidth < 0 ||
        (origin != FONT_ORIGIN_TOP && origin != FONT_ORIGIN_BASELINE))
        return 0;
    font->align = align;
    font->wrapWidth = wrapWidth;
    font->origin = origin;
    return 1;
}
