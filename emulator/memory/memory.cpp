#include "memory/memory.h"

#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The host's data, from the image layout's linker script: inside the
// writable segment, ahead of the module's data, or apart from the image
// above every console address range; null when the executable was linked
// without it.
extern "C" char __mirl_host_data_start[] __attribute__((weak));
extern "C" char __mirl_host_data_end[] __attribute__((weak));
// Where the module's own data starts in the writable segment: after the
// host's offset tables (and the host's data, where the image keeps it).
extern "C" char __mirl_module_data_start[] __attribute__((weak));
extern "C" char __mirl_got_start[] __attribute__((weak));
extern "C" char __mirl_got_end[] __attribute__((weak));

namespace mirl::emu {
namespace {

constexpr uintptr_t PAGE = 4096;

// A byte linked far above the console's address ranges (the image layout
// places this section at BRK_ANCHOR). The kernel starts the host's brk heap,
// at a random distance of up to 1 GiB, after the highest segment of the
// executable; without the anchor it could land on video memory's uncached
// view or on the image's mirror.
constexpr uintptr_t BRK_ANCHOR = 0x50000000;
__attribute__((section(".mirl_brk_anchor"), used)) const char brkAnchor = 0;
// Segments from here up are the host's alone: the anchor and, where the
// layout keeps it apart, the host's data. No console address reaches them.
constexpr uintptr_t HOST_SEGMENTS_FROM = BRK_ANCHOR;

uintptr_t pageDown(uintptr_t value) { return value & ~(PAGE - 1); }
uintptr_t pageUp(uintptr_t value) { return (value + PAGE - 1) & ~(PAGE - 1); }

struct ImageHeaders {
    const ElfW(Phdr) *headers = nullptr;
    int count = 0;
    ElfW(Addr) base = 0;
};

int findExecutable(dl_phdr_info *info, size_t, void *data) {
    // The executable itself comes first and has an empty name.
    auto *image = static_cast<ImageHeaders *>(data);
    image->headers = info->dlpi_phdr;
    image->count = info->dlpi_phnum;
    image->base = info->dlpi_addr;
    return 1;
}

// Copies without going through any instrumented code: the segment holds
// the sanitizers' poisoned red zones around globals.
bool copyToFile(int fd, const void *source, size_t length, size_t fileOffset) {
    const auto *bytes = static_cast<const uint8_t *>(source);
    size_t done = 0;
    while (done < length) {
#if UINTPTR_MAX == 0xFFFFFFFFu
        ssize_t n = pwrite(fd, bytes + done, length - done, static_cast<off_t>(fileOffset + done));
#else
        ssize_t n = syscall(SYS_pwrite64, fd, bytes + done, length - done, static_cast<off_t>(fileOffset + done));
#endif
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Shared memory holding a copy of [start, start + length); -1 on failure.
// The part [zeroFrom, zeroTo), known to hold only zeros, is left to the new
// file's own zeros instead of being copied.
int sharedCopy(const char *name, uintptr_t start, size_t length, uintptr_t zeroFrom = 0, uintptr_t zeroTo = 0) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    bool copied = ftruncate(fd, static_cast<off_t>(length)) == 0;
    if (copied && start != 0) {
        const uintptr_t end = start + length;
        if (zeroFrom < start || zeroTo > end || zeroFrom >= zeroTo) zeroFrom = zeroTo = end;
        copied = copyToFile(fd, reinterpret_cast<void *>(start), zeroFrom - start, 0) &&
                 copyToFile(fd, reinterpret_cast<void *>(zeroTo), end - zeroTo, zeroTo - start);
    }
    if (!copied) {
        close(fd);
        return -1;
    }
    return fd;
}

// Maps `fd` at `start` (the cached view) and at start | 0x40000000. Fixed
// mappings replace what is there only where `replace*` says so.
bool mapBothViews(int fd, uintptr_t start, size_t length, bool replaceCached, bool replaceUncached) {
    for (uintptr_t view : {start, start | UNCACHED_VIEW}) {
        bool replace = view == start ? replaceCached : replaceUncached;
        void *at = mmap(reinterpret_cast<void *>(view), length, PROT_READ | PROT_WRITE,
                        MAP_SHARED | (replace ? MAP_FIXED : MAP_FIXED_NOREPLACE), fd, 0);
        if (at != reinterpret_cast<void *>(view)) return false;
    }
    return true;
}

// The shared regions (video memory, the image's writable segment), kept in
// plain statics for the fork handler, which must not allocate.
struct SharedRegion {
    const char *name;
    uintptr_t start;
    size_t length;
};
SharedRegion sharedRegions[2];
int sharedRegionCount = 0;
uintptr_t relroFrom = 0, relroTo = 0;

// A forked child would otherwise share every static, the module's heap and
// (in a static executable) the C library's own state with its parent: it
// gets its own copy of each region, at the same addresses.
void privatiseAfterFork() {
    for (int i = 0; i < sharedRegionCount; ++i) {
        const SharedRegion &region = sharedRegions[i];
        int fd = sharedCopy(region.name, region.start, region.length);
        if (fd < 0 || !mapBothViews(fd, region.start, region.length, true, true)) _exit(127);
        close(fd);
    }
    if (relroTo > relroFrom) mprotect(reinterpret_cast<void *>(relroFrom), relroTo - relroFrom, PROT_READ);
}

// What already lies in [start, start + length), from /proc/self/maps, to say
// why a fixed mapping failed.
std::string occupant(uintptr_t start, size_t length) {
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return "";
    char line[512];
    std::string found;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx", &from, &to) == 2 && from < start + length && to > start) {
            found = line;
            if (!found.empty() && found.back() == '\n') found.pop_back();
            break;
        }
    }
    std::fclose(maps);
    return found.empty() ? "" : " (occupied by: " + found + ")";
}

}  // namespace

