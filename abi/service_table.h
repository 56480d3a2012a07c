// The module's imports: the system libraries in table order, and for each
// the services it calls, with their function identifiers. An identifier is
// the first four bytes of the SHA-1 digest of the service's name, read as a
// little-endian word (sceDisplaySetMode: 0x0E20F177).
//
// MIRL_IMPORT_LIBRARIES(L) expands L(library, attributes, count, LIST) once
// per library; LIST(F) expands F(library, index, name, identifier) once per
// service. The call stubs, the identifier tables and the import entries are
// all generated from these lists, and the console on a PC reads the same
// lists to know which identifiers it implements.
#pragma once

// sceDisplay's services, with indices 0 to 3 in list order; the count of 4 given for sceDisplay in
// MIRL_IMPORT_LIBRARIES equals the number of F lines here, as each library's count does for its
// list below.
#define MIRL_SCE_DISPLAY(F)                                  \
    F(sceDisplay, 0, sceDisplaySetMode, 0x0E20F177)          \
    F(sceDisplay, 1, sceDisplaySetFrameBuf, 0x289D82FE)      \
    F(sceDisplay, 2, sceDisplayWaitVblankStart, 0x984C27E7)   \
    F(sceDisplay, 3, sceDisplayGetVcount, 0x9C6EAAD7)

// sceGe_user, six services at indices 0 to 5, matching its count of 6; a service added to any list
// takes the next index and needs the count in MIRL_IMPORT_LIBRARIES raised by one.
#define MIRL_SCE_GE_USER(F)                                  \
    F(sceGe_user, 0, sceGeEdramGetAddr, 0xE47E40E4)          \
    F(sceGe_user, 1, sceGeSetCallback, 0xA4FC06A4)           \
    F(sceGe_user, 2, sceGeListEnQueue, 0xAB49E76A)           \
    F(sceGe_user, 3, sceGeListUpdateStallAddr, 0xE0D68148)   \
    F(sceGe_user, 4, sceGeListSync, 0x03444EB4)              \
    F(sceGe_user, 5, sceGeDrawSync, 0xB287BD61)

// sceCtrl, four services at indices 0 to 3, count 4.
#define MIRL_SCE_CTRL(F)                                     \
    F(sceCtrl, 0, sceCtrlPeekBufferPositive, 0x3A622550)     \
    F(sceCtrl, 1, sceCtrlReadBufferPositive, 0x1F803938)     \
    F(sceCtrl, 2, sceCtrlSetSamplingCycle, 0x6A2774F3)       \
    F(sceCtrl, 3, sceCtrlSetSamplingMode, 0x1F4011E6)

// IoFileMgrForUser, fourteen services at indices 0 to 13, matching its count of 14.
#define MIRL_IO_FILE_MGR_FOR_USER(F)                         \
    F(IoFileMgrForUser, 0, sceIoOpen, 0x109F50BC)            \
    F(IoFileMgrForUser, 1, sceIoClose, 0x810C4BC3)           \
    F(IoFileMgrForUser, 2, sceIoRead, 0x6A638D83)            \
    F(IoFileMgrForUser, 3, sceIoWrite, 0x42EC03AC)           \
    F(IoFileMgrForUser, 4, sceIoLseek, 0x27EB27B8)           \
    F(IoFileMgrForUser, 5, sceIoDopen, 0xB29DDF9C)           \
    F(IoFileMgrForUser, 6, sceIoDclose, 0xEB092469)          \
    F(IoFileMgrForUser, 7, sceIoChdir, 0x55F4717D)           \
    F(IoFileMgrForUser, 8, sceIoGetstat, 0xACE946E8)         \
    F(IoFileMgrForUser, 9, sceIoRemove, 0xF27A9C51)          \
    F(IoFileMgrForUser, 10, sceIoRename, 0x779103A0)         \
    F(IoFileMgrForUser, 11, sceIoDread, 0xE3EB004C)          \
    F(IoFileMgrForUser, 12, sceIoMkdir, 0x06A70004)          \
    F(IoFileMgrForUser, 13, sceIoRmdir, 0x1117C65F)

