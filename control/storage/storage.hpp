#pragma once

#include "http/message.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace wvq::control {

// The data directory $HOME/.local/share/wvq-vexora/control, created with its
// parents; or the error text.
struct StoragePathResult {
    std::string path;
    std::optional<std::string> error;
};
StoragePathResult getStoragePath();

// Full path of storage.json; set once at start-up before the server exists.
void SetStorageFile(std::string path);
const std::string& StorageFile();

// Creates storage.json holding "{}" only when it does not exist; any other
// state of the path is left for the storage routes to meet. Returns the
// write error text on failure.
std::optional<std::string> InitStorageFile();

// Called after every successful write of storage.json through the route.
void SetStorageChangedCallback(std::function<void()> callback);

// GET /api/storage and POST /api/storage.
http::Reply getStorageRoute(const http::Request& request);
http::Reply setStorageRoute(const http::Request& request);

// POST /api/storage/restore: replaces the document with a backup like a POST
// without If-Match, first keeping the replaced file beside it as
// storage.json.replaced-<UTC time> (the five newest kept).
http::Reply restoreStorageRoute(const http::Request& request);

// GET /api/info: {"storage_path": the real absolute path of the storage
// file}, which the page cannot know by itself.
http::Reply infoRoute(const http::Request& request);

} // namespace wvq::control
