// The card's records of files: kept by path, what a file renamed brings to
// its new name, and the failures in words for the end-of-run report.
#include "storage/file_records.h"

namespace mirl::emu {
namespace {

// "3 writes failed (card full after 2048 bytes)"
std::string countedFailure(const CardFailures &failures, const char *call, const char *verb) {
    // The call name gets an "s" unless the count is 1: "1 write failed", "3 writes failed".
    std::string text = std::to_string(failures.count) + " " + call + (failures.count == 1 ? " " : "s ") + verb;
    if (!failures.reason.empty()) text += " (" + failures.reason + ")";
    return text;
}

void mergeFailures(CardFailures &into, const CardFailures &from) {
    // The merged reason stays the earliest one; `from`'s reason is taken only when `into` had no
    // failures yet.
    if (into.count == 0) into.reason = from.reason;
    into.count += from.count;
}

}  // namespace

void StorageFileRecord::takeOver(const StorageFileRecord &renamed) {
    writeOpens += renamed.writeOpens;
    bytesWritten += renamed.bytesWritten;
    mergeFailures(refusedOpens, renamed.refusedOpens);
    mergeFailures(refusedRenames, renamed.refusedRenames);
    mergeFailures(refusedRemovals, renamed.refusedRemovals);
    mergeFailures(failedWrites, renamed.failedWrites);
    mergeFailures(failedReads, renamed.failedReads);
    // The name now holds the renamed file, as its last write left it.
    incomplete = renamed.incomplete;
    lastWriteRefused = renamed.lastWriteRefused;
    // The name now holds a live file again, so a removal recorded under it no longer applies.
    removed = false;
}

StorageFileRecord &FileRecords::of(const std::string &path) {
    // The map makes an empty record on first use; setting the path each time gives a new record
    // its key.
    StorageFileRecord &record = records_[path];
    record.path = path;
    return record;
}

std::vector<StorageFileRecord> FileRecords::all() const {
    std::vector<StorageFileRecord> records;
    // The map keeps its keys sorted, so records come out in path order.
    for (const auto &[path, record] : records_) records.push_back(record);
    return records;
}

std::vector<StorageFileRecord> FileRecords::failed() const {
    std::vector<StorageFileRecord> records;
    for (const auto &[path, record] : records_)
        if (record.failed()) records.push_back(record);
    return records;
}

void FileRecords::removed(const std::string &path) {
    if (auto found = records_.find(path); found != records_.end()) found->second.removed = true;
}

void FileRecords::renamed(const std::string &from, const std::string &to) {
    // Renaming onto its own name leaves the record as it is.
    if (from == to) return;
    // The source's record leaves the map; the target's record, found or made, keeps its own counts
    // and adds the source's. Without a source record, an existing target record only loses its
    // removed mark.
    if (auto moved = records_.extract(from)) of(to).takeOver(moved.mapped());
    else if (auto found = records_.find(to); found != records_.end()) found->second.removed = false;
}

std::string describeFailures(const StorageFileRecord &record) {
    if (!record.failed()) return "";
    std::string text;
    // Parts are joined with "; ", with none before the first.
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : "; ") + part; };
    if (record.refusedOpens.count) add(countedFailure(record.refusedOpens, "open", "refused"));
    if (record.refusedRenames.count) add(countedFailure(record.refusedRenames, "rename", "refused"));
    if (record.refusedRemovals.count) add(countedFailure(record.refusedRemovals, "removal", "refused"));
    if (record.refusedFolderMakes.count)
        add(countedFailure(record.refusedFolderMakes, "folder creation", "refused"));
    if (record.refusedFolderRemovals.count)
        add(countedFailure(record.refusedFolderRemovals, "folder removal", "refused"));
    if (record.failedWrites.count) add(countedFailure(record.failedWrites, "write", "failed"));
    if (record.failedReads.count) add(countedFailure(record.failedReads, "read", "failed"));
    // Only one closing state is added, the first that holds: removed, then incomplete, then a
    // refused last write, then earlier failed writes. For example, lastWriteRefused with
    // writeOpens 0 gives "nothing was written". Failed writes with the last write succeeding give
    // "written in full later".
    if (record.removed) add("the file was removed");
    else if (record.incomplete) add("the file on the card is incomplete");
    else if (record.lastWriteRefused)
        add(record.writeOpens ? "the file on the card is from an earlier write" : "nothing was written");
    else if (record.failedWrites.count) add("written in full later");
    return text;
}

}  // namespace mirl::emu
