#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace wvq {

// The operating system's text for an errno value in the lower-case form used
// in our error messages: "permission denied", "address already in use".
// Safe to call from several threads at once.
inline std::string ErrnoText(int error_number) {
    char buffer[256];
    std::string text = ::strerror_r(error_number, buffer, sizeof buffer); // the GNU form returns the text
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace wvq
