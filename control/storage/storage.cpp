#include "storage/storage.hpp"

#include "http/body_binder.hpp"
#include "http/json_reply.hpp"
#include "http/json_writer.hpp"
#include "log.hpp"
#include "os_error.hpp"
#include "storage/rejected_copies.hpp"
#include "storage/storage_file.hpp"
#include "storage/storage_revision.hpp"
#include "unique_fd.hpp"
#include "write_all.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace wvq::control {

namespace {

std::string g_storage_file;

// One lock around every access to the storage file, so a GET never reads
// while a POST writes and two POSTs never interleave; it also guards the
// renderings below.
std::mutex g_storage_mutex;

// The stored form is indented, so its size grows with the square of the
// depth: a small body of deeply nested arrays would become a huge file that
// every GET reads again.
constexpr std::size_t kMaxDocumentDepth = 1000;
// Even within that depth a small body can grow a thousandfold when written
// out indented; the stored form may take this much at most.
constexpr std::size_t kMaxStoredSize = 16 * 1024 * 1024;
constexpr std::string_view kTooLargeText = "Storage document too large";

struct RenderedDocument {
    std::string source; // the file's bytes
    std::string text;   // the reply body they gave
};
std::function<void()> g_storage_changed;

RenderedDocument g_last_compact;
RenderedDocument g_last_pretty;

constexpr std::string_view kDocumentChanged = "Storage file has changed";

// The page's calls come from another origin than the controller's address,
// so the browser shows it the tag only when it is named here.
void SetEntityTag(http::Reply& reply, std::string_view file_bytes) {
    reply.set_header("ETag", EntityTag(file_bytes));
    reply.set_header("Access-Control-Expose-Headers", "ETag");
}

// The description callers know, with where the parser stopped, so the page
// can tell the operator where to look.
http::Reply ParseFailureReply(const http::Request& request, const http::JsonDocument& document) {
    nlohmann::ordered_json body{{"description", "Could not parse storage file"}};
    if (document.line > 0) {
        body["line"] = document.line;
        body["column"] = document.column;
    }
    return http::JsonReply(request, 500, body);
}

// True when the bytes are a JSON document; the last rendered ones are known to be.
bool HoldsDocument(const std::string& bytes) {
    if (bytes == g_last_compact.source || bytes == g_last_pretty.source) return true;
    return http::ParseJsonDocument(bytes).value.has_value();
}

// mkdir -p: creates every missing directory; names the one that failed.
std::optional<std::string> MakeDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return "mkdir " + prefix + ": " + ErrnoText(errno);
        if (slash == std::string::npos) break;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "stat " + path + ": " + ErrnoText(errno);
    if (!S_ISDIR(status.st_mode)) return "mkdir " + path + ": " + ErrnoText(ENOTDIR);
    return std::nullopt;
}

} // namespace

StoragePathResult getStoragePath() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {"", "unable to determine user home directory: $HOME is not defined"};
    std::string path = std::string(home) + "/.local/share/wvq-vexora/control";
    if (auto error = MakeDirectories(path)) return {"", "failed to create local config directory: " + *error};
    return {path, std::nullopt};
}

void SetStorageChangedCallback(std::function<void()> callback) { g_storage_changed = std::move(callback); }

void SetStorageFile(std::string path) { g_storage_file = std::move(path); }

const std::string& StorageFile() { return g_storage_file; }

