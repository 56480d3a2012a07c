// The records the console's module loader reads: the module information
// record, the export entry and the import entries, all with 32-bit address
// fields. The module lays them out in assembly (they need link-time
// addresses in 32-bit words); these structures describe the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirl::records {

constexpr uint32_t MODULE_START_ID = 0xD632ACDB;  // export: the module start entry
constexpr uint32_t MODULE_INFO_ID = 0xF01D73A7;   // export: the module information record
constexpr size_t MODULE_NAME_BYTES = 28;

struct ModuleInfo {
    uint16_t attributes;
    uint8_t version[2];
    char name[MODULE_NAME_BYTES];
    uint32_t smallDataBase;
    uint32_t exportStart;
    uint32_t exportEnd;
    uint32_t importStart;
    uint32_t importEnd;
};
static_assert(sizeof(ModuleInfo) == 52);

struct ExportEntry {
    uint32_t libraryName;
    uint16_t version;
    uint16_t attributes;
    uint8_t entryWords;
    uint8_t variableCount;
    uint16_t functionCount;
    uint32_t entryTable;
};
static_assert(sizeof(ExportEntry) == 16);

struct ImportEntry {
    uint32_t libraryName;
    uint16_t version;
    uint16_t attributes;
    uint8_t entryWords;
    uint8_t variableCount;
    uint16_t functionCount;
    uint32_t identifierTable;
    uint32_t stubTable;
};
static_assert(sizeof(ImportEntry) == 20);

// The run-time heap's account of itself, kept by the module's heap in a
// section of its own (MIRL_HEAP_RECORD_SECTION; the linker marks its start
// as __start_mirl_heap_record), where the console finds it as it finds the
// module information record, and reads it at the end of a run. 32-bit
// fields, as the console's size_t is.
#define MIRL_HEAP_RECORD_SECTION "mirl_heap_record"
constexpr uint32_t HEAP_REQUEST_BEYOND_32_BITS = 0xFFFFFFFF;

struct HeapRecord {
    uint32_t size;                  // bytes of the heap block, taken or still to be taken
    uint32_t taken;                 // 1 once the block has been taken from the user partition
    uint32_t bytesInUse;            // payload bytes of the live allocations
    uint32_t peakBytesInUse;        // the most bytesInUse has been
    uint32_t failedAllocations;     // requests that returned null
    uint32_t largestFailedRequest;  // bytes asked for by the largest of them (HEAP_REQUEST_BEYOND_32_BITS: that or more)
};
static_assert(sizeof(HeapRecord) == 24);

// One 8-byte call-stub slot: the service the stub jumps to.
struct alignas(8) StubSlot {
    void (*target)();
};
static_assert(sizeof(StubSlot) == 8);

}  // namespace mirl::records

// A call stub that has not been linked jumps here: a plain return of 0.
extern "C" void mirlUnlinkedService();
