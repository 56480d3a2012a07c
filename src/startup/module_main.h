/* Forced into every source of a module on the PC: the module's `main` is
 * renamed to mirlModuleMain there, and this declaration gives it C linkage,
 * so the run-time start-up can call it whether it is written in C or C++. */
#ifndef MIRL_MODULE_MAIN_H
#define MIRL_MODULE_MAIN_H
#ifdef __cplusplus
extern "C"
#endif
int mirlModuleMain(int argc, char *argv[]);
#endif
