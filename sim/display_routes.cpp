/*
 * Serves the calls that act on the display: running a command, showing HTML, pressing keys and
 * taking a screenshot. The routes with a JSON body check it completely before they change the
 * shared state, and return the reader's refusal as it is. Showing and typing only update
 * AgentState; the picture is asked for when a screenshot is taken.
 */
#include "display_routes.hpp"

#include "command_runner.hpp"
#include "http/json_reply.hpp"
#include "log.hpp"
#include "request_body.hpp"

namespace wvq::sim {

using nlohmann::ordered_json;

namespace {

http::Reply Done(const http::Request& request) { return http::JsonReply(request, 200, ordered_json::object()); }

} // namespace

http::Reply ShellCommandRoute(AgentContext& context, const http::Request& request) {
    JsonBody body = ReadJsonObject(request);
    if (body.refusal) return std::move(*body.refusal);
    auto command = StringField(body.value, "command");
    if (!command) return http::ErrorResponse(request, 400, "\"command\" must be a string");

    // The text goes to bash as one argument, so bash itself interprets quotes, pipes and variables
    // in it.
    const CommandResponse result = RunShellCommand(Command{"bash", {"-c", *command}});
    http::Reply reply = http::JsonReply(
        request, 200, ordered_json{{"stdout", result.Stdout}, {"stderr", result.Stderr}, {"exitCode", result.ExitCode}});
    // Asked after the command has run, since that command may be the one that requested the halt.
    // Once the mark is set, later commands do not schedule power_off again.
    if (context.halt_requested() && !context.state.Halted()) {
        context.state.MarkHalted();
        // Hooked to the sending of the reply, so the client still receives the command's output
        // before the simulated PC ends.
        reply.on_sent = context.power_off;
    }
    return reply;
}

http::Reply ShowHtmlRoute(AgentContext& context, const http::Request& request) {
    JsonBody body = ReadJsonObject(request);
    if (body.refusal) return std::move(*body.refusal);
    auto html = StringField(body.value, "html");
    if (!html) return http::ErrorResponse(request, 400, "\"html\" must be a string");
    context.state.ShowHtml(std::move(*html));
    return Done(request);
}

http::Reply KeyboardInputRoute(AgentContext& context, const http::Request& request) {
    JsonBody body = ReadJsonObject(request);
    if (body.refusal) return std::move(*body.refusal);
    auto inputs = body.value.find("inputs");
    if (inputs == body.value.end() || !inputs->is_array())
        return http::ErrorResponse(request, 400, "\"inputs\" must be an array");
    // Collected first and applied together at the end, so one bad input refuses the whole batch
    // and leaves the screen untouched.
    std::vector<KeyInput> keys;
    for (const auto& input : *inputs) {
        auto key = input.is_object() ? StringField(input, "key") : std::nullopt;
        auto action = input.is_object() ? StringField(input, "action") : std::nullopt;
        if (!key || !action || (*action != "press" && *action != "release"))
            return http::ErrorResponse(request, 400,
                                       "each input must be {\"key\": text, \"action\": \"press\" or \"release\"}");
        keys.push_back(KeyInput{std::move(*key), std::move(*action)});
    }
    context.state.ApplyKeys(keys);
    return Done(request);
}

http::Reply TakeScreenshotRoute(AgentContext& context, const http::Request& request) {
    // Screen returns a copy, so the state's mutex is free while the picture is made. An empty
    // result means that encoding failed.
    auto png = context.screenshots.Get(context.state.Screen());
    if (png->empty()) return http::ErrorResponse(request, 500, "could not encode the screenshot");
    http::Reply reply;
    reply.set_header("Content-Type", "image/png");
    // The same request can give a different picture a moment later, so no cache may keep it.
    reply.set_header("Cache-Control", "no-store");
    reply.body = *png;
    return reply;
}

} // namespace wvq::sim
