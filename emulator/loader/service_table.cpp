/*
 * Builds the table of emulator services that module imports are linked against, from one service
 * list expanded several times. Each entry points at a Counted wrapper that bumps that service's
 * call counter, reports the call to Kernel::serviceCalled by name and forwards to the svc
 * implementation. The enum, the name array and the table all expand the same list in the same
 * order, so one index picks a service's counter, name and entry alike.
 */
#include <array>
#include <atomic>

#include "kernel/kernel.h"
#include "services.h"

namespace mirl::emu {
namespace {

// One enumerator per service in list order; SERVICE_COUNT is the number of services and sizes the
// counters.
enum ServiceIndex : size_t {
#define MIRL_SERVICE_INDEX(lib, index, name, id) INDEX_##name,
    MIRL_ALL_SERVICES(MIRL_SERVICE_INDEX)
#undef MIRL_SERVICE_INDEX
        SERVICE_COUNT
};

// Static storage, so every counter starts at zero; relaxed increments only need to be atomic, not
// ordered.
std::array<std::atomic<uint64_t>, SERVICE_COUNT> callCounts;

constexpr const char *SERVICE_NAMES[] = {
#define MIRL_SERVICE_NAME(lib, index, name, id) #name,
    MIRL_ALL_SERVICES(MIRL_SERVICE_NAME)
#undef MIRL_SERVICE_NAME
};

// Counts each call, then calls the implementation with the same arguments.
template <size_t Index, auto Implementation>
struct Counted;
// This specialisation takes the result and argument types from the implementation's own function
// type.
template <size_t Index, class Result, class... Arguments, Result (*Implementation)(Arguments...)>
struct Counted<Index, Implementation> {
    static Result call(Arguments... arguments) {
        callCounts[Index].fetch_add(1, std::memory_order_relaxed);
        Kernel::serviceCalled(SERVICE_NAMES[Index]);
        return Implementation(arguments...);
    }
};

}  // namespace

const std::vector<ServiceEntry> &serviceTable() {
    // The static_cast checks each implementation against the module's declaration.
#define MIRL_SERVICE_ENTRY(lib, index, name, id)                                                      \
    {#lib, #name, id,                                                                                 \
     reinterpret_cast<void (*)()>(                                                                    \
         &Counted<INDEX_##name, static_cast<decltype(&::name)>(&svc::name)>::call)},
    // Built once, on the first call; the casts to void(*)() erase each signature, so a caller must
    // call through the service's real type.
    static const std::vector<ServiceEntry> table = {MIRL_ALL_SERVICES(MIRL_SERVICE_ENTRY)};
#undef MIRL_SERVICE_ENTRY
    return table;
}

uint64_t serviceCalls(const std::string &name) {
    const auto &table = serviceTable();
    // Linear search by name; an unknown name gives 0, the same as a service never called.
    for (size_t i = 0; i < table.size(); ++i)
        if (name == table[i].name) return callCounts[i].load();
    return 0;
}

}  // namespace mirl::emu
