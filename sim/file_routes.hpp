#pragma once

#include "agent_context.hpp"
#include "http/message.hpp"
#include "http/server.hpp"

#include <optional>
#include <string_view>

namespace wvq::sim {

// `relative` is the percent-decoded path after "/api/file/" or
// "/api/file/preview/"; every route keeps it inside the file area.

// GET (and HEAD): the file's bytes, streamed from disk.
http::Reply GetFileRoute(AgentContext& context, const http::Request& request, std::string_view relative);

// POST: stores the body as the file (creating missing folders) -> exactly 200.
http::Reply PostFileRoute(AgentContext& context, const http::Request& request, std::string_view relative);

// PATCH: the screen shows the file.
http::Reply ShowFileRoute(AgentContext& context, const http::Request& request, std::string_view relative);

// GET of the preview path: a PNG thumbnail for image types, 415 for others.
http::Reply PreviewRoute(AgentContext& context, const http::Request& request, std::string_view relative);

// Uploads are streamed into a hidden staging file at the top of the file
// area (the same file system as their target, so the final move is a rename),
// up to this many bytes.
inline constexpr std::uint64_t kUploadLimit = 8ull << 30;
std::optional<http::BodyFile> UploadStagingFile(const AgentContext& context);

// The refusal of an upload to `relative`, told from the head alone, so that
// a body for a path that cannot be written is never received.
std::optional<http::Reply> RefuseUploadPath(AgentContext& context, const http::Request& head,
                                            std::string_view relative);

// Removes the staging files that uploads left at the top of the file area
// when the simulator ended halfway through them.
void RemoveStagingLeftovers(const AgentContext& context);

} // namespace wvq::sim
