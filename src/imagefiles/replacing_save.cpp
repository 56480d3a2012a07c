// Saves through a temporary file beside the target (replacing_save.h).
#include "imagefiles/replacing_save.h"

#include <mirl/runtime.h>

#include <cstring>

#include "imagefiles/codec_support.h"

namespace mirl::imagefiles {

bool beginSave(ReplacingSave *save, const char *operation, const char *path) {
    save->path = path;
    save->file = nullptr;
    if (!path) return false;
    const size_t length = std::strlen(path);
    if (length > MAX_SAVE_PATH) {
        refuse(operation, path, "a path of %zu bytes; the card takes at most %zu", length, MAX_SAVE_PATH);
        return false;
    }
    std::memcpy(save->temporary, path, length);
    std::memcpy(save->temporary + length, TEMPORARY_SUFFIX, std::strlen(TEMPORARY_SUFFIX) + 1);
    save->file = rtFopen(save->temporary, "wb");
    return save->file != nullptr;
}

bool finishSave(ReplacingSave *save, bool complete) {
    // A close that could not flush the last bytes is a failed write too.
    const bool closed = rtFclose(save->file) == 0;
    save->file = nullptr;
    if (complete && closed && rtRename(save->temporary, save->path) == 0) return true;
    rtRemove(save->temporary);
    return false;
}

}  // namespace mirl::imagefiles
