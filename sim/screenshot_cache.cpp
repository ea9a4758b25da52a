/*
 * The mutex stays held while encoding, so concurrent callers wait for one result; an empty PNG is
 * encoded again next call.
 */
#include "screenshot_cache.hpp"

namespace wvq::sim {

std::shared_ptr<const std::string> ScreenshotCache::Get(const Shown& shown) {
    std::lock_guard lock(mutex_);
    if (!have_ || !(shown_ == shown)) {
        png_ = std::make_shared<const std::string>(EncodePng(ScreenPicture(shown, width_, height_)));
        shown_ = shown;
        have_ = !png_->empty();
    }
    return png_;
}

} // namespace wvq::sim
