// A save that replaces a card file only once the new one is whole.
//
// The writer writes into a temporary file beside the target, named as the
// target with TEMPORARY_SUFFIX after it. When the picture is complete and
// the stream closed with every byte on the card, the temporary file is
// renamed over the target, which the card does at once; on any failure it
// is removed. A failed save (a codec error, no memory, a full card) so
// leaves the card's earlier file as it was, and nothing of its own.
//
// Plain data: the writers' frames are crossed by the codecs' longjmp.
#pragma once

#include <cstddef>
#include <cstdio>

namespace mirl::imagefiles {

constexpr const char *TEMPORARY_SUFFIX = ".part";
// The card's longest path, and room for the suffix.
constexpr size_t MAX_SAVE_PATH = 1024;
constexpr size_t MAX_TEMPORARY_PATH = MAX_SAVE_PATH + 8;

struct ReplacingSave {
    const char *path;  // the target, as the caller gave it
    char temporary[MAX_TEMPORARY_PATH];
    FILE *file;  // the temporary file's stream
};

// Opens the temporary file for writing ("wb"); false, with nothing made,
// when the path is null or longer than the card takes (said on standard
// error, as `operation`'s refusal), or the card refuses the file (the
// card's report at the end of the run says so).
bool beginSave(ReplacingSave *save, const char *operation, const char *path);

// Closes the stream; then renames the temporary file over the target when
// `complete` and the close lost nothing, or else removes it. True when the
// target now holds the new file.
bool finishSave(ReplacingSave *save, bool complete);

}  // namespace mirl::imagefiles
