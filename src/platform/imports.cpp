// The module's import tables and call stubs.
//
// For each imported library: its name, a table of function identifiers and
// a table of 8-byte stub slots. Each service declared in <mirl/services.h>
// is a tiny call stub that jumps through its slot; a slot holds
// mirlUnlinkedService (return 0) until the loader links it.
#include <mirl/services.h>

#include "module_records.h"
#include "service_table.h"

using mirl::records::StubSlot;

#define MIRL_IDENTIFIER(lib, index, name, id) id,
#define MIRL_UNLINKED_SLOT(lib, index, name, id) {&mirlUnlinkedService},
#define MIRL_LIBRARY_TABLES(lib, attributes, count, LIST)                     \
    extern "C" const char mirlLibName_##lib[] = #lib;                        \
    extern "C" const uint32_t mirlIds_##lib[count] = {LIST(MIRL_IDENTIFIER)}; \
    extern "C" {                                                              \
    StubSlot mirlStubs_##lib[count] = {LIST(MIRL_UNLINKED_SLOT)};             \
    }                                                                         \
    static_assert(sizeof(mirlIds_##lib) == (count) * sizeof(uint32_t));

MIRL_IMPORT_LIBRARIES(MIRL_LIBRARY_TABLES)

// The import entries, 20 bytes each. The link gathers them, with those a
// module adds itself (MIRL_IMPORT_SERVICE), between __mirl_import_start and
// __mirl_import_end, a zero word before and after (cmake/mirl_host_data.ld).
#define MIRL_IMPORT_ENTRY(lib, attributes, count, LIST) \
    ".4byte mirlLibName_" #lib "\n"                     \
    ".2byte 0\n"                                        \
    ".2byte " #attributes "\n"                          \
    ".byte 5\n"                                         \
    ".byte 0\n"                                         \
    ".2byte " #count "\n"                               \
    ".4byte mirlIds_" #lib "\n"                         \
    ".4byte mirlStubs_" #lib "\n"

asm(".pushsection .mirl_import_entries,\"aw\"\n"
    ".balign 4\n" MIRL_IMPORT_LIBRARIES(MIRL_IMPORT_ENTRY)
    ".popsection\n");

// The call stubs: a jump through the slot, arguments untouched.
#if defined(__x86_64__)
#define MIRL_CALL_STUB(lib, index, name, id)          \
    ".globl " #name "\n"                              \
    ".type " #name ", @function\n"                    \
    ".balign 8\n" #name ":\n"                         \
    "jmp *mirlStubs_" #lib "+8*" #index "(%rip)\n"    \
    ".size " #name ", .-" #name "\n"
asm(".pushsection .text.mirl_stubs,\"ax\",@progbits\n"
    ".globl mirlUnlinkedService\n"
    ".type mirlUnlinkedService, @function\n"
    "mirlUnlinkedService:\n"
    "xorl %eax, %eax\n"
    "ret\n"
    ".size mirlUnlinkedService, .-mirlUnlinkedService\n" MIRL_ALL_SERVICES(MIRL_CALL_STUB)
    ".popsection\n");
#elif defined(__mips__)
#define MIRL_CALL_STUB(lib, index, name, id)               \
    ".globl " #name "\n"                                   \
    ".type " #name ", @function\n"                         \
    ".ent " #name "\n" #name ":\n"                         \
    "lui $t9, %hi(mirlStubs_" #lib "+8*" #index ")\n"      \
    "lw $t9, %lo(mirlStubs_" #lib "+8*" #index ")($t9)\n"  \
    "jr $t9\n"                                             \
    "nop\n"                                                \
    ".end " #name "\n"                                     \
    ".size " #name ", .-" #name "\n"
asm(".pushsection .text.mirl_stubs,\"ax\",@progbits\n"
    ".set push\n"
    ".set noreorder\n"
    ".set noat\n"
    ".globl mirlUnlinkedService\n"
    ".type mirlUnlinkedService, @function\n"
    ".ent mirlUnlinkedService\n"
    "mirlUnlinkedService:\n"
    "move $v1, $zero\n"
    "jr $ra\n"
    "move $v0, $zero\n"
    ".end mirlUnlinkedService\n"
    ".size mirlUnlinkedService, .-mirlUnlinkedService\n" MIRL_ALL_SERVICES(MIRL_CALL_STUB)
    ".set pop\n"
    ".popsection\n");
#else
#error "call stubs are written for x86-64 and MIPS"
#endif
