// Per-module settings of the records and the main thread. The defaults are
// this project's own module.
#pragma once

#ifndef MIRL_MODULE_NAME
#define MIRL_MODULE_NAME "mirl_game"
#endif
#ifndef MIRL_MAIN_THREAD_PRIORITY
#define MIRL_MAIN_THREAD_PRIORITY 32
#endif
#ifndef MIRL_MAIN_THREAD_STACK_SIZE
#define MIRL_MAIN_THREAD_STACK_SIZE 0x40000
#endif
