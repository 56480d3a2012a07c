// Records the engine, display, cache and event-flag services the module
// calls, with their arguments, in order, and passes each call on to the
// console. It points the module's call-stub slots at recorders for as long
// as it lives and puts the linked services back afterwards.
#pragma once

#include <mirl/graphics.h>
#include <mirl/services.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "module_records.h"

// The module's call-stub tables. The spy swaps the target of selected slots, and any slot it does
// not name keeps its linked service.
extern "C" mirl::records::StubSlot mirlStubs_sceGe_user[6];
extern "C" mirl::records::StubSlot mirlStubs_sceDisplay[3];
extern "C" mirl::records::StubSlot mirlStubs_ThreadManForUser[13];
extern "C" mirl::records::StubSlot mirlStubs_UtilsForUser[1];

namespace mirl::test {

// One recorded service call: its name and its arguments widened to 64 bits.
struct ServiceCall {
    std::string name;
    std::vector<uint64_t> arguments;
    // The value of graphicsReady when the call was made, kept for inspection but ignored by
    // operator==.
    int graphicsReadyAtCall = 0;

    // Because the comparison covers only name and arguments, expected lists can be written as
    // {name, {arguments}}.
    bool operator==(const ServiceCall &other) const { return name == other.name && arguments == other.arguments; }
};

// gtest uses this to print mismatching calls, with each argument in hex.
inline std::ostream &operator<<(std::ostream &out, const ServiceCall &call) {
    out << call.name << "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) out << (i ? ", " : "") << "0x" << std::hex << call.arguments[i] << std::dec;
    return out << ")";
}

// Turns a pointer into an integer so it can sit in an argument list beside plain values.
inline uint64_t word(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

class ServiceSpy {
public:
    // Sets itself as the active spy before any slot points at a recorder, then saves each slot's
    // current target and replaces it with the matching recorder.
    ServiceSpy() {
        active() = this;
        install(mirlStubs_sceGe_user[0], saved_.edramGetAddr, &edramGetAddr);
        install(mirlStubs_sceGe_user[1], saved_.setCallback, &setCallback);
        install(mirlStubs_sceGe_user[2], saved_.listEnQueue, &listEnQueue);
        install(mirlStubs_sceGe_user[3], saved_.updateStall, &updateStall);
        install(mirlStubs_sceGe_user[4], saved_.listSync, &listSync);
        install(mirlStubs_sceGe_user[5], saved_.drawSync, &drawSync);
        install(mirlStubs_sceDisplay[0], saved_.setMode, &setMode);
        install(mirlStubs_sceDisplay[1], saved_.setFrameBuf, &setFrameBuf);
        install(mirlStubs_sceDisplay[2], saved_.waitVblank, &waitVblank);
        install(mirlStubs_ThreadManForUser[3], saved_.createEventFlag, &createEventFlag);
        install(mirlStubs_UtilsForUser[0], saved_.writeback, &writeback);
    }
    // Puts back exactly the targets the constructor saved, slot by slot, and only then clears the
    // active spy.
    ~ServiceSpy() {
        mirlStubs_sceGe_user[0].target = saved_.edramGetAddr;
        mirlStubs_sceGe_user[1].target = saved_.setCallback;
        mirlStubs_sceGe_user[2].target = saved_.listEnQueue;
        mirlStubs_sceGe_user[3].target = saved_.updateStall;
        mirlStubs_sceGe_user[4].target = saved_.listSync;
        mirlStubs_sceGe_user[5].target = saved_.drawSync;
        mirlStubs_sceDisplay[0].target = saved_.setMode;
        mirlStubs_sceDisplay[1].target = saved_.setFrameBuf;
        mirlStubs_sceDisplay[2].target = saved_.waitVblank;
        mirlStubs_ThreadManForUser[3].target = saved_.createEventFlag;
        mirlStubs_UtilsForUser[0].target = saved_.writeback;
        active() = nullptr;
    }
    // Copies are disallowed because each copy would restore the same slots again when destroyed.
    ServiceSpy(const ServiceSpy &) = delete;
    ServiceSpy &operator=(const ServiceSpy &) = delete;

    // Returns a copy taken under the lock, because recorders may append from driver callbacks
    // while a test is reading.
    std::vector<ServiceCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Filters a fresh copy, so the lock is not held while matching.
    std::vector<ServiceCall> callsOf(const std::string &name) {
        std::vector<ServiceCall> found;
        for (const ServiceCall &call : calls())
            if (call.name == name) found.push_back(call);
        return found;
    }
    std::vector<std::string> names() {
        std::vector<std::string> list;
        for (const ServiceCall &call : calls()) list.push_back(call.name);
        return list;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // The descriptor handed to sceGeSetCallback, as it was at the call.
    SceGeCallbackData callbackData{};

private:
    using Target = void (*)();
    struct Saved {
        Target edramGetAddr, setCallback, listEnQueue, updateStall, listSync, drawSync, setMode, setFrameBuf,
            waitVblank, createEventFlag, writeback;
    };

    // A single pointer shared by all recorders: the stub slots hold plain function pointers with
    // no object, so the recorders find their spy through this.
    static ServiceSpy *&active() {
        static ServiceSpy *spy = nullptr;
        return spy;
    }
    template <class F>
    static void install(records::StubSlot &slot, Target &saved, F *recorder) {
        saved = slot.target;
        slot.target = reinterpret_cast<Target>(recorder);
    }
    template <class F>
    static F *original(Target target) {
        return reinterpret_cast<F *>(target);
    }
    // Appends under the active spy's lock, stamping the current graphicsReady.
    static void record(std::string name, std::vector<uint64_t> arguments) {
        ServiceSpy *spy = active();
        std::lock_guard lock(spy->mutex_);
        spy->calls_.push_back({std::move(name), std::move(arguments), graphicsReady});
    }

    // Each recorder logs its call first and then forwards it to the saved service, so the console
    // still does the work and returns its real result.
    static void *edramGetAddr() {
        record("sceGeEdramGetAddr", {});
        return original<decltype(::sceGeEdramGetAddr)>(active()->saved_.edramGetAddr)();
    }
    static int setCallback(SceGeCallbackData *data) {
        // The descriptor is copied before forwarding, so the spy keeps what was passed even if the
        // caller later changes it.
        active()->callbackData = *data;
        record("sceGeSetCallback", {word(data)});
        return original<decltype(::sceGeSetCallback)>(active()->saved_.setCallback)(data);
    }
    static int listEnQueue(const void *list, void *stall, int callbackId, void *argument) {
        record("sceGeListEnQueue", {word(list), word(stall), static_cast<uint64_t>(callbackId), word(argument)});
        return original<decltype(::sceGeListEnQueue)>(active()->saved_.listEnQueue)(list, stall, callbackId, argument);
    }
    static int updateStall(int listId, void *stall) {
        record("sceGeListUpdateStallAddr", {static_cast<uint64_t>(listId), word(stall)});
        return original<decltype(::sceGeListUpdateStallAddr)>(active()->saved_.updateStall)(listId, stall);
    }
    static int listSync(int listId, int kind) {
        record("sceGeListSync", {static_cast<uint64_t>(listId), static_cast<uint64_t>(kind)});
        return original<decltype(::sceGeListSync)>(active()->saved_.listSync)(listId, kind);
    }
    static int drawSync(int kind) {
        record("sceGeDrawSync", {static_cast<uint64_t>(kind)});
        return original<decltype(::sceGeDrawSync)>(active()->saved_.drawSync)(kind);
    }
    static int setMode(int mode, int width, int height) {
        record("sceDisplaySetMode", {static_cast<uint64_t>(mode), static_cast<uint64_t>(width), static_cast<uint64_t>(height)});
        return original<decltype(::sceDisplaySetMode)>(active()->saved_.setMode)(mode, width, height);
    }
    static int setFrameBuf(void *address, int width, int format, int sync) {
        record("sceDisplaySetFrameBuf", {word(address), static_cast<uint64_t>(width), static_cast<uint64_t>(format),
                                         static_cast<uint64_t>(sync)});
        return original<decltype(::sceDisplaySetFrameBuf)>(active()->saved_.setFrameBuf)(address, width, format, sync);
    }
    static int waitVblank() {
        record("sceDisplayWaitVblankStart", {});
        return original<decltype(::sceDisplayWaitVblankStart)>(active()->saved_.waitVblank)();
    }
    static SceUID createEventFlag(const char *name, int attributes, int bits, void *option) {
        // The flag name becomes part of the record name, so tests can pick out a particular flag
        // by comparing names.
        record(std::string("sceKernelCreateEventFlag:") + name,
               {static_cast<uint64_t>(attributes), static_cast<uint64_t>(bits), word(option)});
        return original<decltype(::sceKernelCreateEventFlag)>(active()->saved_.createEventFlag)(name, attributes, bits,
                                                                                                option);
    }
    static void writeback() {
        record("sceKernelDcacheWritebackInvalidateAll", {});
        original<decltype(::sceKernelDcacheWritebackInvalidateAll)>(active()->saved_.writeback)();
    }

    // Zero until the constructor fills in every slot it replaces.
    Saved saved_{};
    std::mutex mutex_;
    std::vector<ServiceCall> calls_;
};

}  // namespace mirl::test
