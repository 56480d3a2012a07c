// Whether the calling thread runs a handler that the console runs like an
// interrupt (the graphics engine's signal and finish handlers). Such a
// handler runs on whichever thread runs the list, while that thread holds
// console time, so a wait inside it (for the engine, for time, for the
// vertical blank, on a message pipe) could never end. Every service that
// waits asks here first and refuses, as the console refuses a wait from an
// interrupt.
#pragma once

namespace mirl::emu {

bool inHandler();

// Marks the calling thread as running `handler` (named in words, "the
// graphics engine's signal handler") for as long as it lives.
class HandlerScope {
public:
    explicit HandlerScope(const char *handler);
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

private:
    const char *outer_;
};

// The refusal of a wait asked for from a handler: ERROR_ILLEGAL_CONTEXT,
// and a line on the standard error stream that says which handler called
// which service (once per service, so a handler that tries on every frame
// does not flood the terminal).
int refuseWaitInHandler(const char *service);

}  // namespace mirl::emu
