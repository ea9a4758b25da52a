#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wvq {

// What a run of an external program produced.
struct CommandResponse {
    std::string Stdout;
    std::string Stderr;
    std::int64_t ExitCode = -1; // exit status 0..255; -1 for a signal or no process
};

// A program and its arguments. A name without '/' is looked up in PATH.
// No shell takes part: every argument reaches the program unchanged.
struct Command {
    std::string program;
    std::vector<std::string> args;
};

// Runs the program with stdin from /dev/null, captures both outputs whole,
// and waits for its end. Never fails: failures are folded into the record.
CommandResponse RunShellCommand(const Command& command);

} // namespace wvq
