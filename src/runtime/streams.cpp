// Buffered stdio streams over the console's file services.
//
// A stream is a glibc cookie stream whose read, write, seek and close call
// sceIoRead, sceIoWrite, sceIoLseek and sceIoClose; its buffer comes from
// the run-time heap. Open streams are remembered so the exit path can flush
// and close them. A stream closed with the C library's own fclose, as a
// module may well do, is forgotten as one closed with rtFclose.
#include <mirl/runtime.h>
#include <mirl/services.h>

#include <cstdio>
#include <cstring>

#include "runtime/runtime_internal.h"

namespace {

// Every buffer-full is one call of the console's file service. libjpeg and
// libpng hand their streams blocks of 4 and 8 KiB; a 16 KiB buffer sends a
// screenshot (about 70 KB at quality 100) to the card in five calls instead
// of one or two per block. It comes from the run-time heap, as the
// pictures and the codecs' working memory do: a larger one would leave a
// picture on the 256 KiB heap too little room to be saved or loaded.
constexpr size_t STREAM_BUFFER_BYTES = 16384;
constexpr int MAX_STREAMS = 32;

struct Stream {
    FILE *file = nullptr;
    SceUID fd = -1;
    void *buffer = nullptr;
    bool ownsDescriptor = true;
};

Stream streams[MAX_STREAMS];
Stream standardStreams[3];

ssize_t streamRead(void *cookie, char *data, size_t size) {
    auto *stream = static_cast<Stream *>(cookie);
    int n = sceIoRead(stream->fd, data, static_cast<unsigned int>(size));
    return n < 0 ? -1 : n;
}

ssize_t streamWrite(void *cookie, const char *data, size_t size) {
    auto *stream = static_cast<Stream *>(cookie);
    int n = sceIoWrite(stream->fd, data, static_cast<unsigned int>(size));
    // A short write reaches the caller as such (the card is full); glibc then
    // marks the stream as failed.
    return n < 0 ? 0 : n;
}

int streamSeek(void *cookie, off64_t *offset, int whence) {
    auto *stream = static_cast<Stream *>(cookie);
    int consoleWhence = whence == SEEK_SET ? SCE_SEEK_SET : whence == SEEK_CUR ? SCE_SEEK_CUR : SCE_SEEK_END;
    int64_t position = sceIoLseek(stream->fd, *offset, consoleWhence);
    if (position < 0) return -1;
    *offset = position;
    return 0;
}

void release(Stream *stream) {
    rtFree(stream->buffer);
    *stream = Stream{};
}

// Called by fclose last, once the buffer is flushed and no longer read:
// whichever fclose it was, the slot and its buffer are free again.
int streamClose(void *cookie) {
    auto *stream = static_cast<Stream *>(cookie);
    int result = stream->ownsDescriptor ? sceIoClose(stream->fd) : 0;
    release(stream);
    return result < 0 ? -1 : 0;
}

constexpr cookie_io_functions_t STREAM_FUNCTIONS = {streamRead, streamWrite, streamSeek, streamClose};

// Console open flags for a stdio mode, or -1 for a mode stdio would refuse.
int openFlags(const char *mode) {
    int flags;
    switch (mode[0]) {
    case 'r': flags = SCE_O_RDONLY; break;
    case 'w': flags = SCE_O_WRONLY | SCE_O_CREAT | SCE_O_TRUNC; break;
    case 'a': flags = SCE_O_WRONLY | SCE_O_CREAT | SCE_O_APPEND; break;
    default: return -1;
    }
    for (const char *c = mode + 1; *c; ++c) {
        if (*c == '+') flags = (flags & ~SCE_O_RDWR) | SCE_O_RDWR;
        else if (*c == 'x') flags |= SCE_O_EXCL;
        else if (*c != 'b' && *c != 't') return -1;
    }
    return flags;
}

bool attach(Stream *stream, SceUID fd, const char *mode, bool buffered) {
    stream->fd = fd;
    stream->file = fopencookie(stream, mode, STREAM_FUNCTIONS);
    if (!stream->file) return false;
    stream->buffer = buffered ? rtMalloc(STREAM_BUFFER_BYTES) : nullptr;
    if (stream->buffer) setvbuf(stream->file, static_cast<char *>(stream->buffer), _IOFBF, STREAM_BUFFER_BYTES);
    else setvbuf(stream->file, nullptr, _IONBF, 0);
    return true;
}

FILE *standardStream(int index, SceUID (*handle)(), const char *mode) {
    Stream *stream = &standardStreams[index];
    if (!stream->file) {
        stream->ownsDescriptor = false;
        if (!attach(stream, handle(), mode, false)) return nullptr;
    }
    return stream->file;
}

}  // namespace

extern "C" FILE *rtFopen(const char *path, const char *mode) {
    int flags = path && mode ? openFlags(mode) : -1;
    if (flags < 0) return nullptr;
    Stream *stream = nullptr;
    for (auto &candidate : streams)
        if (!candidate.file) {
            stream = &candidate;
            break;
        }
    if (!stream) return nullptr;
    SceUID fd = sceIoOpen(path, flags, 0777);
    if (fd < 0) return nullptr;
    if (!attach(stream, fd, mode, true)) {
        sceIoClose(fd);
        release(stream);
        return nullptr;
    }
    return stream->file;
}

extern "C" int rtFclose(FILE *file) { return fclose(file); }

extern "C" FILE *rtStdin(void) { return standardStream(0, sceKernelStdin, "r"); }
extern "C" FILE *rtStdout(void) { return standardStream(1, sceKernelStdout, "w"); }
extern "C" FILE *rtStderr(void) { return standardStream(2, sceKernelStderr, "w"); }

void rtStreamsCloseAll() {
    for (auto &stream : streams)
        if (stream.file) rtFclose(stream.file);
    for (auto &stream : standardStreams)
        if (stream.file) fflush(stream.file);
}
