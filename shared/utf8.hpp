#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 decoding and printability with the same answers as Go's unicode/utf8
// and unicode.IsPrint, so that log values are quoted exactly where a Go
// key=value logger would quote them.
namespace wvq::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
    char32_t value;    // kRuneError for an invalid or truncated sequence
    std::size_t width; // bytes consumed; 1 for an invalid sequence, 0 at the end
};

// Decodes the rune starting at `pos`. Overlong forms, surrogates and values
// above U+10FFFF are invalid and consume one byte.
Rune decode(std::string_view text, std::size_t pos);

// Letters, marks, numbers, punctuation, symbols (Unicode 15.0) and the ASCII
// space. Every other space, control, format, private-use and unassigned code
// point is not printable.
bool is_printable(char32_t rune);

} // namespace wvq::utf8
