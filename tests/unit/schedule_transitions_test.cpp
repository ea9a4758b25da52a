#include "schedule/transitions.hpp"

#include <gtest/gtest.h>

namespace {

using namespace wvq::control::schedule;
using std::chrono::minutes;

// Wake retries end 20 minutes after the opening, whatever the wake lead, and
// never less than 20 minutes after the first wake.
TEST(WakeRetryWindow, CountsFromTheOpening) {
    const std::time_t now = 1'800'000'000;
    struct Row {
        const char* name;
        std::optional<std::time_t> opening;
        minutes window;
    };
    const std::vector<Row> rows = {
        {"woken 30 min ahead of the opening", now + 30 * 60, minutes(50)},
        {"woken at the opening", now, minutes(20)},
        {"an opening made up for two hours late", now - 2 * 60 * 60, minutes(20)},
        {"opened by hand: no planned opening", std::nullopt, minutes(20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WakeRetryWindow(row.opening, now), row.window);
    }
}

} // namespace
