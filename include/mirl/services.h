/* The console services a module imports: declarations, records and flags.
 *
 * Every function here is a call stub in the module's import tables; the
 * console's module loader links it to the system service with the same
 * library name and function identifier (see abi/service_table.h).
 * Until it is linked, a stub returns 0. */
#ifndef MIRL_SERVICES_H
#define MIRL_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int SceUID;

/* ---- memory ---- */
/* address | UNCACHED_VIEW is the processor's uncached view of the same
 * memory: what is written there reaches memory at once, where the graphics
 * engine and the display read it. */
enum { UNCACHED_VIEW = 0x40000000 };

/* ---- sceDisplay ---- */
enum {
    SCE_DISPLAY_PIXEL_565 = 0,
    SCE_DISPLAY_PIXEL_5551 = 1,
    SCE_DISPLAY_PIXEL_4444 = 2,
    SCE_DISPLAY_PIXEL_8888 = 3
};
enum { SCE_DISPLAY_SETBUF_IMMEDIATE = 0, SCE_DISPLAY_SETBUF_NEXTFRAME = 1 };

int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void *topAddress, int bufferWidth, int pixelFormat, int syncMode);
int sceDisplayWaitVblankStart(void);
/* Vertical blanks since the console started (59.94 a second). */
unsigned int sceDisplayGetVcount(void);

/* ---- sceGe_user ---- */
typedef void (*SceGeCallback)(int value, void *argument);
/* The driver's callback descriptor: four fields in this order. */
typedef struct SceGeCallbackData {
    SceGeCallback signalFunc;
    void *signalArg;
    SceGeCallback finishFunc;
    void *finishArg;
} SceGeCallbackData;

void *sceGeEdramGetAddr(void);
int sceGeSetCallback(SceGeCallbackData *callbacks);
int sceGeListEnQueue(const void *list, void *stall, int callbackId, void *argument);
int sceGeListUpdateStallAddr(int listId, void *stall);
int sceGeListSync(int listId, int syncType);
int sceGeDrawSync(int syncType);

/* ---- sceCtrl ---- */
enum {
    SCE_CTRL_SELECT = 0x000001,
    SCE_CTRL_START = 0x000008,
    SCE_CTRL_UP = 0x000010,
    SCE_CTRL_RIGHT = 0x000020,
    SCE_CTRL_DOWN = 0x000040,
    SCE_CTRL_LEFT = 0x000080,
    SCE_CTRL_LTRIGGER = 0x000100,
    SCE_CTRL_RTRIGGER = 0x000200,
    SCE_CTRL_TRIANGLE = 0x001000,
    SCE_CTRL_CIRCLE = 0x002000,
    SCE_CTRL_CROSS = 0x004000,
    SCE_CTRL_SQUARE = 0x008000
};
/* One pad sample, 16 bytes. */
typedef struct SceCtrlData {
    uint32_t timeStamp;
    uint32_t buttons;
    uint8_t analogX;
    uint8_t analogY;
    uint8_t reserved[6];
} SceCtrlData;

/* Sampling modes: the stick is read only in the analog mode; in the
 * digital mode (the default) it reads as centred, 128. */
enum { SCE_CTRL_MODE_DIGITAL = 0, SCE_CTRL_MODE_ANALOG = 1 };

/* The latest sample, at once; `count` (1 to 64) copies of it. */
int sceCtrlPeekBufferPositive(SceCtrlData *sample, int count);
/* Waits for the next sample, taken at the vertical blank, then as Peek. */
int sceCtrlReadBufferPositive(SceCtrlData *sample, int count);
/* The sampling mode before the call, or a negative error code. */
int sceCtrlSetSamplingMode(int mode);
/* 0 (samples at the vertical blank) or 5555 to 20000 microseconds; the
 * cycle before the call, or a negative error code. */
int sceCtrlSetSamplingCycle(int cycle);