std::optional<std::string> InitStorageFile() {
    struct stat status {};
    if (::stat(g_storage_file.c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
    // Atomically, as every later save: a full disk leaves no empty file.
    return ReplaceFileAtomically(g_storage_file, "{}");
}

http::Reply getStorageRoute(const http::Request& request) {
    const bool pretty = request.has_query_param("pretty");
    std::lock_guard lock(g_storage_mutex);
    FileContent content = ReadWholeFile(g_storage_file);
    if (content.error) {
        log::error("Could not read storage file", {{"error", *content.error}});
        return http::ErrorResponse(request, 500, "Could not read storage file");
    }
    // A window that holds this document already learns so without a body.
    if (IfNoneMatchHits(request.header("If-None-Match"), EntityTag(content.data))) {
        http::Reply unchanged;
        unchanged.status = 304;
        SetEntityTag(unchanged, content.data);
        return unchanged;
    }
    // The reply depends on nothing but the file's bytes, so the last one is
    // reused while the file holds the same bytes. The file is still read on
    // every request; only parsing and writing the same document again is saved.
    RenderedDocument& rendered = pretty ? g_last_pretty : g_last_compact;
    if (rendered.source != content.data || rendered.text.empty()) {
        http::JsonDocument document = http::ParseJsonDocument(content.data);
        if (!document.value) {
            log::error("Could not parse storage file", {{"error", document.error}});
            // The tag lets the page replace the file knowingly; the next
            // write keeps it as a rejected copy first.
            http::Reply failure = ParseFailureReply(request, document);
            SetEntityTag(failure, content.data);
            return failure;
        }
        http::Reply reply = http::JsonReply(request, 200, *document.value);
        if (reply.status != 200) return reply;
        rendered.source = std::move(content.data);
        rendered.text = std::move(reply.body);
    }
    http::Reply reply;
    reply.set_header("Content-Type", "application/json");
    reply.body = rendered.text;
    SetEntityTag(reply, rendered.source);
    return reply;
}

namespace {

// Replaces the document with the body; a restore also keeps the document it
// replaces, so a backup played back by mistake can be undone.
http::Reply ReplaceDocument(const http::Request& request, bool keep_replaced) {
    auto value = http::BindJsonBody(request, kMaxDocumentDepth);
    if (!value) return http::ErrorResponse(request, 400, "Invalid JSON payload");

    json::LimitedText text = json::write_limited(*value, true, kMaxStoredSize);
    if (text.too_large) return http::ErrorResponse(request, 413, std::string(kTooLargeText));
    if (!text.text) return http::ErrorResponse(request, 500, "Failed to marshal storage file");

    http::Reply reply = http::JsonReply(request, 200, nlohmann::json::object());
    {
        std::lock_guard lock(g_storage_mutex);
        // The check and the write under one lock: two windows that read the
        // same document can't both replace it.
        const FileContent current = ReadWholeFile(g_storage_file);
        std::optional<std::string> current_tag;
        if (!current.error) current_tag = EntityTag(current.data);
        if (!IfMatchAllows(request.header("If-Match"), current_tag)) {
            http::Reply refused = http::ErrorResponse(request, 412, kDocumentChanged);
            if (current_tag) SetEntityTag(refused, current.data);
            return refused;
        }
        if (!current.error && !HoldsDocument(current.data)) {
            KeptCopy copy = KeepRejectedCopy(g_storage_file, current.data, std::chrono::system_clock::now());
            if (copy.error) {
                log::error("Could not keep rejected storage file", {{"error", *copy.error}});
                return http::ErrorResponse(request, 500, "Failed to write storage file");
            }
            log::warn("Kept a storage file that holds no JSON", {{"file", copy.name}});
        } else if (keep_replaced && !current.error) {
            KeptCopy copy = KeepCopy(g_storage_file, kReplacedKind, current.data, std::chrono::system_clock::now());
            if (copy.error) {
                log::error("Could not keep replaced storage file", {{"error", *copy.error}});
                return http::ErrorResponse(request, 500, "Failed to write storage file");
            }
            log::warn("Kept the storage file a restore replaced", {{"file", copy.name}});
        }
        if (ReplaceFileAtomically(g_storage_file, *text.text)) {
            return http::ErrorResponse(request, 500, "Failed to write storage file");
        }
        SetEntityTag(reply, *text.text);
    }
    // Outside the lock: whoever listens reads the new document.
    if (g_storage_changed) g_storage_changed();
    return reply;
}

} // namespace

http::Reply setStorageRoute(const http::Request& request) { return ReplaceDocument(request, false); }

http::Reply restoreStorageRoute(const http::Request& request) { return ReplaceDocument(request, true); }

http::Reply infoRoute(const http::Request& request) {
    char* real = ::realpath(g_storage_file.c_str(), nullptr);
    const std::string path = real != nullptr ? real : g_storage_file;
    std::free(real);
    return http::JsonReply(request, 200, nlohmann::ordered_json{{"storage_path", path}});
}

} // namespace wvq::control
