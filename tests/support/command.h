// Runs the `mirl` command of this build as a separate process.
#pragma once

#include <string>
#include <vector>

namespace mirl::test {

struct CommandResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// `shell` is put before the command in the shell that runs it: variables,
// `ulimit`, `trap` (e.g. "ulimit -f 0; trap '' XFSZ; ").
// `program` is another module executable of this build (e.g. the demo).
CommandResult runMirl(const std::vector<std::string> &arguments, const std::string &shell = "",
                      const std::string &program = MIRL_COMMAND);

}  // namespace mirl::test
