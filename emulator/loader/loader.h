// The module loader: reads the module's records, links its imports to the
// emulator's services by identifier and starts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_records.h"
#include "services.h"

namespace mirl::emu {

class Kernel;
class Memory;

struct ImportedLibrary {
    std::string name;
    uint16_t attributes;
    uint8_t entryWords;
    std::vector<uint32_t> identifiers;
    std::vector<bool> linked;
};

struct LoadedModule {
    const records::ModuleInfo *info = nullptr;
    std::string name;  // the name field as stored, quotes included
    uint8_t version[2] = {0, 0};
    uint32_t moduleStart = 0;  // console address of module_start
    std::vector<ImportedLibrary> imports;
    size_t linkedStubs = 0;
    size_t unlinkedStubs = 0;
};

class Loader {
public:
    // Checks the records at `info`, read as console memory of `memory`, and
    // links every stub whose identifier is in `services`; the others stay
    // plain returns of 0. False with a message when a record is damaged
    // (nothing is linked then).
    static bool load(const Memory &memory, const records::ModuleInfo *info, const std::vector<ServiceEntry> &services,
                     LoadedModule &module, std::string &error);
    // The record of the module linked into this executable, or nullptr.
    static const records::ModuleInfo *builtInModule();
    // Its run-time heap's record, in console memory, or nullptr when the
    // module has no run-time heap.
    static const records::HeapRecord *builtInHeapRecord(const Memory &memory);
    // Calls module_start with the argument block on a new loader thread of `kernel`.
    static bool start(Kernel &kernel, const LoadedModule &module, const std::vector<uint8_t> &argumentBlock,
                      std::string &error);
};

}  // namespace mirl::emu
