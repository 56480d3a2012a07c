/*
 * Turns a console path into the list of names under the card's root, and such a list back into a
 * path. resolveCardPath checks length and control bytes, picks the starting names (the root, or
 * `current` for a relative path), then folds "." and ".." over the names split at either
 * separator.
 */
#include "storage/card_paths.h"

#include <cstring>

#include "errors.h"

namespace mirl::emu {
namespace {

constexpr size_t MAX_PATH = 1024;
constexpr const char *DEVICE = "ms0";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> splitNames(const std::string &text) {
    std::vector<std::string> names;
    std::string name;
    for (char c : text) {
        if (isSeparator(c)) {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

}  // namespace

int resolveCardPath(const char *path, const std::vector<std::string> &current, std::vector<std::string> &names) {
    if (!path) return ERROR_ILLEGAL_ADDRESS;
    // At most MAX_PATH + 1 bytes are read, so a path of exactly 1024 bytes passes and a longer or
    // unterminated one stops there.
    size_t length = strnlen(path, MAX_PATH + 1);
    if (length > MAX_PATH) return ioError(ENAMETOOLONG);
    std::string text(path, length);
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return ioError(EINVAL);
    size_t colon = text.find(':');
    size_t firstSeparator = text.find_first_of("/\\");
    std::vector<std::string> start;
    std::string rest = text;
    // A colon is a device prefix only before the first separator: "ms0:A" starts at the root,
    // while "A/b:c" stays relative.
    if (colon != std::string::npos && (firstSeparator == std::string::npos || colon < firstSeparator)) {
        std::string device = text.substr(0, colon);
        if (device != DEVICE) return ioError(ENODEV);
        rest = text.substr(colon + 1);
    } else if (rest.empty() || !isSeparator(rest[0])) {
        start = current;
    }
    names = start;
    for (const std::string &name : splitNames(rest)) {
        if (name == ".") continue;
        if (name == "..") {
            // With `current` {"A"}, "../.." pops "A" and then finds nothing left to climb.
            if (names.empty()) return ioError(EACCES);  // above ms0:/
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return 0;
}

std::string cardPath(const std::vector<std::string> &names) {
    std::string path = std::string(DEVICE) + ":/";
    for (size_t i = 0; i < names.size(); ++i) path += (i ? "/" : "") + names[i];
    return path;
}

}  // namespace mirl::emu