/* ---- IoFileMgrForUser ---- */
enum {
    SCE_O_RDONLY = 0x0001,
    SCE_O_WRONLY = 0x0002,
    SCE_O_RDWR = 0x0003,
    SCE_O_NBLOCK = 0x0004,
    SCE_O_DIROPEN = 0x0008,
    SCE_O_APPEND = 0x0100,
    SCE_O_CREAT = 0x0200,
    SCE_O_TRUNC = 0x0400,
    SCE_O_EXCL = 0x0800
};
enum { SCE_SEEK_SET = 0, SCE_SEEK_CUR = 1, SCE_SEEK_END = 2 };
/* The card's error codes: 0x80010000 | the console C library's errno. */
enum {
    SCE_ERROR_ERRNO_ENOENT = (int)0x80010002,       /* no such file or folder */
    SCE_ERROR_ERRNO_EIO = (int)0x80010005,          /* a read or write failed */
    SCE_ERROR_ERRNO_EBADF = (int)0x80010009,        /* not an open descriptor (for this use) */
    SCE_ERROR_ERRNO_EACCES = (int)0x8001000D,       /* outside the card, or a link */
    SCE_ERROR_ERRNO_EEXIST = (int)0x80010011,       /* there already */
    SCE_ERROR_ERRNO_ENODEV = (int)0x80010013,       /* not a path on ms0:, or no card */
    SCE_ERROR_ERRNO_ENOTDIR = (int)0x80010014,      /* a file where a folder belongs */
    SCE_ERROR_ERRNO_EISDIR = (int)0x80010015,       /* a folder where a file belongs */
    SCE_ERROR_ERRNO_EINVAL = (int)0x80010016,       /* an argument out of range */
    SCE_ERROR_ERRNO_ENOSPC = (int)0x8001001C,       /* the card is full */
    SCE_ERROR_ERRNO_EROFS = (int)0x8001001E,        /* the card is write-protected */
    SCE_ERROR_ERRNO_ENOTEMPTY = (int)0x8001005A,    /* a folder with entries */
    SCE_ERROR_ERRNO_ENAMETOOLONG = (int)0x8001005B  /* a path longer than the card takes */
};
enum { SCE_STM_FDIR = 0x1000, SCE_STM_FREG = 0x2000 };

typedef struct ScePspDateTime {
    uint16_t year, month, day, hour, minute, second;
    uint32_t microsecond;
} ScePspDateTime;

typedef struct SceIoStat {
    int mode;
    unsigned int attributes;
    int64_t size;
    ScePspDateTime createTime;
    ScePspDateTime accessTime;
    ScePspDateTime modifyTime;
    unsigned int reserved[6];
} SceIoStat;

SceUID sceIoOpen(const char *path, int flags, int mode);
int sceIoClose(SceUID fd);
int sceIoRead(SceUID fd, void *data, unsigned int size);
int sceIoWrite(SceUID fd, const void *data, unsigned int size);
int64_t sceIoLseek(SceUID fd, int64_t offset, int whence);
SceUID sceIoDopen(const char *path);
int sceIoDclose(SceUID fd);
int sceIoChdir(const char *path);
int sceIoGetstat(const char *path, SceIoStat *stat);
/* Removes a file; 0, or a negative error code. */
int sceIoRemove(const char *path);
/* Gives a file another name, replacing a file of that name; 0, or a
 * negative error code. */
int sceIoRename(const char *oldPath, const char *newPath);
/* One entry of an open folder. */
typedef struct SceIoDirent {
    SceIoStat stat;
    char name[256];
    void *reserved; /* must be 0 or a console address; left as it is */
    int dummy;
} SceIoDirent;
/* The next entry of a folder opened with sceIoDopen (names in the order the
 * card keeps them, "." and ".." first): 1 with the entry, 0 at the end, or
 * a negative error code. */
int sceIoDread(SceUID fd, SceIoDirent *entry);
/* Makes a folder; 0, or a negative error code. */
int sceIoMkdir(const char *path, int mode);
/* Removes an empty folder; 0, or a negative error code. */
int sceIoRmdir(const char *path);

/* ---- LoadExecForUser ---- */
/* Ends the game (on a PC: the run, with status 0); never returns. */
void sceKernelExitGame(void);
/* The callback the console calls when the user asks to quit (the home
 * menu; on a PC: closing the window, or --exit-at). */
int sceKernelRegisterExitCallback(SceUID callback);

/* ---- sceRtc ---- */
/* Microseconds since 0001-01-01 00:00:00 UTC on the console's clock. */
int sceRtcGetCurrentTick(uint64_t *tick);
/* Ticks a second: 1000000. */
unsigned int sceRtcGetTickResolution(void);

