#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wvq::sim {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// An axis-aligned box of one colour; later boxes paint over earlier ones.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    Rgb colour;
};

// A picture made of a background and boxes: all the simulator ever draws.
struct Picture {
    int width = 0;
    int height = 0;
    Rgb background;
    std::vector<Box> boxes;
};

// The picture as an 8-bit RGB PNG file (one IDAT, deflate). Deterministic:
// the same picture always gives the same bytes.
std::string EncodePng(const Picture& picture);

} // namespace wvq::sim
