/*
 * Covers the two means that protect a stored document: entity tags for conditional reads and
 * writes, and copies of rejected content kept beside the file. The tag is computed from the bytes
 * alone; IfMatchAllows and IfNoneMatchHits then compare a request header with it. KeepRejectedCopy
 * writes the content under a name made from the given time, then limits the number of copies to
 * five. The tests pass the time in, so names are predictable, while the modification times come
 * from the file system unless a test sets them.
 */
#include "storage/rejected_copies.hpp"
#include "storage/storage_revision.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wvq::control::EntityTag;
using wvq::control::IfMatchAllows;
using wvq::control::IfNoneMatchHits;
using wvq::control::KeepRejectedCopy;
using wvq::control::RejectedCopyName;

TEST(EntityTagTest, IsQuotedAndFollowsEveryChangeOfTheBytes) {
    const std::string tag = EntityTag("{\"a\": 1}");
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    EXPECT_EQ(tag, EntityTag("{\"a\": 1}"));
    EXPECT_NE(tag, EntityTag("{\"a\": 2}"));
    EXPECT_NE(tag, EntityTag("{\"a\": 1} "));
    // Even an empty document has its own tag, distinct from that of a single NUL byte.
    EXPECT_NE(EntityTag(""), EntityTag(std::string(1, '\0')));
}

// If-Match guards against lost updates: a writer sends the tag of the document it started from,
// and the write is refused when the file has another one by now. Without the header there is no
// condition, so the write passes whether or not a file exists.
TEST(IfMatchTest, AllowsAWriteOnlyOverTheDocumentItWasAskedFor) {
    const std::string current = EntityTag("{}");
    const std::string other = EntityTag("[]");
    struct Case {
        std::string header;
        bool file_exists;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"", true, true},                          // no condition: as before
        {"", false, true},
        {current, true, true},
        {"  " + current + " ", true, true},
        {other, true, false},                      // the document changed since
        {other + ", " + current, true, true},      // one of a list
        {"W/" + current, true, false},             // weak tags never match
        {"*", true, true},
        {"*", false, false},                       // no document to replace
        {current, false, false},
    };
    for (const auto& c : cases) {
        // An empty optional stands for "no file". It makes "*" and every listed tag fail, since
        // neither can match a document that is not there.
        const auto tag = c.file_exists ? std::optional<std::string>(current) : std::nullopt;
        EXPECT_EQ(IfMatchAllows(c.header, tag), c.allowed) << "If-Match: " << c.header << ", file: " << c.file_exists;
    }
}

// A hit means that the reader already holds the current bytes. Unlike If-Match, an empty header is
// no hit here, so an unconditional read gets the document. The lone comma is a list with no tags
// in it and must not match either.
TEST(IfNoneMatchTest, HitsOnlyTheDocumentTheReaderHolds) {
    const std::string current = EntityTag("{}");
    const std::string other = EntityTag("[]");
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},                      // an unconditional read
        {current, true},
        {" " + current + "  ", true},
        {other, false},                   // the document changed since
        {other + "," + current, true},    // one of a list
        {"W/" + current, true},           // a read compares weakly
        {"*", true},
        {",", false},
    };
    for (const auto& [header, hits] : cases) EXPECT_EQ(IfNoneMatchHits(header, current), hits) << "If-None-Match: " << header;
}

class RejectedCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wvq-rejected-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "storage.json").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path dir_;
    std::string path_;
};

// 2026-12-14 15:30:00 UTC
const auto kNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1797262200));

TEST_F(RejectedCopyTest, NamesTheCopyByItsUtcTime) {
    // Only the file name is kept, not the directory. The stamp has a fixed width with the largest
    // unit first, so sorting the names as text also sorts them by time.
    EXPECT_EQ(RejectedCopyName("/x/storage.json", kNoon), "storage.json.rejected-20261214T153000Z");
    EXPECT_EQ(RejectedCopyName("storage.json", kNoon + 1s), "storage.json.rejected-20261214T153001Z");
}

TEST_F(RejectedCopyTest, KeepsTheBytesBesideTheFileAndNeverOverwritesACopy) {
    // Both calls get the same time and so the same base name. The second must move on to the
    // suffix "-2" and leave the first copy as it is.
    auto first = KeepRejectedCopy(path_, "{\"a\": 1,}", kNoon);
    ASSERT_FALSE(first.error) << *first.error;
    auto second = KeepRejectedCopy(path_, "{oops", kNoon);
    ASSERT_FALSE(second.error) << *second.error;
    EXPECT_EQ(first.name, "storage.json.rejected-20261214T153000Z");
    EXPECT_EQ(second.name, "storage.json.rejected-20261214T153000Z-2");
    EXPECT_EQ(Read(first.name), "{\"a\": 1,}");
    EXPECT_EQ(Read(second.name), "{oops");
}