/* ---- ModuleMgrForUser ---- */
int sceKernelSelfStopUnloadModule(int exitCode, unsigned int argumentSize, void *argument);

/* ---- StdioForUser ---- */
SceUID sceKernelStdin(void);
SceUID sceKernelStdout(void);
SceUID sceKernelStderr(void);

/* ---- SysMemUserForUser ---- */
enum { SCE_PARTITION_USER = 2 };
enum { SCE_SMEM_LOW = 0, SCE_SMEM_HIGH = 1 };

SceUID sceKernelAllocPartitionMemory(SceUID partition, const char *name, int type, unsigned int size,
                                     void *address);
void *sceKernelGetBlockHeadAddr(SceUID block);
int sceKernelFreePartitionMemory(SceUID block);
unsigned int sceKernelMaxFreeMemSize(void);

/* ---- ThreadManForUser ---- */
typedef int (*SceKernelThreadEntry)(unsigned int argumentSize, void *argument);
/* A callback: how often it was notified since it last ran, the argument of
 * the last notification, and the argument given when it was made. Returns
 * 0 to stay, anything else to be deleted. */
typedef int (*SceKernelCallbackFunction)(int count, int argument, void *common);
/* Semaphore attributes: waiters are woken in order of arrival (the default)
 * or of thread priority. */
enum { SCE_KERNEL_SA_THFIFO = 0x000, SCE_KERNEL_SA_THPRI = 0x100 };

typedef struct SceKernelMppInfo {
    int size;
    char name[32];
    unsigned int attributes;
    int bufferSize;
    int freeSize;
    int sendWaitThreads;
    int receiveWaitThreads;
} SceKernelMppInfo;

SceUID sceKernelCreateThread(const char *name, SceKernelThreadEntry entry, int priority, int stackSize,
                             unsigned int attributes, void *option);
int sceKernelStartThread(SceUID thread, unsigned int argumentSize, void *argument);
int sceKernelDelayThread(unsigned int microseconds);
SceUID sceKernelCreateEventFlag(const char *name, int attributes, int bits, void *option);
int sceKernelSetEventFlag(SceUID flag, unsigned int bits);
SceUID sceKernelCreateMsgPipe(const char *name, int partition, int attributes, void *size, void *option);
int sceKernelDeleteMsgPipe(SceUID pipe);
int sceKernelSendMsgPipe(SceUID pipe, void *message, unsigned int size, int waitMode, void *result,
                         unsigned int *timeout);
int sceKernelTrySendMsgPipe(SceUID pipe, void *message, unsigned int size, int waitMode, void *result);
int sceKernelReceiveMsgPipe(SceUID pipe, void *message, unsigned int size, int waitMode, void *result,
                            unsigned int *timeout);
int sceKernelTryReceiveMsgPipe(SceUID pipe, void *message, unsigned int size, int waitMode,
                               void *result);
int sceKernelCancelMsgPipe(SceUID pipe, int *sendWaiters, int *receiveWaiters);
int sceKernelReferMsgPipeStatus(SceUID pipe, SceKernelMppInfo *info);

/* Timeouts: a pointer to microseconds of console time, or null to wait
 * without a limit. A wait writes back what is left of it; one that runs
 * out returns SCE_KERNEL_ERROR_WAIT_TIMEOUT. */
enum {
    SCE_KERNEL_ERROR_ILLEGAL_CONTEXT = (int)0x80020064,
    SCE_KERNEL_ERROR_ILLEGAL_THID = (int)0x80020197,
    SCE_KERNEL_ERROR_UNKNOWN_THID = (int)0x80020198,
    SCE_KERNEL_ERROR_UNKNOWN_SEMID = (int)0x80020199,
    SCE_KERNEL_ERROR_UNKNOWN_CBID = (int)0x800201A1,
    SCE_KERNEL_ERROR_DORMANT = (int)0x800201A2,
    SCE_KERNEL_ERROR_WAIT_TIMEOUT = (int)0x800201A8,
    SCE_KERNEL_ERROR_SEMA_ZERO = (int)0x800201AD,
    SCE_KERNEL_ERROR_SEMA_OVF = (int)0x800201AE,
    SCE_KERNEL_ERROR_WAIT_DELETE = (int)0x800201B5,
    SCE_KERNEL_ERROR_ILLEGAL_COUNT = (int)0x800201BD
};

