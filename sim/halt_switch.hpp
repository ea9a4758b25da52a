#pragma once

#include <optional>
#include <string>

namespace wvq::sim {

// The simulator's private helper directory: a bin folder that goes first on
// the PATH of every command, holding a stand-in for xfce4-session-logout.
// Where a real display PC would power off, the stand-in leaves a marker
// that the simulator looks for after each command.
class HaltSwitch {
public:
    // Creates "<tmp>/wvq-agent-sim-XXXXXX" with bin/xfce4-session-logout.
    // Returns the error text on failure.
    std::optional<std::string> Create();
    void Remove(); // the whole directory; safe to call more than once

    const std::string& bin_dir() const { return bin_dir_; }
    bool Requested() const; // the stand-in was run with --halt, --reboot or --logout

private:
    std::string dir_;
    std::string bin_dir_;
    std::string marker_;
};

} // namespace wvq::sim
