/*
 * Builds one shell command line from the prefix, an optional launcher, the program and its
 * arguments, runs it through popen, and collects everything it prints along with its exit status.
 */
#include "command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace mirl::test {

namespace {
std::string quoted(const std::string &text) {
    std::string out = "'";
    // Each single quote becomes '\'' to close the quoted word, add an escaped quote and reopen it,
    // so it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

CommandResult runMirl(const std::vector<std::string> &arguments, const std::string &shell,
                      const std::string &program) {
    // A cross build runs the command under its emulator (qemu).
    std::string launcher = MIRL_COMMAND_LAUNCHER;
    std::string command = shell + (launcher.empty() ? "" : quoted(launcher) + " ") + quoted(program);
    for (const auto &argument : arguments) command += " " + quoted(argument);
    command += " 2>&1";
    CommandResult result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace mirl::test
