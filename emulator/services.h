// The emulator's implementations of the console services, one function per
// service with exactly the signature of the module's declaration. Each area
// defines its own (display, engine, kernel, memory, pad, storage); the
// loader links them to the module's stubs by identifier.
#pragma once

#include <mirl/services.h>

#include <cstdint>
#include <string>
#include <vector>

#include "service_table.h"

namespace mirl::emu::svc {
#define MIRL_DECLARE_SERVICE(lib, index, name, id) decltype(::name) name;
MIRL_ALL_SERVICES(MIRL_DECLARE_SERVICE)
#undef MIRL_DECLARE_SERVICE
}  // namespace mirl::emu::svc

namespace mirl::emu {

struct ServiceEntry {
    const char *library;
    const char *name;
    uint32_t id;
    void (*implementation)();  // through a counting wrapper
};

// Every service the emulator implements, in import-table order.
const std::vector<ServiceEntry> &serviceTable();
// Calls of a service since start, by name.
uint64_t serviceCalls(const std::string &name);

}  // namespace mirl::emu
