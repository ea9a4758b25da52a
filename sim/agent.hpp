#pragma once

#include "agent_context.hpp"
#include "http/message.hpp"
#include "http/server.hpp"

#include <optional>

namespace wvq::sim {

// One simulated display agent: the routes under /api that the controller's
// web app calls, the test controls under /_sim, and the cross-origin rules.
class Agent {
public:
    explicit Agent(AgentContext& context) : context_(context) {}

    // For ServerOptions::head_guard: who may ask at all, before any body
    // is read. Only this simulator's own user, since its commands and files
    // are that user's; a Host and an Origin of the allowed ones; for an
    // upload, a path that can be written.
    std::optional<http::Reply> CheckHead(const http::Request& head);

    // A request that has passed CheckHead.
    http::Reply Handle(const http::Request& request);

    // For ServerOptions::body_file: uploads to /api/file/... go to disk.
    std::optional<http::BodyFile> ChooseBodyFile(const http::Request& head);

private:
    http::Reply Route(const http::Request& request);
    http::Reply ApiRoute(const http::Request& request);

    AgentContext& context_;
};

} // namespace wvq::sim
