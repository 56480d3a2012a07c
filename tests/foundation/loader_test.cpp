// The module records and the loader that reads them.
#include <gtest/gtest.h>
#include <mirl/services.h>

#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "loader/loader.h"
#include "memory/memory.h"
#include "module_records.h"
#include "services.h"

namespace {

using namespace mirl;
using records::ExportEntry;
using records::ImportEntry;
using records::ModuleInfo;
using records::StubSlot;

// Truncates a host pointer to the 32-bit console address the records store, so it only round-trips
// for objects placed below 4 GiB, as console memory is.
uint32_t address(const void *pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
template <class T>
const T *at(uint32_t address) {
    // The inverse of address: turns a 32-bit address stored in a record back into a host pointer,
    // with no check that anything valid lies there.
    return reinterpret_cast<const T *>(uintptr_t{address});
}

const ModuleInfo &builtIn() { return *emu::Loader::builtInModule(); }

TEST(ModuleRecords, InformationRecordHoldsNameVersionAndBounds) {
    const ModuleInfo &info = builtIn();
    // The information record must sit on a 16-byte boundary; FakeModule's alignas(16) mirrors
    // this.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&info) % 16, 0u);
    EXPECT_EQ(info.attributes, 0);
    EXPECT_EQ(info.version[0], 1);
    EXPECT_EQ(info.version[1], 1);
    // The array is 28 bytes, so memcmp also checks that every byte after the quoted name up to the
    // 28th is zero, not just the text.
    char expected[28] = "\"mirl_game\"";
    EXPECT_EQ(std::memcmp(info.name, expected, sizeof expected), 0) << "the quotes are part of the name";
    // The export span holds exactly one entry; the loader refuses any other size (see the "export
    // bounds" damage).
    EXPECT_EQ(info.exportEnd - info.exportStart, sizeof(ExportEntry));
    // Any number of import entries is allowed, but the span must divide evenly into whole entries.
    EXPECT_EQ((info.importEnd - info.importStart) % sizeof(ImportEntry), 0u);
    // Zero-filled up to 64 bytes.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&info);
    // Every byte from the end of ModuleInfo up to offset 64 must be zero, so stray data after the
    // record fails here.
    for (size_t i = sizeof(ModuleInfo); i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(ModuleRecords, ExportEntryNamesModuleStartAndTheRecord) {
    const ModuleInfo &info = builtIn();
    // A zero word must sit just before and just after the export table; the loader checks these
    // guards, as the "export guard" damage shows.
    EXPECT_EQ(*at<uint32_t>(info.exportStart - 4), 0u);
    EXPECT_EQ(*at<uint32_t>(info.exportEnd), 0u);
    const auto &entry = *at<ExportEntry>(info.exportStart);
    EXPECT_EQ(entry.libraryName, 0u);
    EXPECT_EQ(entry.version, 0);
    // The same attribute and size values that buildFake writes into the fake's export entry.
    EXPECT_EQ(entry.attributes, 0x8000);
    EXPECT_EQ(entry.entryWords, 4);
    EXPECT_EQ(entry.variableCount, 1);
    EXPECT_EQ(entry.functionCount, 1);
    // With one function and one variable, the table holds two identifiers followed by their two
    // values.
    const auto *table = at<uint32_t>(entry.entryTable);
    EXPECT_EQ(table[0], 0xD632ACDBu);
    EXPECT_EQ(table[1], 0xF01D73A7u);
    // The variable value is the record's own address.
    EXPECT_EQ(table[3], address(&info));
    // The function value must equal the module-start address the booted console recorded for the
    // built-in module.
    EXPECT_EQ(table[2], emu::console().module().moduleStart);
}

// One import library as the test expects it; the identifier order must match the module's table
// exactly.
struct ExpectedLibrary {
    const char *name;
    uint16_t attributes;
    std::vector<uint32_t> identifiers;
};

// Listed in the order the import entries appear in the built-in module, since the test walks both
// side by side.
const std::vector<ExpectedLibrary> EXPECTED_IMPORTS = {
    {"sceDisplay", 0x4001, {0x0E20F177, 0x289D82FE, 0x984C27E7, 0x9C6EAAD7}},
    {"sceGe_user", 0x4001, {0xE47E40E4, 0xA4FC06A4, 0xAB49E76A, 0xE0D68148, 0x03444EB4, 0xB287BD61}},
    {"sceCtrl", 0x4001, {0x3A622550, 0x1F803938, 0x6A2774F3, 0x1F4011E6}},
    // Removing and renaming serve saves that replace a file only once the
    // new one is whole.
    {"IoFileMgrForUser", 0x4001,
     {0x109F50BC, 0x810C4BC3, 0x6A638D83, 0x42EC03AC, 0x27EB27B8, 0xB29DDF9C, 0xEB092469, 0x55F4717D, 0xACE946E8,
      0xF27A9C51, 0x779103A0, 0xE3EB004C, 0x06A70004, 0x1117C65F}},
    {"ModuleMgrForUser", 0x4001, {0xD675EBB8}},
    {"StdioForUser", 0x4001, {0x172D316E, 0xA6BAB2E9, 0xF78BA90A}},
    {"SysMemUserForUser", 0x4000, {0x237DBD4F, 0x9D9A5BA1, 0xB6D61D02, 0xA291F107}},
    // The first five are the services the system calls; the message-pipe
    // services serve the run-time library's pipes.
    {"ThreadManForUser", 0x4001,
     {0x446D8DE6, 0xF475845D, 0xCEADEB47, 0x55C20A00, 0x1FB15A32, 0x7C0DC2A0, 0xF0B7DA1C, 0x876DBFAD, 0x884C9F90,
      0x74829B76, 0xDF52098F, 0x349B864D, 0x33BE4024, 0x293B45B8, 0xAA73C935, 0x809CE29B, 0x278C0DF5, 0x9ACE131E,
      0x82826F70, 0xD59EAD2F, 0xD6DA4BA1, 0x28B6489C, 0x3F53E640, 0x4E3A1105, 0x58B1F937, 0xE81CAF8F, 0x349D6D6C,
      0x82BC5777, 0x369ED59D}},
    {"UtilsForUser", 0x4001, {0xB435DEC5}},
    {"LoadExecForUser", 0x4001, {0x05572A5F, 0x4AC57943}},
    {"sceRtc", 0x4001, {0x3F7AD767, 0xC41C2853}},
    {"sceAudio", 0x4001, {0x5EC81C55, 0x6FC46853, 0x8C1009B2, 0x136CAF51, 0x13F592BC, 0xCB2E439E, 0xE9D97901}},
};

TEST(ModuleRecords, ImportTablesListTheLibrariesInOrder) {
    const ModuleInfo &info = builtIn();
    EXPECT_EQ(*at<uint32_t>(info.importStart - 4), 0u);
    EXPECT_EQ(*at<uint32_t>(info.importEnd), 0u);
    // Fatal on mismatch so the loop below never reads past importEnd.
    ASSERT_EQ((info.importEnd - info.importStart) / sizeof(ImportEntry), EXPECTED_IMPORTS.size());
    for (size_t i = 0; i < EXPECTED_IMPORTS.size(); ++i) {
        const auto &expected = EXPECTED_IMPORTS[i];
        // Entry i lies i entry-sizes past importStart; for example, i = 2 reads the third entry,
        // two entry-sizes in.
        const auto &entry = *at<ImportEntry>(info.importStart + static_cast<uint32_t>(i * sizeof(ImportEntry)));
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(at<char>(entry.libraryName), expected.name);
        EXPECT_EQ(entry.version, 0);
        EXPECT_EQ(entry.attributes, expected.attributes);
        EXPECT_EQ(entry.entryWords, 5);
        EXPECT_EQ(entry.variableCount, 0);
        // Fatal so the identifier and stub tables are never read beyond the count the test
        // expects.
        ASSERT_EQ(entry.functionCount, expected.identifiers.size());
        const auto *ids = at<uint32_t>(entry.identifierTable);
        // Comparing vectors checks both the identifiers and their order in one assertion.
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + entry.functionCount), expected.identifiers);
        // Every stub is linked in the booted console.
        const auto *slots = at<StubSlot>(entry.stubTable);
        // A slot still pointing at mirlUnlinkedService would mean the booted console found no
        // service for that identifier.
        for (size_t f = 0; f < entry.functionCount; ++f) EXPECT_NE(slots[f].target, &mirlUnlinkedService) << f;
    }
    // The console's own count must agree with the per-slot check above.
    EXPECT_EQ(emu::console().module().unlinkedStubs, 0u);
}

// The first four bytes of the SHA-1 digest of `text`, as a little-endian word.
uint32_t sha1Identifier(const std::string &text) {
    // The standard SHA-1 initial state.
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> message(text.begin(), text.end());
    // The length in bits is taken before padding, because the padding bytes are not part of the
    // message.
    const uint64_t bits = uint64_t{message.size()} * 8;
    // The single 1 bit that starts the padding.
    message.push_back(0x80);
    while (message.size() % 64 != 56) message.push_back(0);
    // The bit length is stored big-endian in the last 8 bytes, so that 17-byte example becomes one
    // 64-byte block ending in 136.
    for (int i = 7; i >= 0; --i) message.push_back(static_cast<uint8_t>(bits >> (i * 8)));
    // Only called with shifts of 1, 5 and 30, so neither shift reaches 32.
    auto rotate = [](uint32_t value, int by) { return value << by | value >> (32 - by); };
    for (size_t block = 0; block < message.size(); block += 64) {
        uint32_t w[80];
        // Message words are read big-endian, as SHA-1 requires.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t{message[block + 4 * i]} << 24 | uint32_t{message[block + 4 * i + 1]} << 16 |
                   uint32_t{message[block + 4 * i + 2]} << 8 | message[block + 4 * i + 3];
        // Expands the 16 words to the 80-word schedule.
        for (int i = 16; i < 80; ++i) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            // The round function and constant change every 20 rounds.
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            // Each round mixes in the rotated a, the round function, e, the constant and that
            // round's schedule word.
            uint32_t next = rotate(a, 5) + f + e + k + w[i];
            // Shifts the five working values along one place, with b rotated by 30.
            e = d, d = c, c = rotate(b, 30), b = a, a = next;
        }
        // The block's result is added onto the running state, which carries into the next block.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    // The digest's first bytes are h[0], most significant first; read little-endian.
    return (h[0] >> 24) | (h[0] >> 8 & 0xFF00) | (h[0] << 8 & 0xFF0000) | h[0] << 24;
}

// A service's identifier comes from its name: a typing slip in the table
// would link the module to nothing on the console.
TEST(ModuleRecords, EveryIdentifierIsTheDigestOfItsServicesName) {
    // A known pair checks the digest itself before it is trusted against the whole table.
    EXPECT_EQ(sha1Identifier("sceDisplaySetMode"), 0x0E20F177u);
    // Every service's id must equal the digest of its name.
    for (const auto &service : emu::serviceTable())
        EXPECT_EQ(service.id, sha1Identifier(service.name)) << service.library << " " << service.name;
}

// Both calls go through the built-in module's linked stubs; 0x04000000 is where the memory tests
// find video memory.
TEST(ModuleRecords, LinkedStubsReachTheConsole) {
    // A stub call goes through its slot to the emulator's service.
    EXPECT_EQ(sceGeEdramGetAddr(), reinterpret_cast<void *>(uintptr_t{0x04000000}));
    EXPECT_EQ(sceKernelStdout(), 1);
}

// A small module of the test's own, in console memory, that the loader reads.
struct FakeModule {
    // Aligned like the built-in record, so the fake passes the same alignment rule.
    alignas(16) ModuleInfo info;
    // This guard and the three like it must stay zero; damage cases set them to check that the
    // loader reads the words around each table.
    uint32_t exportGuardBefore = 0;
    // Exactly one export entry, bounded by the two guards around it.
    ExportEntry exported;
    uint32_t exportGuardAfter = 0;
    uint32_t entryTable[4];
    uint32_t importGuardBefore = 0;
    // A one-element array so that &imported[1] gives the end of the import span.
    ImportEntry imported[1];
    uint32_t importGuardAfter = 0;
    char libraryName[16] = "sceDisplay";
    uint32_t identifiers[2] = {0x984C27E7, 0x12345678};  // a known service and one nobody implements
    // One stub slot per identifier; the loader writes the linked service into each.
    StubSlot slots[2];
};
// A static, so it lies in the module's data, which is console memory, and the capture-less damage
// lambdas can reach it.
FakeModule fake;

// Has the module-start signature; only its address is used, in the export entry table.
int fakeModuleStart(unsigned int, void *) { return 0; }

void buildFake() {
    // Starts from a fresh object, so guards and slots reset after a damage case has changed them.
    fake = FakeModule{};
    // Zeroes every byte of the record, padding included, so the name is terminated and the unused
    // fields are zero.
    std::memset(&fake.info, 0, sizeof fake.info);
    // Five bytes copy "fake" with its terminating zero.
    std::memcpy(fake.info.name, "fake", 5);
    fake.info.version[0] = 1;
    // Each span covers exactly one entry.
    fake.info.exportStart = address(&fake.exported);
    fake.info.exportEnd = address(&fake.exported + 1);
    fake.info.importStart = address(&fake.imported[0]);
    fake.info.importEnd = address(&fake.imported[1]);
    // Fields in order: library name, version, attributes, entry words, variable count, function
    // count, table; the same values the built-in export has.
    fake.exported = {0, 0, 0x8000, 4, 1, 1, address(fake.entryTable)};
    fake.entryTable[0] = 0xD632ACDB;
    fake.entryTable[1] = 0xF01D73A7;
    fake.entryTable[2] = address(reinterpret_cast<const void *>(&fakeModuleStart));
    fake.entryTable[3] = address(&fake.info);
    // Five words per entry, no variables and two functions, with the identifier and stub tables
    // that follow in the struct.
    fake.imported[0] = {address(fake.libraryName), 0, 0x4001, 5, 0, 2, address(fake.identifiers), address(fake.slots)};
    // Both slots start unlinked, so a test can see which ones the loader changed.
    fake.slots[0].target = fake.slots[1].target = &mirlUnlinkedService;
}

TEST(Loader, LinksKnownIdentifiersAndLeavesTheRestReturningZero) {
    buildFake();
    emu::LoadedModule module;
    std::string error;
    // The memory object lets the loader check that the addresses in the records are console
    // memory.
    ASSERT_TRUE(emu::Loader::load(emu::console().memory(), &fake.info, emu::serviceTable(), module, error)) << error;
    EXPECT_EQ(module.name, "fake");
    // Of the two identifiers, only the first is in the service table.
    EXPECT_EQ(module.linkedStubs, 1u);
    EXPECT_EQ(module.unlinkedStubs, 1u);
    EXPECT_NE(fake.slots[0].target, &mirlUnlinkedService);
    ASSERT_EQ(fake.slots[1].target, &mirlUnlinkedService);
    // An unlinked slot is called as two different signatures to show it gives zero for an integer
    // result and null for a pointer result.
    auto unlinked = reinterpret_cast<int (*)(int, int)>(fake.slots[1].target);
    EXPECT_EQ(unlinked(7, 8), 0);
    auto unlinkedPointer = reinterpret_cast<void *(*)()>(fake.slots[1].target);
    EXPECT_EQ(unlinkedPointer(), nullptr);
}

TEST(Loader, ServicesMissingFromTheConsoleStayUnlinked) {
    buildFake();
    // An empty service table means no identifier can match, so both slots stay unlinked while the
    // load still succeeds.
    std::vector<emu::ServiceEntry> none;
    emu::LoadedModule module;
    std::string error;
    ASSERT_TRUE(emu::Loader::load(emu::console().memory(), &fake.info, none, module, error)) << error;
    EXPECT_EQ(module.unlinkedStubs, 2u);
    EXPECT_EQ(fake.slots[0].target, &mirlUnlinkedService);
}

// One way to corrupt the fake: a trace label, the corrupting function, and text the error must
// contain.
struct Damage {
    const char *what;
    void (*apply)();
    const char *message;
};

// Slot 0 would link to a known service, so its staying unlinked shows each refusal comes before
// any linking.
TEST(Loader, RefusesDamagedRecordsAndLinksNothing) {
    const Damage damages[] = {
        {"unterminated name", [] { std::memset(fake.info.name, 'x', sizeof fake.info.name); }, "name"},
        {"kernel attributes", [] { fake.info.attributes = 0x1000; }, "attributes"},
        {"export bounds", [] { fake.info.exportEnd += 4; }, "export"},
        {"export guard", [] { fake.exportGuardBefore = 1; }, "zero words"},
        {"wrong export identifier", [] { fake.entryTable[0] = 0x11111111; }, "module_start"},
        {"import bounds", [] { fake.info.importEnd -= 2; }, "import table bounds"},
        {"import guard", [] { fake.importGuardAfter = 7; }, "zero words"},
        {"import table outside memory", [] { fake.imported[0].stubTable = 0x00100000; }, "outside"},
        {"entry length", [] { fake.imported[0].entryWords = 4; }, "five-word"},
    };
    // Each case, such as importEnd -= 2 leaving a span that is not a whole number of entries, is
    // checked against a freshly built fake.
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.what);
        // Rebuilding first keeps each damage apart from the ones before it.
        buildFake();
        damage.apply();
        emu::LoadedModule module;
        std::string error;
        EXPECT_FALSE(emu::Loader::load(emu::console().memory(), &fake.info, emu::serviceTable(), module, error));
        // Every refusal says "refused", plus the case's own text.
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        EXPECT_NE(error.find(damage.message), std::string::npos) << error;
        EXPECT_EQ(fake.slots[0].target, &mirlUnlinkedService);
    }
}

}  // namespace
