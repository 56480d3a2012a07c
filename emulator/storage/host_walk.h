// The card's walk on the host: how a failed host call reads on the card,
// which host entries the card hands out, how a name is reached from the
// card's root without following a link, and how a file with one name is
// emptied or renamed there without a way out of the card.
#pragma once

#include <mirl/services.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace mirl::emu {

// A call that failed: the console's error code and why, in words.
struct Failure {
    int code = 0;
    std::string reason;
};

// The card's answer to a host errno (a link is refused as one, and so on).
Failure hostFailure(int error);

// Whether what a name leads to may be handed out: a folder (when asked
// for), or a regular file with no other name, inside or outside the card.
bool admissible(const struct stat &info, bool folderAllowed, Failure &failure);

// How folders are opened on the walk: never through a link, never waiting.
constexpr int WALK_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the folder holding the last name, from the card's root, without
// following any link; a host descriptor of its own (the root's stays open),
// or -1 with the failure.
int openParent(int root, const std::vector<std::string> &names, Failure &failure);

// A host entry's status record as the card gives it: its three times are
// the entry's modification time, which the card sets to the console's
// date and time whenever the module changes the entry (stamp, below), so
// a run reads the same records every time (the host's access and change
// times move with every look).
void cardStatus(const struct stat &info, SceIoStat &status);

// Sets the modification time of an open file or folder, or of the entry
// `name` in the folder `parent`, to `when` (the console's date and time).
void stamp(int fd, const struct timespec &when);
void stamp(int parent, const char *name, const struct timespec &when);


// Whether `name` in `parent` is a plain file with one name and some
// content, looked at without opening it (`info` receives what it is).
bool emptiedByName(int parent, const char *name, struct stat &info);
// Empties such a file by giving its name to a new, empty file with the
// same permissions; `fd` (the old file, or -1) is closed. The new file's
// descriptor, or -1 with the failure.
int replaceWithEmpty(int parent, const char *name, int fd, int hostFlags, const struct stat &info, Failure &failure);
// Renames a regular file with one name onto a name that is free or holds
// another such file; anything else on either side is refused and left as
// it is.
bool renameFile(int sourceParent, const char *sourceName, int targetParent, const char *targetName,
                Failure &failure);

}  // namespace mirl::emu
