#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wvq::control {

// The entity tag of the stored document: a strong, quoted tag computed from
// the file's bytes, so any change of the file (by the page, another window or
// a hand edit) gives a new one.
std::string EntityTag(std::string_view file_bytes);

// Whether a write that sent `if_match` may replace the document whose tag is
// `current` (none when there is no readable file). An empty header asks for
// nothing; "*" asks for any existing document; otherwise one of the listed
// tags must equal the current one (weak tags never match).
bool IfMatchAllows(std::string_view if_match, const std::optional<std::string>& current);

// Whether a read that sent `if_none_match` already holds the document whose
// tag is `current`, so a 304 answers it: "*" or one of the listed tags equals
// it (weak comparison: a "W/" prefix is ignored).
bool IfNoneMatchHits(std::string_view if_none_match, const std::string& current);

} // namespace wvq::control
