#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvq::sim {

struct Options {
    std::string listen;          // a loopback address, e.g. "127.0.0.2" or "::1"
    unsigned short port = 1323;  // 0 picks a free port
    std::string root;            // the file area; commands start here
    std::string name;            // for log lines; defaults to the address
    int screen_width = 1920;
    int screen_height = 1080;
};

struct ParsedCommandLine {
    std::optional<Options> options; // set when the arguments are usable
    bool help = false;              // --help was asked for
    std::string error;              // why not, when neither
};

// Reads `--listen ADDR [--port N] --root DIR [--name NAME] [--screen WxH]`;
// every option also as `--opt=value`. Only the syntax is checked here.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// True for 127.0.0.0/8 and ::1 written as numeric addresses; host names and
// IPv4-mapped IPv6 forms are refused too, so nothing resolves behind our back.
bool IsLoopbackAddress(std::string_view text);

extern const char* const kUsage;

} // namespace wvq::sim
