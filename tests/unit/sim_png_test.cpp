/*
 * Draws what a display would show, encodes it as PNG and reads it back to check the pixels. A
 * Shown value goes through ScreenPicture to a Picture, a background with boxes on it, and through
 * EncodePng to bytes. Decode undoes the encoding with zlib, so the tests do not rely on the
 * encoder to judge itself. Comparing the encoded bytes directly serves where two screens must be
 * equal or must differ, and Coarse compares them at low resolution. The last tests cover the
 * helpers that read HTML and turn pages.
 */
#include "png.hpp"
#include "screen.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wvq::sim {
namespace {

// Just enough of a PNG reader to check what the encoder writes: every chunk's
// CRC, the header, and the pixels of an 8-bit RGB image.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<Rgb> pixels;
    // Stays false on every early return of Decode, so a test must check it before it trusts the
    // size or calls at().
    bool ok = false;
    // Pixels lie row by row, so (3, 2) in a picture 7 wide is index 2 * 7 + 3 = 17. The index is
    // not checked: x and y must be inside the image.
    Rgb at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};

// Reads a big-endian number, as PNG stores them. The cast to uint8_t comes first because char may
// be signed: a byte of 0x89 would otherwise widen to 0xffffff89 and spoil the upper bits. The
// caller makes sure that four bytes are there.
std::uint32_t U32(const std::string& data, std::size_t at) {
    return (std::uint32_t(std::uint8_t(data[at])) << 24) | (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(data[at + 2])) << 8) | std::uint32_t(std::uint8_t(data[at + 3]));
}

Decoded Decode(const std::string& png) {
    Decoded image;
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
    std::string idat;
    bool ended = false;
    // A chunk is a length, a type, the data and a CRC, so it takes 12 bytes besides its data. The
    // loop condition guarantees that length and type can be read; the check inside then covers the
    // data.
    for (std::size_t at = 8; at + 12 <= png.size() && !ended;) {
        const std::uint32_t length = U32(png, at);
        if (at + 12 + length > png.size()) return image;
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        // The CRC covers the type and the data but not the length field, hence the start at at + 4
        // and the size length + 4.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        if (crc != U32(png, at + 8 + length)) return image;
        if (type == "IHDR") {
            image.width = U32(data, 0);
            image.height = U32(data, 4);
            image.bit_depth = data[8];
            image.colour_type = data[9];
        } else if (type == "IDAT") {
            // The image data may be split over several IDAT chunks that form one zlib stream, so
            // they are joined and only inflated after the loop.
            idat += data;
        } else if (type == "IEND") {
            ended = true;
        }
        // An IHDR has 13 data bytes, so the position moves from 8 to 33.
        at += 12 + length;
    }
    // Colour type 2 is plain RGB. The arithmetic below counts on three bytes per pixel, so other
    // formats stop here.
    if (!ended || image.bit_depth != 8 || image.colour_type != 2) return image;
    // Each row starts with one filter byte: a picture 7 wide has rows of 22 bytes, and 5 of them
    // make 110.
    const std::size_t stride = 1 + 3 * std::size_t(image.width);
    std::string raw(stride * image.height, '\0');
    // On entry this is the room in the buffer, on return the number of bytes written. Too much
    // data makes uncompress fail, and too little shows in the comparison of the sizes.
    uLongf raw_size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                   idat.size()) != Z_OK ||
        raw_size != raw.size())
        return image;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (raw[y * stride] != 0) return image; // the encoder writes unfiltered rows only
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const char* p = raw.data() + y * stride + 1 + 3 * x;
            image.pixels.push_back(Rgb{std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2])});
        }
    }
    image.ok = true;
    return image;
}

