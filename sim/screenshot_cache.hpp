#pragma once

#include "screen.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace wvq::sim {

// The PNG of the current screen, encoded once per change of what is shown:
// previews poll every two seconds, and a full-size encode costs far more
// than a copy.
class ScreenshotCache {
public:
    ScreenshotCache(int width, int height) : width_(width), height_(height) {}

    // The PNG bytes for `shown`; empty when encoding failed.
    std::shared_ptr<const std::string> Get(const Shown& shown);

private:
    const int width_;
    const int height_;
    std::mutex mutex_;
    bool have_ = false;
    Shown shown_;
    std::shared_ptr<const std::string> png_;
};

} // namespace wvq::sim
