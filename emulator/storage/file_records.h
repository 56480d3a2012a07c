// What the card remembers of each file the module touched: how often it was
// written and how many bytes reached the card, and every call on it that
// failed (refused opens, renames and removals, failed writes and reads, with
// the first reason in words). A file renamed takes its record to its new
// name; a file removed keeps its record, marked so. The end-of-run report
// reads these, so that a file that did not reach the card whole, or is no
// longer there, is never reported as written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirl::emu {

// One kind of call that failed on a file: how often, and why the first time.
struct CardFailures {
    uint64_t count = 0;
    std::string reason;  // "card full after 2048 bytes", "the card is write-protected", ...

    void add(const std::string &why) {
        if (count++ == 0) reason = why;
    }
};

struct StorageFileRecord {
    std::string path;           // console path, "ms0:/..." (or the path as given, when refused)
    uint64_t writeOpens = 0;    // times opened for writing
    uint64_t bytesWritten = 0;  // over all those opens
    CardFailures refusedOpens;     // opens refused: write protection, no card, links, too many open, ...
    CardFailures refusedRenames;   // renames of this file, or onto its name, refused
    CardFailures refusedRemovals;  // removals of this file refused
    CardFailures refusedFolderMakes;     // sceIoMkdir of this path refused
    CardFailures refusedFolderRemovals;  // sceIoRmdir of this path refused
    CardFailures failedWrites;     // writes that stored less than they were given
    CardFailures failedReads;
    // How the last attempt to write the file ended: a write of its latest
    // open failed, or its latest open for writing, or a rename onto it, was
    // refused.
    bool incomplete = false;
    bool lastWriteRefused = false;
    // The module removed the file after it was last written.
    bool removed = false;

    bool failed() const {
        return refusedOpens.count || refusedRenames.count || refusedRemovals.count || refusedFolderMakes.count ||
               refusedFolderRemovals.count || failedWrites.count || failedReads.count;
    }
    // A file whose bytes reached the card whole and are still there.
    bool written() const { return !failed() && writeOpens > 0 && !removed; }
    // What a renamed file brings to its new name.
    void takeOver(const StorageFileRecord &renamed);
};

// The records of every file the module touched, by console path. Kept
// under the card's lock.
class FileRecords {
public:
    // The record of `path`, made when it has none.
    StorageFileRecord &of(const std::string &path);
    std::vector<StorageFileRecord> all() const;
    // Only the records of files on which a call failed.
    std::vector<StorageFileRecord> failed() const;
    // The file at `path` was removed: its record, if it has one, says so.
    void removed(const std::string &path);
    // The file at `from` now has the name `to`: its record goes with it, or,
    // without one, the record of `to` no longer says removed.
    void renamed(const std::string &from, const std::string &to);

private:
    std::map<std::string, StorageFileRecord> records_;
};

// What failed on a file, as one line for the end-of-run report, e.g.
// "3 writes failed (card full after 2048 bytes); the file on the card is
// incomplete", or "...; the file was removed". Empty when nothing failed.
std::string describeFailures(const StorageFileRecord &record);

}  // namespace mirl::emu