/* The calling thread's id. */
SceUID sceKernelGetThreadId(void);
/* Ends the calling thread with `status`; ...DeleteThread also deletes it. */
int sceKernelExitThread(int status);
int sceKernelExitDeleteThread(int status);
/* Waits until the thread has ended; its exit status. */
int sceKernelWaitThreadEnd(SceUID thread, unsigned int *timeout);
/* Sleeps until sceKernelWakeupThread (a wake-up asked for earlier counts);
 * ...CB runs the thread's notified callbacks meanwhile. */
int sceKernelSleepThread(void);
int sceKernelSleepThreadCB(void);
int sceKernelWakeupThread(SceUID thread);

SceUID sceKernelCreateSema(const char *name, unsigned int attributes, int initialCount, int maximumCount,
                           void *option);
int sceKernelDeleteSema(SceUID semaphore);
int sceKernelSignalSema(SceUID semaphore, int count);
int sceKernelWaitSema(SceUID semaphore, int count, unsigned int *timeout);
/* Takes `count` without waiting, or returns SCE_KERNEL_ERROR_SEMA_ZERO. */
int sceKernelPollSema(SceUID semaphore, int count);

SceUID sceKernelCreateCallback(const char *name, SceKernelCallbackFunction function, void *argument);
/* Runs the calling thread's notified callbacks: 1 when any ran, else 0. */
int sceKernelCheckCallback(void);

/* Microseconds of console time since the console started. */
int64_t sceKernelGetSystemTimeWide(void);
unsigned int sceKernelGetSystemTimeLow(void);

/* ---- UtilsForUser ---- */
void sceKernelDcacheWritebackInvalidateAll(void);

/* ---- sceAudio ---- */
/* Eight output channels of 16-bit samples at 44.1 kHz, mixed by the
 * console. A channel is reserved with its block size (samples per output
 * call) and format; each output call hands it one block. The hardware may
 * read a block while it plays: fill two in turn. */
enum { SCE_AUDIO_CHANNEL_COUNT = 8 };
/* sceAudioChReserve: take the first free channel. */
enum { SCE_AUDIO_NEXT_CHANNEL = -1 };
enum { SCE_AUDIO_FORMAT_STEREO = 0x00, SCE_AUDIO_FORMAT_MONO = 0x10 };
/* Block sizes: a multiple of 64 samples, 64 to 65472. */
enum { SCE_AUDIO_SAMPLE_MIN = 64, SCE_AUDIO_SAMPLE_MAX = 65472 };
#define SCE_AUDIO_SAMPLE_ALIGN(samples) (((samples) + 63) & ~63)
/* Full volume; 0 is silent. */
enum { SCE_AUDIO_VOLUME_MAX = 0x8000 };
enum {
    SCE_AUDIO_ERROR_NOT_INITIALIZED = (int)0x80260001,
    SCE_AUDIO_ERROR_CHANNEL_BUSY = (int)0x80260002,
    SCE_AUDIO_ERROR_INVALID_CHANNEL = (int)0x80260003,
    SCE_AUDIO_ERROR_NO_CHANNELS_AVAILABLE = (int)0x80260005,
    SCE_AUDIO_ERROR_INVALID_SIZE = (int)0x80260006,
    SCE_AUDIO_ERROR_INVALID_FORMAT = (int)0x80260007,
    SCE_AUDIO_ERROR_CHANNEL_NOT_RESERVED = (int)0x80260008,
    SCE_AUDIO_ERROR_INVALID_VOLUME = (int)0x8026000B,
    SCE_AUDIO_ERROR_CHANNEL_ALREADY_RESERVED = (int)0x80268002
};

/* Reserves `channel` (0 to 7, or SCE_AUDIO_NEXT_CHANNEL) for blocks of
 * `sampleCount` samples in `format`; the channel's number, or an error. */
int sceAudioChReserve(int channel, int sampleCount, int format);
/* Gives the channel back; refused while it still has samples to play. */
int sceAudioChRelease(int channel);
/* Queues one block at `volume` on both sides without waiting; refused with
 * SCE_AUDIO_ERROR_CHANNEL_BUSY while a block waits to be played. */
int sceAudioOutput(int channel, int volume, const void *buffer);
/* Queues one block and returns once the channel can take the next one:
 * when the block starts to play. */