// A library with a single service fits on one line: index 0, count 1.
#define MIRL_MODULE_MGR_FOR_USER(F) F(ModuleMgrForUser, 0, sceKernelSelfStopUnloadModule, 0xD675EBB8)

// StdioForUser, three services at indices 0 to 2, count 3.
#define MIRL_STDIO_FOR_USER(F)                               \
    F(StdioForUser, 0, sceKernelStdin, 0x172D316E)           \
    F(StdioForUser, 1, sceKernelStdout, 0xA6BAB2E9)          \
    F(StdioForUser, 2, sceKernelStderr, 0xF78BA90A)

// SysMemUserForUser, four services at indices 0 to 3; its import entry is the only one whose
// attributes are 0x4000 rather than 0x4001.
#define MIRL_SYS_MEM_USER_FOR_USER(F)                                 \
    F(SysMemUserForUser, 0, sceKernelAllocPartitionMemory, 0x237DBD4F) \
    F(SysMemUserForUser, 1, sceKernelGetBlockHeadAddr, 0x9D9A5BA1)     \
    F(SysMemUserForUser, 2, sceKernelFreePartitionMemory, 0xB6D61D02)  \
    F(SysMemUserForUser, 3, sceKernelMaxFreeMemSize, 0xA291F107)

// ThreadManForUser, the longest list: 29 services at indices 0 to 28, matching its count of 29 in
// MIRL_IMPORT_LIBRARIES.
#define MIRL_THREAD_MAN_FOR_USER(F)                                  \
    F(ThreadManForUser, 0, sceKernelCreateThread, 0x446D8DE6)        \
    F(ThreadManForUser, 1, sceKernelStartThread, 0xF475845D)         \
    F(ThreadManForUser, 2, sceKernelDelayThread, 0xCEADEB47)         \
    F(ThreadManForUser, 3, sceKernelCreateEventFlag, 0x55C20A00)     \
    F(ThreadManForUser, 4, sceKernelSetEventFlag, 0x1FB15A32)        \
    F(ThreadManForUser, 5, sceKernelCreateMsgPipe, 0x7C0DC2A0)       \
    F(ThreadManForUser, 6, sceKernelDeleteMsgPipe, 0xF0B7DA1C)       \
    F(ThreadManForUser, 7, sceKernelSendMsgPipe, 0x876DBFAD)         \
    F(ThreadManForUser, 8, sceKernelTrySendMsgPipe, 0x884C9F90)      \
    F(ThreadManForUser, 9, sceKernelReceiveMsgPipe, 0x74829B76)      \
    F(ThreadManForUser, 10, sceKernelTryReceiveMsgPipe, 0xDF52098F)  \
    F(ThreadManForUser, 11, sceKernelCancelMsgPipe, 0x349B864D)      \
    F(ThreadManForUser, 12, sceKernelReferMsgPipeStatus, 0x33BE4024) \
    F(ThreadManForUser, 13, sceKernelGetThreadId, 0x293B45B8)        \
    F(ThreadManForUser, 14, sceKernelExitThread, 0xAA73C935)         \
    F(ThreadManForUser, 15, sceKernelExitDeleteThread, 0x809CE29B)   \
    F(ThreadManForUser, 16, sceKernelWaitThreadEnd, 0x278C0DF5)      \
    F(ThreadManForUser, 17, sceKernelSleepThread, 0x9ACE131E)        \
    F(ThreadManForUser, 18, sceKernelSleepThreadCB, 0x82826F70)      \
    F(ThreadManForUser, 19, sceKernelWakeupThread, 0xD59EAD2F)       \
    F(ThreadManForUser, 20, sceKernelCreateSema, 0xD6DA4BA1)         \
    F(ThreadManForUser, 21, sceKernelDeleteSema, 0x28B6489C)         \
    F(ThreadManForUser, 22, sceKernelSignalSema, 0x3F53E640)         \
    F(ThreadManForUser, 23, sceKernelWaitSema, 0x4E3A1105)           \
    F(ThreadManForUser, 24, sceKernelPollSema, 0x58B1F937)           \
    F(ThreadManForUser, 25, sceKernelCreateCallback, 0xE81CAF8F)     \
    F(ThreadManForUser, 26, sceKernelCheckCallback, 0x349D6D6C)      \
    F(ThreadManForUser, 27, sceKernelGetSystemTimeWide, 0x82BC5777)  \
    F(ThreadManForUser, 28, sceKernelGetSystemTimeLow, 0x369ED59D)

