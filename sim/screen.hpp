#pragma once

#include "png.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wvq::sim {

// What the display shows.
struct Shown {
    enum class Kind { nothing, html, file };
    Kind kind = Kind::nothing;
    std::string text;            // the HTML, or the file's path in the file area ("/a/b.png")
    std::uint64_t file_size = 0; // a file's size when it was opened
    int page = 0;                // a shown file's page (slide), moved by the arrow keys
    bool operator==(const Shown&) const = default;
};

// Moves a shown file's page like a presentation viewer: a press of a
// "forward" key (right, down, page down, space, enter) or "back" key (left,
// up, page up, backspace) or home. HTML and an empty screen ignore keys.
void ApplyKey(Shown& shown, std::string_view key, std::string_view action);

// The screen's picture. It depends on nothing but `shown`: the background is
// the HTML's --background-color (black when it sets none) or a colour made
// from a file's path, and content that has visible text, or a file, adds
// coloured bars placed and tinted by a hash of the content.
Picture ScreenPicture(const Shown& shown, int width, int height);

// A 160x90 thumbnail made from a file's name and size.
Picture ThumbnailPicture(std::string_view name, std::uint64_t size);

// "#rgb" or "#rrggbb" of `--background-color: ...` in the HTML, if any.
std::optional<Rgb> BackgroundColourOf(std::string_view html);

// True when the HTML shows some text once tags and <style>/<script>
// elements are taken away ("<p></p>" shows none).
bool HasVisibleText(std::string_view html);

} // namespace wvq::sim