// Mean colour of each cell of a 32x32 grid, like the web app's fingerprint
// drawing: two screens that only differ below this resolution look the same
// to the preview loop.
std::vector<int> Coarse(const Decoded& image) {
    std::vector<int> cells;
    for (std::uint32_t cy = 0; cy < 32; ++cy)
        for (std::uint32_t cx = 0; cx < 32; ++cx) {
            long sum = 0, count = 0;
            // Cell borders are rounded down: on 1080 rows, cell 1 covers rows 33 to 66. Every
            // fourth pixel each way is enough, which gives 15 by 9 samples there at a width of
            // 1920. The image must be at least 32 pixels each way, or a cell would have no samples
            // and count would be 0.
            for (std::uint32_t y = cy * image.height / 32; y < (cy + 1) * image.height / 32; y += 4)
                for (std::uint32_t x = cx * image.width / 32; x < (cx + 1) * image.width / 32; x += 4) {
                    const Rgb p = image.at(x, y);
                    sum += p.r + p.g + p.b;
                    ++count;
                }
            // The mean is taken over the sum of the three channels, 0 to 765, so the levels run
            // from 0 to 95. A plain #1c1917 gives 28 + 25 + 23 = 76, hence level 9. Smaller shifts
            // within one level do not count as a difference.
            cells.push_back(int(sum / count / 8)); // coarse levels, as a scaled-down drawing would blur them
        }
    return cells;
}

std::string Screenshot(const Shown& shown) { return EncodePng(ScreenPicture(shown, 1920, 1080)); }

Shown Html(std::string html) { return Shown{Shown::Kind::html, std::move(html), 0, 0}; }
Shown File(std::string path, std::uint64_t size) { return Shown{Shown::Kind::file, std::move(path), size, 0}; }

