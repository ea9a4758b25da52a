/*
 * Turns a picture of coloured boxes into PNG bytes held in a string. The boxes are first painted
 * into uncompressed rows, which zlib then packs, and each part is wrapped as a chunk with its
 * length and checksum. The chunks are appended in the order the format requires: header, image
 * data, end.
 */
#include "png.hpp"

#include <zlib.h>

#include <algorithm>

namespace wvq::sim {

namespace {

void PutU32(std::string& out, std::uint32_t value) {
    // PNG integers are big-endian, so 160 is written as the bytes 00 00 00 A0.
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

void PutChunk(std::string& out, const char (&type)[5], const std::string& data) {
    // The length counts the data alone, while the checksum further down covers the four type
    // letters as well.
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.append(type, 4);
    out += data;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + type_at), static_cast<uInt>(4 + data.size()));
    PutU32(out, static_cast<std::uint32_t>(crc));
}

// Scanlines with filter type 0, each row painted box by box.
std::string RawScanlines(const Picture& picture) {
    // One filter byte comes before three bytes per pixel: a width of 160 gives 481 bytes a row.
    const std::size_t stride = 1 + 3 * static_cast<std::size_t>(picture.width);
    std::string raw(stride * static_cast<std::size_t>(picture.height), '\0');
    // The row buffer is reused. Its first byte is never written again and stays 0, and the
    // background loop wipes the previous row's boxes.
    std::string row(stride, '\0');
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            row[1 + 3 * x] = static_cast<char>(picture.background.r);
            row[2 + 3 * x] = static_cast<char>(picture.background.g);
            row[3 + 3 * x] = static_cast<char>(picture.background.b);
        }
        for (const Box& box : picture.boxes) {
            if (y < box.y || y >= box.y + box.height) continue;
            // Clipping keeps the writes inside the row: a box at x -5 with width 20 paints columns
            // 0 to 14.
            const int from = std::max(0, box.x), to = std::min(picture.width, box.x + box.width);
            for (int x = from; x < to; ++x) {
                row[1 + 3 * x] = static_cast<char>(box.colour.r);
                row[2 + 3 * x] = static_cast<char>(box.colour.g);
                row[3 + 3 * x] = static_cast<char>(box.colour.b);
            }
        }
        std::copy(row.begin(), row.end(), raw.begin() + static_cast<std::ptrdiff_t>(stride * y));
    }
    return raw;
}

} // namespace

std::string EncodePng(const Picture& picture) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutU32(header, static_cast<std::uint32_t>(picture.width));
    PutU32(header, static_cast<std::uint32_t>(picture.height));
    // The explicit length is needed because the literal contains zero bytes, which would otherwise
    // end the string early.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
    PutChunk(out, "IHDR", header);

    const std::string raw = RawScanlines(picture);
    // Starts as the worst-case packed size; compress2 replaces it with the real one, to which the
    // buffer is then cut. If compression fails, the result is an empty string.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return {};
    packed.resize(size);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

} // namespace wvq::sim
