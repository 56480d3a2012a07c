/*
 * Records, per host thread, which handler is running, so that a service that would wait can
 * refuse. HandlerScope saves the outer value and restores it when it ends, so scopes nest.
 * refuseWaitInHandler always returns ERROR_ILLEGAL_CONTEXT, and reports each service name once
 * across all threads.
 */
#include "kernel/handler_context.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "errors.h"

namespace mirl::emu {
namespace {

thread_local const char *runningHandler = nullptr;

}  // namespace

bool inHandler() { return runningHandler != nullptr; }

HandlerScope::HandlerScope(const char *handler) : outer_(runningHandler) { runningHandler = handler; }

HandlerScope::~HandlerScope() { runningHandler = outer_; }

int refuseWaitInHandler(const char *service) {
    static std::mutex mutex;
    static std::set<std::string> refused;
    bool first;
    {
        std::lock_guard lock(mutex);
        // insert reports true only for a name not yet in the set, so the message below is printed
        // once per service name.
        first = refused.insert(service).second;
    }
    if (first)
        std::fprintf(stderr,
                     "mirl: %s called %s, which waits; a handler runs like an interrupt and may not wait: refused "
                     "with 0x%08X (said once per service)\n",
                     runningHandler ? runningHandler : "a handler", service,
                     static_cast<unsigned>(ERROR_ILLEGAL_CONTEXT));
    return ERROR_ILLEGAL_CONTEXT;
}

}  // namespace mirl::emu
