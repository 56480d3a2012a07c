#include "console.h"

#include <cmath>

#include "display/display.h"
#include "kernel/kernel.h"
#include "memory/memory.h"

namespace mirl::emu {

Console &Console::instance() {
    static Console *console = new Console();
    return *console;
}

bool Console::boot(std::string &error) {
    if (booted_) return true;
    const Memory &memory = Memory::instance();
    if (!memory.error().empty()) {
        error = "console memory: " + memory.error();
        return false;
    }
    if (!Loader::load(Loader::builtInModule(), serviceTable(), module_, error)) return false;
    Kernel::instance().setVblankHandler([](uint64_t number) { Display::instance().onVblank(number); });
    booted_ = true;
    return true;
}

std::vector<uint8_t> Console::argumentBlock(const std::string &modulePath, const std::vector<std::string> &arguments) {
    std::vector<uint8_t> block(modulePath.begin(), modulePath.end());
    block.push_back(0);
    for (const auto &argument : arguments) {
        block.insert(block.end(), argument.begin(), argument.end());
        block.push_back(0);
    }
    return block;
}

bool Console::run(const RunOptions &options, RunResult &result, std::string &error) {
    if (!boot(error)) return false;
    if (ran_) {
        error = "the module has already run in this process";
        return false;
    }
    if (!(options.seconds >= 0) || !std::isfinite(options.seconds)) {
        error = "the run time must be a number of seconds, 0 or more";
        return false;
    }
    ran_ = true;
    Kernel &kernel = Kernel::instance();
    kernel.setRealtime(options.realtime);
    kernel.beginRun(static_cast<uint64_t>(std::llround(options.seconds * 1e6)));
    if (!Loader::start(module_, argumentBlock(options.modulePath, options.arguments), error)) return false;
    result.moduleStopped = kernel.waitForRunEnd() == Kernel::RunEnd::ModuleStopped;
    result.consoleTime = kernel.now();
    return true;
}

}  // namespace mirl::emu