Memory::Memory() {
    mapVideoMemory();
    mirrorWritableSegment();
    if (!error_.empty()) std::fprintf(stderr, "mirl: console memory: %s\n", error_.c_str());
}

void Memory::mapVideoMemory() {
    int fd = sharedCopy("mirl-video-memory", 0, VRAM_BYTES);
    bool mapped = fd >= 0 && mapBothViews(fd, VRAM_ADDRESS, VRAM_BYTES, false, false);
    if (fd >= 0) close(fd);
    if (!mapped) {
        error_ = "cannot map video memory at its console address" +
                 occupant(VRAM_ADDRESS, VRAM_BYTES) + occupant(VRAM_ADDRESS | UNCACHED_VIEW, VRAM_BYTES);
        return;
    }
    vram_ = reinterpret_cast<uint8_t *>(uintptr_t{VRAM_ADDRESS});
    sharedRegions[sharedRegionCount++] = {"mirl-video-memory", VRAM_ADDRESS, VRAM_BYTES};
}

void Memory::mirrorWritableSegment() {
    ImageHeaders image;
    dl_iterate_phdr(findExecutable, &image);
    if (!image.headers || image.base != 0) {
        error_ = "the executable is not linked at console addresses (link it with the module's image layout)";
        return;
    }
    uintptr_t writableStart = 0, writableEnd = 0, relroStart = 0, relroEnd = 0;
    for (int i = 0; i < image.count; ++i) {
        const auto &header = image.headers[i];
        uintptr_t start = pageDown(header.p_vaddr), end = pageUp(header.p_vaddr + header.p_memsz);
        if (header.p_type == PT_LOAD && start >= HOST_SEGMENTS_FROM) continue;
        if (header.p_type == PT_LOAD) {
            if (end > USER_MEMORY_END || start < USER_MEMORY_START) {
                error_ = "the executable's image does not fit in console user memory";
                return;
            }
            if (header.p_flags & PF_W) {
                if (writableEnd == 0) {
                    writableStart = start;
                    writableEnd = end;
                }
            } else {
                segments_.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end), false});
            }
        } else if (header.p_type == PT_GNU_RELRO) {
            relroStart = pageDown(header.p_vaddr);
            relroEnd = pageDown(header.p_vaddr + header.p_memsz);
        }
    }
    if (writableEnd == 0) {
        error_ = "the executable has no writable segment";
        return;
    }
    size_t length = writableEnd - writableStart;
    // The RELRO part is read-only by now; the copy only reads it. Same
    // contents at the same address: the switch is invisible to the code.
    // The user partition's pool (most of the segment) is still all zeros:
    // only this object hands it out, and it is being built. Left out of the
    // copy, its pages cost nothing until the console uses them.
    const auto pool = reinterpret_cast<uintptr_t>(userPoolStorage);
    int fd = sharedCopy("mirl-user-memory", writableStart, length, pool, pool + USER_POOL_BYTES);
    bool mapped = fd >= 0 && mapBothViews(fd, writableStart, length, true, false);
    if (fd >= 0) close(fd);
    if (!mapped) {
        error_ = "cannot map the uncached view of the image" + occupant(writableStart | UNCACHED_VIEW, length);
        return;
    }
    sharedRegions[sharedRegionCount++] = {"mirl-user-memory", writableStart, length};
    pthread_atfork(nullptr, nullptr, privatiseAfterFork);
    // RELRO pages go back to read-only; the rest of the segment stays writable.
    if (relroEnd > relroStart && relroStart == writableStart) {
        mprotect(reinterpret_cast<void *>(relroStart), relroEnd - relroStart, PROT_READ);
        relroFrom = relroStart;
        relroTo = relroEnd;
        writableStart = relroEnd;
    }
    // Only the module's own data is writable console memory: the RELRO
    // pages, the offset table and the host's data, gathered ahead of the
    // module's (cmake/mirl_host_data.ld) or kept apart from the image
    // (cmake/mirl_host_data_apart.ld), stay out of every console access.
    const auto hostStart = reinterpret_cast<uintptr_t>(__mirl_host_data_start);
    const auto hostEnd = reinterpret_cast<uintptr_t>(__mirl_host_data_end);
    const auto moduleStart = reinterpret_cast<uintptr_t>(__mirl_module_data_start);
    const bool hostApart = hostStart >= HOST_SEGMENTS_FROM && hostEnd >= hostStart;
    const bool hostAhead = hostStart <= hostEnd && hostEnd <= moduleStart;
    if (hostStart == 0 || moduleStart < writableStart || moduleStart > writableEnd || !(hostApart || hostAhead)) {
        error_ = "the executable does not keep the host's data apart (link it with the module's image layout)";
        return;
    }
    // The offset table, where the layout puts it among the module's data
    // (MIPS places it after .data), is cut out of the module's range.
    const auto gotStart = reinterpret_cast<uintptr_t>(__mirl_got_start);
    const auto gotEnd = reinterpret_cast<uintptr_t>(__mirl_got_end);
    if (gotStart < gotEnd && gotStart >= moduleStart && gotEnd <= writableEnd) {
        if (gotStart > moduleStart)
            segments_.push_back({static_cast<uint32_t>(moduleStart), static_cast<uint32_t>(gotStart), true});
        if (writableEnd > gotEnd) segments_.push_back({static_cast<uint32_t>(gotEnd), static_cast<uint32_t>(writableEnd), true});
        return;
    }
    segments_.push_back({static_cast<uint32_t>(moduleStart), static_cast<uint32_t>(writableEnd), true});
}

uint8_t *Memory::userPool() const { return userPoolStorage; }

void *Memory::translate(uint32_t address, size_t length, Access access) const {
    uint64_t physical = address & PHYSICAL_MASK;
    uint64_t end = physical + length;
    if (vram_ && physical >= VRAM_ADDRESS && end <= uint64_t{VRAM_ADDRESS} + VRAM_BYTES)
        return vram_ + (physical - VRAM_ADDRESS);
    for (const auto &segment : segments_) {
        if (physical >= segment.start && end <= segment.end) {
            if (access == Access::Write && !segment.writable) return nullptr;
            return reinterpret_cast<void *>(static_cast<uintptr_t>(physical));
        }
    }
    return nullptr;
}

uint32_t Memory::consoleAddress(const void *pointer) const {
    auto value = reinterpret_cast<uintptr_t>(pointer);
    if (value > 0xFFFFFFFFu) return 0;
    return translate(static_cast<uint32_t>(value), 1, Access::Read) ? static_cast<uint32_t>(value) : 0;
}

}  // namespace mirl::emu
