/*
 * Draws what a display would show as a background with coloured bars, without rendering any real
 * content. Text, path, size and page are hashed into seeds, and the seeds decide where bars lie
 * and how they are tinted, so equal input gives an equal picture. HTML is only scanned for a
 * background colour and for visible text. Key presses change nothing but the page number, which
 * enters the seed of a file's bars.
 */
#include "screen.hpp"

#include <algorithm>
#include <cctype>

namespace wvq::sim {

namespace {

std::uint64_t Fnv1a64(std::string_view text, std::uint64_t hash = 14695981039346656037ull) {
    // Unsigned arithmetic wraps on overflow, which the hash relies on. Bytes are taken as unsigned
    // so that the result does not depend on the signedness of char.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A well mixed 64-bit value per (seed, index), so neighbouring bars differ.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t index) {
    // Adding 1 keeps index 0 from leaving the seed unchanged before the mixing steps.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ull * (index + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

Rgb ColourOf(std::uint64_t bits) {
    // Bright enough to stand out from dark backgrounds.
    return Rgb{static_cast<std::uint8_t>(64 + (bits & 0xbf)), static_cast<std::uint8_t>(64 + ((bits >> 8) & 0xbf)),
               static_cast<std::uint8_t>(64 + ((bits >> 16) & 0xbf))};
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bars across the middle of the screen, one per band of rows.
void AddBars(Picture& picture, std::uint64_t seed, int count) {
    // The bars share 70 % of the height, starting 15 % down, and count must not be 0. For a 160x90
    // picture with 3 bars, a band is 63 / 3 = 21 rows, the bars start at rows 13, 34 and 55, and
    // each is 16 rows high.
    const int band = picture.height * 7 / 10 / count;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t bits = Mix(seed, static_cast<std::uint64_t>(i));
        Box box;
        box.width = picture.width * static_cast<int>(30 + (bits >> 24) % 41) / 100; // 30 to 70 %
        // The remainder keeps the bar inside the picture: a 48 wide bar in 160 columns can start
        // at 0 to 112.
        box.x = static_cast<int>((bits >> 32) % static_cast<std::uint64_t>(picture.width - box.width + 1));
        box.y = picture.height * 15 / 100 + i * band;
        box.height = std::max(1, band * 8 / 10);
        box.colour = ColourOf(bits);
        picture.boxes.push_back(box);
    }
}

} // namespace

void ApplyKey(Shown& shown, std::string_view key, std::string_view action) {
    // Actions other than "press" are ignored, so a key that also reports its release moves one
    // page, not two.
    if (shown.kind != Shown::Kind::file || action != "press") return;
    static constexpr std::string_view kForward[] = {"VK_RIGHT", "VK_DOWN", "VK_PAGEDOWN", "VK_SPACE", "VK_ENTER"};
    static constexpr std::string_view kBack[] = {"VK_LEFT", "VK_UP", "VK_PAGEUP", "VK_BACKSPACE"};
    if (std::find(std::begin(kForward), std::end(kForward), key) != std::end(kForward)) {
        ++shown.page;
    } else if (std::find(std::begin(kBack), std::end(kBack), key) != std::end(kBack)) {
        // Going back stops at page 0; going forward has no upper limit, as the number of pages is
        // not known here.
        shown.page = std::max(0, shown.page - 1);
    } else if (key == "VK_HOME") {
        shown.page = 0;
    }
}

std::optional<Rgb> BackgroundColourOf(std::string_view html) {
    static constexpr std::string_view kName = "--background-color";
    std::optional<Rgb> found;
    // The last declaration wins, as it would in the page's style.
    for (std::size_t at = html.find(kName); at != std::string_view::npos; at = html.find(kName, at + 1)) {
        // Only blanks may stand between the name, the colon and the '#'. A longer name such as
        // --background-color-x fails at the colon test and is skipped.
        std::size_t i = at + kName.size();
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        if (i >= html.size() || html[i] != ':') continue;
        ++i;
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        if (i >= html.size() || html[i] != '#') continue;
        ++i;
        std::size_t digits = 0;
        while (i + digits < html.size() && HexDigit(html[i + digits]) >= 0) ++digits;
        // Other digit counts are ignored and leave an earlier match in force.
        if (digits == 6) {
            auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(HexDigit(html[i + k]) * 16 + HexDigit(html[i + k + 1])); };
            found = Rgb{byte(0), byte(2), byte(4)};
        } else if (digits == 3) {
            // Multiplying by 17 doubles the digit: "#fa0" gives 255, 170, 0, the same as
            // "#ffaa00".
            auto nibble = [&](std::size_t k) { return static_cast<std::uint8_t>(HexDigit(html[i + k]) * 17); };
            found = Rgb{nibble(0), nibble(1), nibble(2)};
        }
    }
    return found;
}

bool HasVisibleText(std::string_view html) {
    // Lowercased so that <STYLE> and <style> are treated alike.
    const std::string lower = Lower(html);
    std::size_t i = 0;
    while (i < lower.size()) {
        if (lower[i] == '<') {
            for (std::string_view element : {"style", "script"}) {
                if (lower.compare(i + 1, element.size(), element) == 0) {
                    std::size_t close = lower.find("</" + std::string(element), i);
                    // Jumps to the closing tag, whose '>' is then skipped below like that of any
                    // other tag. An element that is never closed swallows the rest, so no text is
                    // found.
                    i = close == std::string::npos ? lower.size() : close;
                    break;
                }
            }
            std::size_t end = lower.find('>', i);
            if (end == std::string::npos) return false;
            i = end + 1;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(lower[i]))) return true;
        ++i;
    }
    return false;
}

Picture ScreenPicture(const Shown& shown, int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    switch (shown.kind) {
    case Shown::Kind::nothing:
        break;
    case Shown::Kind::html:
        picture.background = BackgroundColourOf(shown.text).value_or(Rgb{});
        if (HasVisibleText(shown.text)) AddBars(picture, Fnv1a64(shown.text), 6);
        break;
    case Shown::Kind::file: {
        // The newline separates path and size, so a path ending in digits cannot run into the
        // number.
        const std::uint64_t seed = Fnv1a64(shown.text + '\n' + std::to_string(shown.file_size));
        const std::uint64_t bits = Mix(seed, 100);
        // Channels stay within 0 to 63, below the minimum of 64 that bars have, so every bar
        // remains visible.
        picture.background = Rgb{static_cast<std::uint8_t>(bits & 0x3f), static_cast<std::uint8_t>((bits >> 8) & 0x3f),
                                 static_cast<std::uint8_t>((bits >> 16) & 0x3f)};
        // The page affects the bars alone: turning a page moves them while the file's background
        // stays the same.
        AddBars(picture, Mix(seed, 200 + static_cast<std::uint64_t>(shown.page)), 6);
        break;
    }
    }
    return picture;
}

Picture ThumbnailPicture(std::string_view name, std::uint64_t size) {
    Picture picture;
    picture.width = 160;
    picture.height = 90;
    // The seed is built as for a shown file, from name and size, so a file's thumbnail changes
    // when its size does.
    const std::uint64_t seed = Fnv1a64(std::string(name) + '\n' + std::to_string(size));
    picture.background = ColourOf(Mix(seed, 0));
    AddBars(picture, seed, 3);
    return picture;
}

} // namespace wvq::sim
