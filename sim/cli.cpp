/*
 * Turns the command line into Options, or into a help flag or one error message, and tells whether
 * an address is loopback. ParseCommandLine walks the arguments once, splits off or fetches each
 * value, and fills a local Options that reaches the result only when the required options were
 * given. It does not call IsLoopbackAddress, so a caller has to check the listen address
 * separately.
 */
#include "cli.hpp"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace wvq::sim {

const char* const kUsage =
    "usage: wvq-vexora-agent-sim --listen ADDR [--port N] --root DIR [--name NAME] [--screen WIDTHxHEIGHT]\n";

namespace {

bool ParseNumber(std::string_view text, long max, long& out) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "80x", and an empty text fails in from_chars. On
    // failure out keeps its old value.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return false;
    out = value;
    return true;
}

bool ParseScreen(std::string_view text, Options& options) {
    // "1920x1080" splits at index 4 into 1920 and 1080. A second x stays in the height and fails
    // there as trailing text.
    std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    long width = 0, height = 0;
    if (!ParseNumber(text.substr(0, x), 8192, width) || !ParseNumber(text.substr(x + 1), 8192, height)) return false;
    if (width < 16 || height < 16) return false;
    options.screen_width = static_cast<int>(width);
    options.screen_height = static_cast<int>(height);
    return true;
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    Options options;
    bool have_listen = false, have_root = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (name == "--help" || name == "-h") {
            result.help = true;
            return result;
        }
        // Splits at the first "=", so "--name=a=b" gives the name "--name" and the value "a=b".
        if (std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name != "--listen" && name != "--port" && name != "--root" && name != "--name" && name != "--screen") {
            result.error = "unknown argument " + args[i];
            return result;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            // The next argument is taken as it is, even if it begins with "--", and the increment
            // keeps the loop from reading it again as an option.
            value = args[++i];
        }
        if (name == "--listen") {
            options.listen = *value;
            have_listen = true;
        } else if (name == "--port") {
            long port = 0;
            if (!ParseNumber(*value, 65535, port)) {
                result.error = "--port needs a number from 0 to 65535, not " + *value;
                return result;
            }
            options.port = static_cast<unsigned short>(port);
        } else if (name == "--root") {
            options.root = *value;
            // An empty root counts as missing. When the option is repeated the last one decides,
            // so a later "--root=" clears the flag again.
            have_root = !value->empty();
        } else if (name == "--name") {
            options.name = *value;
        } else if (!ParseScreen(*value, options)) {
            result.error = "--screen needs WIDTHxHEIGHT (16 to 8192 each), not " + *value;
            return result;
        }
    }
    if (!have_listen) result.error = "--listen ADDR is required";
    else if (!have_root) result.error = "--root DIR is required";
    else {
        if (options.name.empty()) options.name = options.listen;
        result.options = std::move(options);
    }
    return result;
}

bool IsLoopbackAddress(std::string_view text) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return false;
    if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
    const auto v6 = address.to_v6();
    // A scoped form such as "::1%1" is refused as well.
    return v6.is_loopback() && v6.scope_id() == 0;
}

} // namespace wvq::sim
