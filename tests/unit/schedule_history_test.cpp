/*
 * Checks that schedule data kept in files survives a restart and copes with bad content. The
 * history tests write a log, by appending or directly, and compare the entries that a History
 * built on that path returns, newest first. The state test saves group states and seen overrides
 * into one file, loads each with its own function, then overwrites the file with content from
 * which both must return nothing. Each test works in a temporary directory of its own.
 */
#include "schedule/applied_state.hpp"
#include "schedule/history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace wvq::control::schedule;
namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/wvq-history-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

// The number sets both the time and the display id, so the order can be read from the id. With 200
// characters of filler each, 9000 entries exceed 1.8 million bytes, enough to force a rotation.
HistoryEntry Entry(int number) {
    return {1'800'000'000 + number, "g1", "d" + std::to_string(number), "wake", "sent", std::string(200, 'x')};
}

TEST(History, RotatesAtOneMegabyteKeepingOneOldFileAndTheNewestInMemory) {
    TempDir dir;
    const std::string file = (dir.path / "schedule-log.jsonl").string();
    {
        // The scope ends this History before a second one reads the same files.
        History history(file);
        for (int number = 0; number < 9000; ++number) history.Append(Entry(number));
        EXPECT_LE(fs::file_size(file), History::kRotateBytes);
        EXPECT_LE(fs::file_size(file + ".1"), History::kRotateBytes);
        // The old file must be nearly full when it is set aside; the 400 bytes leave room for the
        // entry that no longer fitted.
        EXPECT_GT(fs::file_size(file + ".1"), History::kRotateBytes - 400);
        const auto newest = history.Newest();
        ASSERT_EQ(newest.size(), History::kKept);
        EXPECT_EQ(newest[0]["display_id"], "d8999");
        // 200 entries counted back from 8999 end at 8800.
        EXPECT_EQ(newest[199]["display_id"], "d8800");
    }
    // A new start finds the same newest entries in the files.
    History reread(file);
    const auto newest = reread.Newest();
    ASSERT_EQ(newest.size(), History::kKept);
    EXPECT_EQ(newest[0]["display_id"], "d8999");
    // Position 1 is right behind the opening brace, so time must be the first key.
    EXPECT_EQ(std::string(newest[0].dump()).find("\"time\""), 1u) << "fields in the documented order";
}

TEST(History, ALineThatDoesNotParseIsSkipped) {
    TempDir dir;
    const std::string file = (dir.path / "schedule-log.jsonl").string();
    std::ofstream(file) << "{\"display_id\":\"a\"}\nnot json\n{\"display_id\":\"b\"}\n";
    History history(file);
    const auto newest = history.Newest();
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0]["display_id"], "b");
}

TEST(AppliedStates, RoundTripAndUnreadableFiles) {
    TempDir dir;
    const std::string file = (dir.path / "schedule-state.json").string();
    // A file that does not exist yet gives an empty result.
    EXPECT_TRUE(LoadAppliedStates(file).empty());
    // g1 with the change it applied, g2 as written before that was kept.
    AppliedStates states = {{"g1", {GroupState::open, 1'800'000'000, 1'799'990'000}},
                            {"g2", {GroupState::closed, 1'800'000'060, std::nullopt}}};
    const OverridesSeen seen = {{OverrideKey({"g1", GroupState::open, 1'800'003'600, "2027-01-15T09:00:00+01:00", {}}),
                                 1'800'000'000}};
    ASSERT_FALSE(SaveAppliedStates(file, states, seen));
    EXPECT_EQ(LoadOverridesSeen(file), seen);
    const AppliedStates loaded = LoadAppliedStates(file);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.at("g1").state, GroupState::open);
    EXPECT_EQ(loaded.at("g2").at, 1'800'000'060);
    EXPECT_EQ(loaded.at("g1").since, 1'799'990'000);
    EXPECT_FALSE(loaded.at("g2").since.has_value());
    // Well-formed JSON with a state name that is not known: the group must be dropped, not taken
    // as open or closed.
    std::ofstream(file) << "{\"groups\":{\"g1\":{\"state\":\"ajar\",\"at\":\"2026-12-14T10:00:00+01:00\"}}}";
    EXPECT_TRUE(LoadAppliedStates(file).empty());
    EXPECT_TRUE(LoadOverridesSeen(file).empty());
}

} // namespace
