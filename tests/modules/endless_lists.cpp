// A module whose display list never ends: with `--arg jump` it jumps to its
// own start, with `--arg call` it calls its own start until the calls nest
// too deep. Then it waits for the vertical blank for ever.
#include <mirl/ge.h>
#include <mirl/services.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int CALL = 0x0A;  // the call command; ge.h names the others
alignas(16) uint32_t list[4];

uint32_t command(int opcode, uint32_t argument) { return uint32_t(opcode) << 24 | (argument & 0xFFFFFF); }

}  // namespace

int main(int argc, char *argv[]) {
    const bool call = argc > 1 && std::strcmp(argv[1], "call") == 0;
    const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list));
    list[0] = command(GE_CMD_ADDRESS_BASE, (start >> 24 & 0xF) << 16);  // the high bits of the target
    list[1] = command(call ? CALL : GE_CMD_JUMP, start);
    list[2] = command(GE_CMD_FINISH, 0);
    list[3] = command(GE_CMD_END, 0);
    sceGeListSync(sceGeListEnQueue(list, nullptr, -1, nullptr), 0);
    for (;;) sceDisplayWaitVblankStart();
}