TEST_F(RejectedCopyTest, KeepsOnlyTheFiveNewestCopies) {
    // The document itself shares the start of its name with the copies, but it must neither be
    // counted among the five nor be removed.
    std::ofstream(path_) << "{}";
    // Seven copies, one second apart, with their number as content: 0 and 1 have to go, 2 to 6
    // remain.
    for (int i = 0; i < 7; ++i) ASSERT_FALSE(KeepRejectedCopy(path_, std::to_string(i), kNoon + i * 1s).error);
    const std::vector<std::string> expected{
        "storage.json",
        "storage.json.rejected-20261214T153002Z",
        "storage.json.rejected-20261214T153003Z",
        "storage.json.rejected-20261214T153004Z",
        "storage.json.rejected-20261214T153005Z",
        "storage.json.rejected-20261214T153006Z",
    };
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Read("storage.json.rejected-20261214T153006Z"), "6");
}

TEST_F(RejectedCopyTest, ManyCopiesInOneSecondKeepTheNewestFive) {
    // All twelve share one stamp and differ in the suffix only. As text, "-10" sorts before "-2",
    // so plain name order would drop the wrong copies.
    for (int i = 0; i < 12; ++i) ASSERT_FALSE(KeepRejectedCopy(path_, std::to_string(i), kNoon).error);
    std::vector<std::string> kept;
    for (const auto& name : Entries()) kept.push_back(Read(name));
    // The listing follows the names, not the age, so the contents are put in numeric order; as
    // text, "10" would come before "7".
    std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(kept, (std::vector<std::string>{"7", "8", "9", "10", "11"}));
}

// A clock that was once ahead left copies stamped in the future: by their
// stamps the new copy would be the oldest and go at once.
TEST_F(RejectedCopyTest, TheCopyJustKeptStaysWhenOthersAreStampedInTheFuture) {
    // These five already fill the limit, so the next copy forces one out. That has to be "future
    // 0", the oldest of them, and not the copy just written.
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(KeepRejectedCopy(path_, "future " + std::to_string(i), kNoon + std::chrono::hours(24 * 365) + i * 1s).error);
    const auto kept = KeepRejectedCopy(path_, "{broken", kNoon);
    ASSERT_FALSE(kept.error) << *kept.error;
    EXPECT_EQ(Read(kept.name), "{broken");
    std::vector<std::string> contents;
    for (const auto& name : Entries()) contents.push_back(Read(name));
    std::sort(contents.begin(), contents.end());
    // "{" comes after the letters in ASCII, which puts the broken document last.
    EXPECT_EQ(contents, (std::vector<std::string>{"future 1", "future 2", "future 3", "future 4", "{broken"}));
}

TEST_F(RejectedCopyTest, AgeIsJudgedByModificationTime) {
    // Stamps in one order, modification times in the reverse one.
    for (int i = 0; i < 5; ++i) {
        const auto copy = KeepRejectedCopy(path_, std::to_string(i), kNoon + i * 1s);
        ASSERT_FALSE(copy.error);
        // The first entry is the access time, left alone by UTIME_OMIT, and the second is the
        // modification time. Each copy is set one minute further back: copy 0 stays at
        // 1,700,000,000 and copy 4 gets 1,699,999,760, though its name carries the latest stamp.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 - i * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / copy.name).c_str(), times, 0), 0);
    }
    // The sixth copy has a modification time of now and triggers the removal. Going by the names,
    // "0" would be dropped instead of "4".
    ASSERT_FALSE(KeepRejectedCopy(path_, "new", kNoon + 10s).error);
    std::vector<std::string> contents;
    for (const auto& name : Entries()) contents.push_back(Read(name));
    std::sort(contents.begin(), contents.end());
    // "4" was modified longest ago.
    EXPECT_EQ(contents, (std::vector<std::string>{"0", "1", "2", "3", "new"}));
}

TEST_F(RejectedCopyTest, ReportsACopyThatCannotBeWritten) {
    // The parent directory does not exist and is not created, and the error has to name the path
    // so that the cause can be found.
    auto copy = KeepRejectedCopy((dir_ / "missing" / "storage.json").string(), "x", kNoon);
    ASSERT_TRUE(copy.error);
    EXPECT_NE(copy.error->find("missing"), std::string::npos);
}

} // namespace
