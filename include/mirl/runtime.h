/* The module's run-time library: heap, files, standard streams, exit.
 *
 * All dynamic memory of a module comes from one heap block taken from the
 * console's user partition at the first allocation (256 KiB unless
 * rtHeapSetSize says otherwise before it). Files are buffered stdio streams
 * over the console's file services, so paths are console paths such as
 * "ms0:/PICTURE/a.png" or paths relative to the current directory. */
#ifndef MIRL_RUNTIME_H
#define MIRL_RUNTIME_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- heap ---- */
enum { RT_HEAP_DEFAULT_SIZE = 256 * 1024, RT_HEAP_ALIGNMENT = 16 };

void *rtMalloc(size_t size);
void *rtCalloc(size_t count, size_t size);
void *rtRealloc(void *block, size_t size);
/* alignment: a power of two; 16 or less gives the heap's own alignment. */
void *rtMemalign(size_t alignment, size_t size);
void rtFree(void *block);

typedef struct RtHeapStats {
    size_t capacity;             /* bytes of the heap block, 0 before the first allocation */
    size_t bytesInUse;           /* payload bytes of the live allocations */
    size_t liveBlocks;           /* number of live allocations */
    size_t largestFree;          /* the largest request that would succeed now */
    size_t allocations;          /* successful allocations since start */
    size_t size;                 /* bytes of the heap block, taken or still to be taken */
    size_t peakBytesInUse;       /* the most bytesInUse has been since start */
    size_t failedAllocations;    /* requests that returned null since start */
    size_t largestFailedRequest; /* bytes asked for by the largest of them (SIZE_MAX: 4 GiB or more) */
} RtHeapStats;

void rtHeapGetStats(RtHeapStats *stats);
/* Size of the heap block; takes effect only before the first allocation, so
 * call it first thing in main. The block comes from the console's user
 * partition, whose pool is 8 MiB: a size larger than what it has free in
 * one piece (sceKernelMaxFreeMemSize), or too small to hold an allocation,
 * is refused. Returns 0 when applied, -1 when refused or when the block is
 * already taken; a refusal says why on the standard error stream. */
int rtHeapSetSize(size_t bytes);
/* Makes the n-th allocation from now fail (1 = the next one); 0 disarms. */
void rtHeapFailAllocation(unsigned long n);

/* ---- files ---- */
/* Opens a console path with a stdio mode ("rb", "wb", "a+", ...). Null when
 * the console refuses the file or memory runs out. */
FILE *rtFopen(const char *path, const char *mode);
/* Flushes, closes the console file and releases the stream. */
int rtFclose(FILE *stream);
/* Streams over descriptors 0, 1 and 2 (the console's standard handles). */
FILE *rtStdin(void);
FILE *rtStdout(void);
FILE *rtStderr(void);
/* Current directory, kept by the console's file services. */
int rtChdir(const char *path);
/* Removes a file: 0, or -1 when the console refuses (no such file, a
 * folder, a write-protected card, ...). */
int rtRemove(const char *path);
/* Gives the file `from` the name `to`, replacing a file of that name at
 * once: 0, or -1 when the console refuses, leaving both as they were. */
int rtRename(const char *from, const char *to);
/* Makes a folder (its parent must exist): 0, or -1 when the console refuses
 * (it exists, a write-protected card, ...). */
int rtMkdir(const char *path);
/* Removes an empty folder: 0, or -1 when the console refuses. */
int rtRmdir(const char *path);

/* Reading a card folder: open it, read its entries one by one ("." and
 * ".." left out, names in the card's order), close it. */
typedef struct RtFolderEntry {
    char name[256];
    int isFolder;  /* 1 for a folder, 0 for a file */
    int64_t size;  /* bytes of a file */
} RtFolderEntry;
typedef struct RtFolder RtFolder;
/* Null when the console refuses the folder or memory runs out. */
RtFolder *rtOpenFolder(const char *path);
/* The next entry into `entry`: 1, then 0 at the end, or -1 on failure. */
int rtReadFolder(RtFolder *folder, RtFolderEntry *entry);
/* Closes the folder and releases it: 0, or -1. */
int rtCloseFolder(RtFolder *folder);

/* ---- start-up and exit ---- */
enum { RT_MAX_ARGUMENTS = 19 };

/* Splits an argument block of NUL-terminated strings into slots (at most
 * RT_MAX_ARGUMENTS strings, then a null slot; slots has room for 20).
 * Returns the count. The strings are not copied. */
int rtSplitArguments(unsigned int blockSize, const void *block, char *slots[RT_MAX_ARGUMENTS + 1]);
/* Binds the standard descriptors and takes the current directory from the
 * directory part of argv[0]. */
void rtInit(int argc, char *argv[]);
int rtAtexit(void (*handler)(void));
/* Runs the exit handlers (most recent first), closes the streams, gives the
 * heap block back and asks the console to stop and unload the module; the
 * run ends with `status` (main's return value comes here). */
#ifdef __cplusplus
[[noreturn]]
#endif
void rtExit(int status);
/* Gives the heap block back and unloads the module, nothing else; the run
 * ends with status 1. */
#ifdef __cplusplus
[[noreturn]]
#endif
void rtAbort(void);

#ifdef __cplusplus
}
#endif

#endif