TEST(EncodePng, WritesTheBoxesOnTheBackground) {
    // The first box covers x 2 to 4 and y 1 to 2. The second starts at (4, 2), so the two overlap
    // in that one pixel, and it reaches far beyond the 7 by 5 picture.
    Picture picture{7, 5, Rgb{1, 2, 3}, {Box{2, 1, 3, 2, Rgb{200, 100, 50}}, Box{4, 2, 10, 10, Rgb{9, 9, 9}}}};
    Decoded image = Decode(EncodePng(picture));
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.at(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(image.at(2, 1), (Rgb{200, 100, 50}));
    EXPECT_EQ(image.at(3, 2), (Rgb{200, 100, 50}));
    EXPECT_EQ(image.at(4, 2), (Rgb{9, 9, 9}));  // the later box on top
    EXPECT_EQ(image.at(6, 4), (Rgb{9, 9, 9}));  // clipped at the edges
    EXPECT_EQ(image.at(5, 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(image.at(2, 3), (Rgb{1, 2, 3}));
}

TEST(Screenshot, IsAFullHdPngThatDependsOnlyOnWhatIsShown) {
    const std::string message = "<p>Willkommen</p><style>:root {--background-color: #1c1917 !important;}</style>";
    const std::string first = Screenshot(Html(message));
    Decoded image = Decode(first);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 1920u);
    EXPECT_EQ(image.height, 1080u);
    EXPECT_EQ(image.at(0, 0), (Rgb{0x1c, 0x19, 0x17}));
    // Equal bytes for equal input: a time stamp or a random element in the picture would break
    // this.
    EXPECT_EQ(Screenshot(Html(message)), first);

    // Every pair of these screens must differ even at the preview loop's
    // 32x32 resolution, or a preview would not follow the change.
    const std::vector<Shown> screens = {
        Shown{},
        Html(message),
        Html("<p>Willkommen!</p><style>:root {--background-color: #1c1917 !important;}</style>"),
        Html("<p>Willkommen</p><style>:root {--background-color: #ffffff !important;}</style>"),
        File("/Fotos/a.png", 1000),
        File("/Fotos/b.png", 1000),
        File("/Fotos/a.png", 1001),
        Shown{Shown::Kind::file, "/Fotos/a.png", 1000, 1},
    };
    std::vector<std::vector<int>> coarse;
    for (const Shown& screen : screens) {
        Decoded decoded = Decode(Screenshot(screen));
        ASSERT_TRUE(decoded.ok) << screen.text;
        coarse.push_back(Coarse(decoded));
    }
    // Each pair is compared once, 28 for the 8 screens. The last four differ only in name, size or
    // page, so each of these has to move at least one cell by a level.
    for (std::size_t i = 0; i < screens.size(); ++i)
        for (std::size_t j = i + 1; j < screens.size(); ++j)
            EXPECT_NE(coarse[i], coarse[j]) << "screens " << i << " and " << j;
}

TEST(Screenshot, BlankHtmlShowsOnlyItsBackground) {
    // Blackout ("<p></p>") looks like a display that shows nothing yet.
    EXPECT_EQ(Screenshot(Html("<p></p>")), Screenshot(Shown{}));
    // The space in the paragraph must not count as text, and the middle of the screen is checked
    // because a drawn message could cover the background there.
    Decoded red = Decode(Screenshot(Html("<p> </p><style>:root {--background-color: #f00;}</style>")));
    ASSERT_TRUE(red.ok);
    EXPECT_EQ(red.at(960, 540), (Rgb{255, 0, 0}));
}

// Only a press turns the page, so a key that is pressed and released counts once. Two forward keys
// lead from 0 to 2, VK_A changes nothing and VK_LEFT leads to 1. After VK_HOME the page is 0, and
// VK_UP must not take it below that.
TEST(ApplyKey, TurnsPagesOfAShownFileOnly) {
    Shown file = File("/talk.pdf", 5);
    const std::string first_page = Screenshot(file);
    ApplyKey(file, "VK_RIGHT", "release");
    EXPECT_EQ(file.page, 0);
    ApplyKey(file, "VK_RIGHT", "press");
    ApplyKey(file, "VK_PAGEDOWN", "press");
    EXPECT_EQ(file.page, 2);
    ApplyKey(file, "VK_A", "press");
    ApplyKey(file, "VK_LEFT", "press");
    EXPECT_EQ(file.page, 1);
    ApplyKey(file, "VK_HOME", "press");
    ApplyKey(file, "VK_UP", "press");
    EXPECT_EQ(file.page, 0);
    EXPECT_EQ(Screenshot(file), first_page);

    Shown html = Html("<p>x</p>");
    ApplyKey(html, "VK_RIGHT", "press");
    EXPECT_EQ(html, Html("<p>x</p>"));
}

// Three digits are doubled one by one, so #ABC is aabbcc. Of several declarations the last one
// wins, as in CSS for equal rank. Five digits give no colour at all, not the colour of their first
// three.
TEST(BackgroundColourOf, ReadsTheLastHexDeclaration) {
    const struct {
        const char* html;
        std::optional<Rgb> colour;
    } cases[] = {
        {"<style>:root {--background-color: #1c1917 !important;}</style>", Rgb{0x1c, 0x19, 0x17}},
        {"<style>:root{--background-color:#ABC}</style>", Rgb{0xaa, 0xbb, 0xcc}},
        {"--background-color: #111111; --background-color: #222222", Rgb{0x22, 0x22, 0x22}},
        {"--background-color: #12345", std::nullopt},
        {"--background-color: red", std::nullopt},
        {"<p>no colour</p>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BackgroundColourOf(c.html), c.colour) << c.html;
}

TEST(HasVisibleText, IgnoresTagsStylesAndScripts) {
    for (const char* html : {"<p>a</p>", "x", "<p></p><p> <b>!</b></p>", "<style>p{}</style>text"})
        EXPECT_TRUE(HasVisibleText(html)) << html;
    // Text inside style and script elements is not shown and does not count, and an unclosed "<p"
    // is taken as a tag, not as text.
    for (const char* html : {"", "<p></p>", " <p> \n</p> ", "<style>:root {--background-color: #fff;}</style>",
                             "<script>go()</script><p></p>", "<p"})
        EXPECT_FALSE(HasVisibleText(html)) << html;
}

TEST(ThumbnailPicture, IsSmallAndFollowsNameAndSize) {
    Decoded thumbnail = Decode(EncodePng(ThumbnailPicture("a.png", 10)));
    ASSERT_TRUE(thumbnail.ok);
    EXPECT_EQ(thumbnail.width, 160u);
    EXPECT_EQ(thumbnail.height, 90u);
    // Compared as encoded bytes: the same name and size must give the same file, and a change of
    // one byte in the size or one letter in the name must show.
    EXPECT_EQ(EncodePng(ThumbnailPicture("a.png", 10)), EncodePng(ThumbnailPicture("a.png", 10)));
    EXPECT_NE(EncodePng(ThumbnailPicture("a.png", 10)), EncodePng(ThumbnailPicture("a.png", 11)));
    EXPECT_NE(EncodePng(ThumbnailPicture("a.png", 10)), EncodePng(ThumbnailPicture("b.png", 10)));
}

} // namespace
} // namespace wvq::sim
