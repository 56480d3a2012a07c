/*
 * Checks the module record that a linker-marked section points to, reading the export and import
 * tables through bounds-checked console memory. It then writes the address of each matching
 * service into the module's import stub slots. load collects every link first and writes them only
 * after all records pass, so a refused module's stubs are left untouched. start then runs
 * module_start on a new kernel thread, handing it a heap StartRequest through the thread's
 * argument block.
 */
#include "loader/loader.h"

#include <cstring>

#include "kernel/kernel.h"
#include "memory/memory.h"

// The module's record sits in a section of its own; the linker marks its start.
extern "C" const unsigned char __start_mirl_module_info[] __attribute__((weak));
// So does its run-time heap's record (MIRL_HEAP_RECORD_SECTION).
extern "C" const unsigned char __start_mirl_heap_record[] __attribute__((weak));

namespace mirl::emu {
namespace {

using records::ExportEntry;
using records::ImportEntry;
using records::ModuleInfo;
using records::StubSlot;

// Compared with the entryWords field of each import entry; any other value is refused.
constexpr uint8_t IMPORT_ENTRY_WORDS = 5;
constexpr uint8_t EXPORT_ENTRY_WORDS = 4;
constexpr size_t MAX_LIBRARY_NAME = 64;
constexpr const char *LOADER_THREAD = "loader";
constexpr int LOADER_PRIORITY = 16;
constexpr int LOADER_STACK = 0x10000;

// Wraps consolePointer with read access. It yields null when the count elements at address are not
// readable console memory.
template <class T>
const T *readable(const Memory &memory, uint32_t address, size_t count = 1) {
    return consolePointer<const T>(memory, address, count, Access::Read);
}

bool readName(const Memory &memory, uint32_t address, std::string &name) {
    // Reads and checks one byte at a time. A name with no terminator within 64 bytes fails, as
    // does one that runs into unreadable memory.
    for (size_t i = 0; i < MAX_LIBRARY_NAME; ++i) {
        const char *c = readable<char>(memory, address + static_cast<uint32_t>(i));
        if (!c) return false;
        if (*c == '\0') return true;
        name += *c;
    }
    return false;
}

// Loader thread entry: the argument block's first word holds module_start.
struct StartRequest {
    int (*moduleStart)(unsigned int, void *);
    std::vector<uint8_t> block;
};

}  // namespace

const ModuleInfo *Loader::builtInModule() {
    // Being weak, the symbol is null when the section is absent; load then fails with "no module
    // information record".
    return reinterpret_cast<const ModuleInfo *>(__start_mirl_module_info);
}

const records::HeapRecord *Loader::builtInHeapRecord(const Memory &memory) {
    // Read as console memory, like every record of the module's.
    uint32_t address = memory.consoleAddress(__start_mirl_heap_record);
    // consoleAddress gives 0 when the record does not lie in console memory, and the function then
    // returns null.
    return address ? readable<records::HeapRecord>(memory, address) : nullptr;
}

bool Loader::load(const Memory &memory, const ModuleInfo *info, const std::vector<ServiceEntry> &services,
                  LoadedModule &module, std::string &error) {
    module = LoadedModule{};
    auto fail = [&](const std::string &message) {
        error = "the module was refused: " + message;
        return false;
    };
    uint32_t infoAddress = memory.consoleAddress(info);
    // The record must both map to a console address and be readable there before any field is
    // used.
    if (!info || !infoAddress || !readable<ModuleInfo>(memory, infoAddress))
        return fail("no module information record");
    if (info->attributes != 0) return fail("module attributes are not those of a user-mode module");
    // The terminator check lets strnlen and the later assign rely on a bounded name.
    if (info->name[records::MODULE_NAME_BYTES - 1] != '\0') return fail("the module name is not terminated");
    if (info->name[0] == '\0') return fail("the module has no name");
    module.info = info;
    module.name.assign(info->name, strnlen(info->name, records::MODULE_NAME_BYTES));
    module.version[0] = info->version[0];
    module.version[1] = info->version[1];

    // Exports: one entry, bracketed by zero words, naming module_start and the record.
    if (info->exportEnd - info->exportStart != sizeof(ExportEntry) || info->exportEnd < info->exportStart)
        return fail("the export table does not hold exactly one entry");
    // The words just before and just after the table must be readable and zero.
    const auto *before = readable<uint32_t>(memory, info->exportStart - 4);
    const auto *after = readable<uint32_t>(memory, info->exportEnd);
    const auto *exported = readable<ExportEntry>(memory, info->exportStart);
    if (!before || !after || !exported || *before != 0 || *after != 0)
        return fail("the export entry is not bracketed by zero words");
    if (exported->entryWords != EXPORT_ENTRY_WORDS || exported->functionCount != 1 || exported->variableCount != 1)
        return fail("the export entry does not list one function and one variable");
    // Four words are read: two identifiers, the module_start address and the record's address.
    const auto *entries = readable<uint32_t>(memory, exported->entryTable, 4);
    if (!entries || entries[0] != records::MODULE_START_ID || entries[1] != records::MODULE_INFO_ID)
        return fail("the export entry does not name module_start and the module record");
    // The exported record must be this very record, compared by console address.
    if (entries[3] != infoAddress) return fail("the export entry names another module record");
    if (!readable<uint8_t>(memory, entries[2])) return fail("module_start lies outside the module");
    module.moduleStart = entries[2];

    // Imports: bracketed by zero words, 20-byte entries.
    uint32_t span = info->importEnd - info->importStart;
    if (info->importEnd < info->importStart || span % sizeof(ImportEntry) != 0)
        return fail("the import table bounds do not hold whole entries");
    const auto *importBefore = readable<uint32_t>(memory, info->importStart - 4);
    const auto *importAfter = readable<uint32_t>(memory, info->importEnd);
    if (!importBefore || !importAfter || *importBefore != 0 || *importAfter != 0)
        return fail("the import table is not bracketed by zero words");
    std::vector<std::pair<StubSlot *, void (*)()>> links;
    // Steps through the table one whole entry at a time; the span check above guarantees no
    // partial entry at the end.
    for (uint32_t at = info->importStart; at < info->importEnd; at += sizeof(ImportEntry)) {
        const auto *entry = readable<ImportEntry>(memory, at);
        ImportedLibrary library;
        if (!entry || !readName(memory, entry->libraryName, library.name))
            return fail("an import entry has no readable library name");
        if (entry->entryWords != IMPORT_ENTRY_WORDS || entry->variableCount != 0)
            return fail("import entry of " + library.name + " is not a five-word function entry");
        library.attributes = entry->attributes;
        library.entryWords = entry->entryWords;
        const auto *ids = readable<uint32_t>(memory, entry->identifierTable, entry->functionCount);
        // The stub table is checked for write access because the slots are patched below.
        auto *slots = consolePointer<StubSlot>(memory, entry->stubTable, entry->functionCount, Access::Write);
        if (!ids || !slots) return fail("the tables of " + library.name + " lie outside the module");
        for (size_t i = 0; i < entry->functionCount; ++i) {
            library.identifiers.push_back(ids[i]);
            void (*target)() = nullptr;
            // Matches both identifier and library name. If several services match, the last one
            // listed wins.
            for (const auto &service : services)
                if (service.id == ids[i] && library.name == service.library) target = service.implementation;
            library.linked.push_back(target != nullptr);
            // Links are only collected here; unmatched slots keep their contents and are counted.
            if (target) links.emplace_back(&slots[i], target);
            else module.unlinkedStubs++;
        }
        module.imports.push_back(std::move(library));
    }
    // Only a module whose records are all sound gets linked.
    for (auto &[slot, target] : links) slot->target = target;
    module.linkedStubs = links.size();
    return true;
}

bool Loader::start(Kernel &kernel, const LoadedModule &module, const std::vector<uint8_t> &argumentBlock,
                   std::string &error) {
    // The request lives on the heap so that it outlives this call. module_start's console address
    // becomes a callable pointer.
    auto *request = new StartRequest{reinterpret_cast<int (*)(unsigned int, void *)>(uintptr_t{module.moduleStart}),
                                     argumentBlock};
    auto entry = [](unsigned int, void *argument) -> int {
        // startThread is given the address and size of the request pointer, so the argument
        // block's first word holds that pointer.
        auto *start = *static_cast<StartRequest **>(argument);
        start->moduleStart(static_cast<unsigned int>(start->block.size()),
                           start->block.empty() ? nullptr : start->block.data());
        return 0;
    };
    int thread = kernel.createThread(LOADER_THREAD, entry, LOADER_PRIORITY, LOADER_STACK, 0);
    if (thread < 0 || kernel.startThread(thread, sizeof request, &request) < 0) {
        error = "cannot start the loader thread";
        // The thread never got the request here, so it is freed before reporting failure.
        delete request;
        return false;
    }
    return true;
}

}  // namespace mirl::emu