// UtilsForUser, one service: index 0, count 1.
#define MIRL_UTILS_FOR_USER(F) F(UtilsForUser, 0, sceKernelDcacheWritebackInvalidateAll, 0xB435DEC5)

// LoadExecForUser, two services at indices 0 and 1, count 2.
#define MIRL_LOAD_EXEC_FOR_USER(F)                                   \
    F(LoadExecForUser, 0, sceKernelExitGame, 0x05572A5F)             \
    F(LoadExecForUser, 1, sceKernelRegisterExitCallback, 0x4AC57943)

// sceRtc, two services at indices 0 and 1, count 2.
#define MIRL_SCE_RTC(F)                                  \
    F(sceRtc, 0, sceRtcGetCurrentTick, 0x3F7AD767)       \
    F(sceRtc, 1, sceRtcGetTickResolution, 0xC41C2853)

// sceAudio, seven services at indices 0 to 6, count 7; it comes last in table order.
#define MIRL_SCE_AUDIO(F)                                    \
    F(sceAudio, 0, sceAudioChReserve, 0x5EC81C55)            \
    F(sceAudio, 1, sceAudioChRelease, 0x6FC46853)            \
    F(sceAudio, 2, sceAudioOutput, 0x8C1009B2)               \
    F(sceAudio, 3, sceAudioOutputBlocking, 0x136CAF51)       \
    F(sceAudio, 4, sceAudioOutputPannedBlocking, 0x13F592BC) \
    F(sceAudio, 5, sceAudioSetChannelDataLen, 0xCB2E439E)    \
    F(sceAudio, 6, sceAudioGetChannelRestLen, 0xE9D97901)

// Table order, import-entry attributes and function counts.
#define MIRL_IMPORT_LIBRARIES(L)                                    \
    L(sceDisplay, 0x4001, 4, MIRL_SCE_DISPLAY)                      \
    L(sceGe_user, 0x4001, 6, MIRL_SCE_GE_USER)                      \
    L(sceCtrl, 0x4001, 4, MIRL_SCE_CTRL)                            \
    L(IoFileMgrForUser, 0x4001, 14, MIRL_IO_FILE_MGR_FOR_USER)      \
    L(ModuleMgrForUser, 0x4001, 1, MIRL_MODULE_MGR_FOR_USER)        \
    L(StdioForUser, 0x4001, 3, MIRL_STDIO_FOR_USER)                 \
    L(SysMemUserForUser, 0x4000, 4, MIRL_SYS_MEM_USER_FOR_USER)     \
    L(ThreadManForUser, 0x4001, 29, MIRL_THREAD_MAN_FOR_USER)       \
    L(UtilsForUser, 0x4001, 1, MIRL_UTILS_FOR_USER)                 \
    L(LoadExecForUser, 0x4001, 2, MIRL_LOAD_EXEC_FOR_USER)          \
    L(sceRtc, 0x4001, 2, MIRL_SCE_RTC)                              \
    L(sceAudio, 0x4001, 7, MIRL_SCE_AUDIO)

// Every service of every library, 77 F calls in all, in the table order of MIRL_IMPORT_LIBRARIES
// but without the grouping by library; a library added there has to be added here too, or its
// services are missing from this expansion.
#define MIRL_ALL_SERVICES(F)          \
    MIRL_SCE_DISPLAY(F)               \
    MIRL_SCE_GE_USER(F)               \
    MIRL_SCE_CTRL(F)                  \
    MIRL_IO_FILE_MGR_FOR_USER(F)      \
    MIRL_MODULE_MGR_FOR_USER(F)       \
    MIRL_STDIO_FOR_USER(F)            \
    MIRL_SYS_MEM_USER_FOR_USER(F)     \
    MIRL_THREAD_MAN_FOR_USER(F)       \
    MIRL_UTILS_FOR_USER(F)            \
    MIRL_LOAD_EXEC_FOR_USER(F)        \
    MIRL_SCE_RTC(F)                   \
    MIRL_SCE_AUDIO(F)
