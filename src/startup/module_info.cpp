// The module information record and the export entry that the console's
// module loader reads. Both hold 32-bit link-time addresses, so they are laid
// out in assembly.
//
// A module built with its own name or thread settings compiles this file
// with MIRL_MODULE_NAME, MIRL_MAIN_THREAD_PRIORITY and
// MIRL_MAIN_THREAD_STACK_SIZE defined.
#include "startup/module_config.h"

// The small-data base pointer exists on the console's processor only.
#if defined(__mips__)
#define MIRL_SMALL_DATA_BASE "_gp"
#else
#define MIRL_SMALL_DATA_BASE "0"
#endif

#define MIRL_STRINGIZE2(x) #x
#define MIRL_STRINGIZE(x) MIRL_STRINGIZE2(x)

static_assert(sizeof(MIRL_MODULE_NAME) - 1 + 2 <= 27, "module name too long for its 28-byte field");

// Record (52 bytes, padded to 64): attributes 0, version 1.1, the name in
// 28 bytes (its quote characters are part of it), small-data base, export
// table bounds, import table bounds.
asm(".pushsection mirl_module_info,\"a\"\n"
    ".balign 16\n"
    ".globl mirlModuleInfo\n"
    "mirlModuleInfo:\n"
    ".2byte 0\n"
    ".byte 1, 1\n"
    "1:\n"
    ".ascii \"\\\"" MIRL_MODULE_NAME "\\\"\"\n"
    ".space 28 - (. - 1b)\n"
    ".4byte " MIRL_SMALL_DATA_BASE "\n"
    ".4byte mirlExportStart\n"
    ".4byte mirlExportEnd\n"
    ".4byte __mirl_import_start\n"
    ".4byte __mirl_import_end\n"
    ".space 12\n"
    ".popsection\n");

// One export entry, bracketed by zero words: the module's own system entry
// points (no library name), with module_start and the record.
asm(".pushsection .rodata.mirl_exports,\"a\"\n"
    ".balign 4\n"
    ".4byte 0\n"
    ".globl mirlExportStart\n"
    "mirlExportStart:\n"
    ".4byte 0\n"
    ".2byte 0\n"
    ".2byte 0x8000\n"
    ".byte 4\n"
    ".byte 1\n"
    ".2byte 1\n"
    ".4byte mirlExportEntries\n"
    ".globl mirlExportEnd\n"
    "mirlExportEnd:\n"
    ".4byte 0\n"
    "mirlExportEntries:\n"
    ".4byte 0xD632ACDB\n"
    ".4byte 0xF01D73A7\n"
    ".4byte module_start\n"
    ".4byte mirlModuleInfo\n"
    ".popsection\n");
