// The system's pixman library, loaded at run time so that the benchmarks
// build without its headers: the few entry points the peers use. A
// benchmark whose peer needs it is skipped when the library is not there.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>

struct Pixman {
    using ImageHandle = void *;
    struct ColorValue {
        uint16_t red, green, blue, alpha;
    };
    using Fixed = int32_t;  // 16.16
    struct Transform {
        // Each entry is 16.16 fixed point, as Fixed says, so 1.0 is stored as 65536 (1 << 16).
        Fixed matrix[3][3];
    };
    static constexpr uint32_t FORMAT_A8B8G8R8 = 0x20038888;  // bytes R, G, B, A: our Color
    static constexpr uint32_t FORMAT_A8 = 0x08018000;
    static constexpr int OP_OVER = 3;
    static constexpr int FILTER_BILINEAR = 4;
    static constexpr int REPEAT_NORMAL = 1;

    int (*fill)(uint32_t *, int, int, int, int, int, int, uint32_t) = nullptr;
    int (*blt)(uint32_t *, uint32_t *, int, int, int, int, int, int, int, int, int, int) = nullptr;
    ImageHandle (*createBits)(uint32_t, int, int, uint32_t *, int) = nullptr;
    ImageHandle (*createSolid)(const ColorValue *) = nullptr;
    void (*composite)(int, ImageHandle, ImageHandle, ImageHandle, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t) = nullptr;
    int (*unref)(ImageHandle) = nullptr;
    int (*setTransform)(ImageHandle, const Transform *) = nullptr;
    int (*setFilter)(ImageHandle, int, const Fixed *, int) = nullptr;
    void (*setRepeat)(ImageHandle, int) = nullptr;
    bool loaded = false;

    // The library handle is never closed, so the pointers stay valid for the rest of the process.
    // If dlopen fails, every pointer stays null and loaded stays false. RTLD_NOW resolves all
    // symbols when the library loads.
    Pixman() {
        void *library = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        fill = reinterpret_cast<decltype(fill)>(dlsym(library, "pixman_fill"));
        blt = reinterpret_cast<decltype(blt)>(dlsym(library, "pixman_blt"));
        createBits = reinterpret_cast<decltype(createBits)>(dlsym(library, "pixman_image_create_bits"));
        createSolid = reinterpret_cast<decltype(createSolid)>(dlsym(library, "pixman_image_create_solid_fill"));
        composite = reinterpret_cast<decltype(composite)>(dlsym(library, "pixman_image_composite32"));
        unref = reinterpret_cast<decltype(unref)>(dlsym(library, "pixman_image_unref"));
        setTransform = reinterpret_cast<decltype(setTransform)>(dlsym(library, "pixman_image_set_transform"));
        setFilter = reinterpret_cast<decltype(setFilter)>(dlsym(library, "pixman_image_set_filter"));
        setRepeat = reinterpret_cast<decltype(setRepeat)>(dlsym(library, "pixman_image_set_repeat"));
        // loaded is true only when all nine symbols were found, so one check of loaded covers
        // every pointer. A library missing any one of them counts as absent.
        loaded = fill && blt && createBits && createSolid && composite && unref && setTransform && setFilter &&
                 setRepeat;
    }
    // The function-local static is built once, on the first call, and the language makes that
    // first construction thread-safe. Every later call returns the same instance and never tries
    // to load the library again.
    static const Pixman &get() {
        static Pixman pixman;
        return pixman;
    }
};

// When this returns false, the benchmark has already been marked as skipped with an error, so the
// caller should stop at once without touching any Pixman pointer.
inline bool needPixman(benchmark::State &state) {
    if (Pixman::get().loaded) return true;
    state.SkipWithError("libpixman-1.so.0 is not available");
    return false;
}
