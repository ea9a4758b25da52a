#pragma once

#include <string>
#include <string_view>

namespace wvq::sim {

// The Content-Type for a file by its extension (letter case ignored);
// "application/octet-stream" for anything not listed.
std::string ContentTypeOf(std::string_view file_name);

// png, jpg, jpeg, gif, webp, bmp, svg: the types that get a thumbnail.
bool IsImageName(std::string_view file_name);

} // namespace wvq::sim
