#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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
    // When not zero, the program is killed once it has run this long, and
    // the run counts as ended by a signal.
    std::chrono::milliseconds time_limit{0};
};

// Runs the program with stdin from /dev/null, captures both outputs, and
// waits for its end. Never fails: failures are folded into the record. Safe
// to call from several threads at once.
//
// The run ends with the program: what it wrote is collected, but a child it
// left running in the background (which holds the outputs open) is waited
// for only briefly. The program gets the open-file limit this process
// started with (see RaiseOpenFileLimit).
//
// PATH is searched like Go's exec.LookPath: entries are tried in order, a
// directory or a file without execute permission is passed over, an empty
// entry means the current directory, and a hit in a relative directory is
// refused rather than run.
CommandResponse RunShellCommand(const Command& command);

// How a run ended, as RunShellCommand saw it.
struct RunOutcome {
    std::optional<int> wait_status;     // from waitpid; none when no process ran or the wait failed
    std::optional<std::string> failure; // text of a lookup, start, read or wait failure
};

// Second half of RunShellCommand. An unsuccessful end of the process (non-zero
// status or a signal) keeps the captured stderr; any other failure replaces it
// with the failure's text.
CommandResponse parseCmdResult(std::string stdout_bytes, const RunOutcome& outcome, std::string stderr_bytes);

} // namespace wvq