int sceAudioOutputBlocking(int channel, int volume, const void *buffer);
/* The same, with a volume for each side. */
int sceAudioOutputPannedBlocking(int channel, int leftVolume, int rightVolume, const void *buffer);
/* Sets the block size of a reserved channel for the blocks that follow. */
int sceAudioSetChannelDataLen(int channel, int sampleCount);
/* Samples the channel has queued and not yet played. */
int sceAudioGetChannelRestLen(int channel);

/* ---- any other service ----
 * MIRL_IMPORT_SERVICE(library, function, identifier) imports the service
 * `identifier` of `library` as the C function `function`, which the module
 * declares itself; once, at file scope, in one source file:
 *
 *     int sceImposeGetBatteryIconStatus(int *charging, int *iconStatus);
 *     MIRL_IMPORT_SERVICE(sceImpose, sceImposeGetBatteryIconStatus, 0x8C943191)
 *
 * An identifier is the first four bytes of the SHA-1 digest of the
 * service's name, as a little-endian word. The loader links the import like
 * every other one; a service the console does not implement returns 0, and
 * the end-of-run report lists it. The function has C linkage (in C++,
 * declare it inside extern "C"), and its name must not be one of the
 * services declared above (their imports are the library's). */
#if defined(__x86_64__)
#define MIRL_IMPORT_SLOT_WORD ".8byte mirlUnlinkedService\n"
#define MIRL_IMPORT_STUB(function)                               \
    ".pushsection .text.mirl_import_" #function ",\"ax\",@progbits\n" \
    ".globl " #function "\n"                                      \
    ".type " #function ", @function\n"                            \
    ".balign 8\n" #function ":\n"                                 \
    "jmp *mirlImportSlot_" #function "(%rip)\n"                   \
    ".size " #function ", .-" #function "\n"                      \
    ".popsection\n"
#elif defined(__mips__)
#define MIRL_IMPORT_SLOT_WORD ".4byte mirlUnlinkedService\n.4byte 0\n"
#define MIRL_IMPORT_STUB(function)                               \
    ".pushsection .text.mirl_import_" #function ",\"ax\",@progbits\n" \
    ".set push\n.set noreorder\n.set noat\n"                        \
    ".globl " #function "\n"                                      \
    ".type " #function ", @function\n"                            \
    ".ent " #function "\n" #function ":\n"                        \
    "lui $t9, %hi(mirlImportSlot_" #function ")\n"               \
    "lw $t9, %lo(mirlImportSlot_" #function ")($t9)\n"           \
    "jr $t9\n"                                                   \
    "nop\n"                                                      \
    ".end " #function "\n"                                        \
    ".size " #function ", .-" #function "\n"                      \
    ".set pop\n"                                                 \
    ".popsection\n"
#endif
/* One import entry (library name, one identifier, one stub slot) among the
 * module's imports, and the call stub that jumps through the slot. */
#define MIRL_IMPORT_SERVICE(library, function, identifier)                   \
    __asm__(".pushsection .mirl_import_entries,\"aw\"\n"                    \
            ".balign 4\n"                                                   \
            ".4byte mirlImportLibrary_" #function "\n"                      \
            ".2byte 0\n.2byte 0x4001\n.byte 5\n.byte 0\n.2byte 1\n"          \
            ".4byte mirlImportIdentifier_" #function "\n"                   \
            ".4byte mirlImportSlot_" #function "\n"                         \
            ".popsection\n"                                                 \
            ".pushsection .rodata.mirl_import_" #function ",\"a\"\n"         \
            "mirlImportLibrary_" #function ": .asciz \"" #library "\"\n"    \
            ".balign 4\n"                                                   \
            "mirlImportIdentifier_" #function ": .4byte " #identifier "\n"  \
            ".popsection\n"                                                 \
            ".pushsection .data.mirl_import_" #function ",\"aw\"\n"          \
            MIRL_IMPORT_SLOT_WORD_AT(function)                              \
            ".popsection\n" MIRL_IMPORT_STUB(function));
#define MIRL_IMPORT_SLOT_WORD_AT(function) ".balign 8\nmirlImportSlot_" #function ":\n" MIRL_IMPORT_SLOT_WORD

#ifdef __cplusplus
}
#endif

#endif
