/*
 * Builds a temporary directory whose bin folder holds a small shell script, and reports later
 * whether that script recorded a request to end the session. The script and this class share
 * nothing but the marker path: the script appends to that file, and its mere existence is the
 * answer.
 */
#include "halt_switch.hpp"

#include "os_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wvq::sim {

namespace {

// Single quotes for sh: every character literal.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: a'b becomes 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

} // namespace

std::optional<std::string> HaltSwitch::Create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wvq-agent-sim-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return "mkdtemp " + pattern + ": " + ErrnoText(errno);
    // Set before the later steps, so Remove can still delete a half-built directory when one of
    // them fails.
    dir_ = buffer.data();
    bin_dir_ = dir_ + "/bin";
    marker_ = dir_ + "/halted";
    if (::mkdir(bin_dir_.c_str(), 0755) != 0) return "mkdir " + bin_dir_ + ": " + ErrnoText(errno);

    const std::string script = bin_dir_ + "/xfce4-session-logout";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "# Stand-in for the desktop session's logout tool on a simulated display:\n"
           "# ending the session is recorded for the simulator, nothing else happens.\n"
           "for arg in \"$@\"; do\n"
           "  case \"$arg\" in\n"
           "    --halt|--reboot|--logout) printf '%s\\n' \"$arg\" >> "
        << ShellQuote(marker_) << "; exit 0 ;;\n"
                                  "  esac\n"
                                  "done\n"
                                  "exit 0\n";
    // Closing flushes the stream, so a failed write shows up in the check below.
    out.close();
    if (!out) return "write " + script + ": failed";
    if (::chmod(script.c_str(), 0755) != 0) return "chmod " + script + ": " + ErrnoText(errno);
    return std::nullopt;
}

void HaltSwitch::Remove() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
}

bool HaltSwitch::Requested() const {
    return !marker_.empty() && ::access(marker_.c_str(), F_OK) == 0;
}

} // namespace wvq::sim
