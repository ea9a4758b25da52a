/*
 * Checks the text logger at three levels: how one value is quoted, how a whole line is put
 * together, and how lines written by several threads arrive on stderr. The first two are tables of
 * cases compared with exact text, and TZ is pinned around each line case because the stamps are in
 * local time. The last one swaps the process's stderr for a temporary file, lets the threads log,
 * puts stderr back and only then reads the file. TZ and fd 2 belong to the whole process, so guard
 * objects put them back even when an assertion ends a test early.
 */
#include "log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using wvq::log::Attr;
using wvq::log::format_line;
using wvq::log::format_value;

struct ValueCase {
    // Becomes the last part of the gtest name through the suite's name generator, so it must be
    // unique in the table and hold only letters, digits and underscores.
    const char* name;
    // A std::string rather than a C string, so that an input can hold a NUL byte; other_controls
    // passes its length of 5 explicitly for that reason.
    std::string input;
    std::string expected;
};

// gtest prints a parameter it cannot print as a byte dump; the case's name says it.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class FormatValue : public testing::TestWithParam<ValueCase> {};

TEST_P(FormatValue, QuotesLikeGoSlogText) { EXPECT_EQ(format_value(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatValue,
    testing::Values(
        ValueCase{"empty", "", R"("")"},
        ValueCase{"plain", "plain", "plain"},
        ValueCase{"mac", "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
        ValueCase{"lone_backslash_stays_bare", R"(C:\dir)", R"(C:\dir)"},
        ValueCase{"space", "a b", R"("a b")"},
        ValueCase{"equals", "k=v", R"("k=v")"},
        ValueCase{"double_quote", R"(say "hi")", R"("say \"hi\"")"},
        ValueCase{"backslash_inside_quotes", R"(a\ b)", R"("a\\ b")"},
        ValueCase{"named_escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        ValueCase{"other_controls", std::string("a\0b\x1b\x7f", 5), R"("a\x00b\x1b\x7f")"},
        ValueCase{"error_text", "exec: \"chromium\": executable file not found in $PATH",
                  R"("exec: \"chromium\": executable file not found in $PATH")"},
        ValueCase{"printable_non_ascii_bare", "Größe日本😀", "Größe日本😀"},
        ValueCase{"printable_non_ascii_in_quotes", "é ü", R"("é ü")"},
        ValueCase{"invalid_byte", "a\xff", R"("a\xff")"},
        ValueCase{"truncated_sequence", "\xe2\x82", R"("\xe2\x82")"},
        ValueCase{"overlong_form", "\xc0\xaf", R"("\xc0\xaf")"},
        ValueCase{"surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
        ValueCase{"beyond_max_rune", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
        ValueCase{"encoded_replacement_char", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        ValueCase{"no_break_space", "a\u00a0b", R"("a\u00a0b")"},
        ValueCase{"soft_hyphen", "\u00ad", R"("\u00ad")"},
        ValueCase{"c1_control", "\u0085", R"("\u0085")"},
        ValueCase{"zero_width_space", "\u200b", R"("\u200b")"},
        ValueCase{"line_separator", "x\u2028y", R"("x\u2028y")"},
        ValueCase{"ideographic_space", "\u3000", R"("\u3000")"},
        ValueCase{"private_use", "\ue000", R"("\ue000")"},
        ValueCase{"unassigned", "\u0378", R"("\u0378")"},
        ValueCase{"astral_format_char", "\U000e0001", R"("\U000e0001")"},
        ValueCase{"max_rune", "\U0010ffff", R"("\U0010ffff")"},
        ValueCase{"unicode15_letter", "\U00031350", "\U00031350"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// Pins TZ for the test and restores the caller's zone afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        // Copied before setenv, because the pointer from getenv may not outlive a change to the
        // environment.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new zone for its local-time conversions.
        tzset();
    }
    ~ZoneGuard() {
        // A TZ that was not set is removed again, since an unset and an empty TZ are different
        // settings.
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

constexpr std::time_t k2026_12_14_043909Z = 1797223149;
// Month, day, hour, minute and second all have one digit, so missing zero padding would show:
// 11045 seconds after midnight is 03:04:05.
constexpr std::time_t k2024_01_02_030405Z = 1704164645;

struct LineCase {
    const char* name;
    // POSIX zone text, where the sign counts westwards: CET-1 is one hour ahead of UTC, XYZ+5 five
    // hours behind.
    const char* zone;
    std::time_t when;
    const char* level;
    std::string message;
    std::vector<Attr> attrs;
    std::string expected;
};

// gtest prints a parameter it cannot print as a byte dump; the case's name says it.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class FormatLine : public testing::TestWithParam<LineCase> {};

TEST_P(FormatLine, DateTimeLevelMessageAttrs) {
    const LineCase& c = GetParam();
    // Has to come before format_line, which is not given a zone and takes it from the process.
    ZoneGuard zone(c.zone);
    EXPECT_EQ(format_line(c.when, c.level, c.message, c.attrs), c.expected);
}

// The text is compared whole, closing newline included. In local_date_rolls_over, 03:04:05 UTC
// less five hours is 22:04:05 on the day before, so the date must move along with the hour.
// Messages are written as they come while attribute values are quoted, so a line break inside a
// value becomes a backslash and an n and cannot split the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatLine,
    testing::Values(
        LineCase{"no_attrs", "UTC", k2026_12_14_043909Z, "ERROR", "Failed to open browser window", {},
                 "2026/12/14 04:39:09 ERROR Failed to open browser window\n"},
        LineCase{"zero_padded_fields", "UTC", k2024_01_02_030405Z, "WARN", "m", {}, "2024/01/02 03:04:05 WARN m\n"},
        LineCase{"local_time_not_utc", "CET-1", k2026_12_14_043909Z, "WARN", "m", {}, "2026/12/14 05:39:09 WARN m\n"},
        LineCase{"local_date_rolls_over", "XYZ+5", k2024_01_02_030405Z, "WARN", "m", {},
                 "2024/01/01 22:04:05 WARN m\n"},
        LineCase{"attrs_in_order_quoted_as_needed",
                 "UTC",
                 k2026_12_14_043909Z,
                 "ERROR",
                 "Failed to send magic packet",
                 {{"mac_address", "aa:bb:cc:dd:ee:ff"}, {"error", "write udp: network is unreachable"}},
                 "2026/12/14 04:39:09 ERROR Failed to send magic packet mac_address=aa:bb:cc:dd:ee:ff "
                 "error=\"write udp: network is unreachable\"\n"},
        LineCase{"message_written_unchanged",
                 "UTC",
                 k2026_12_14_043909Z,
                 "WARN",
                 "odd \"msg\" = x",
                 {{"error", ""}},
                 "2026/12/14 04:39:09 WARN odd \"msg\" = x error=\"\"\n"},
        LineCase{"multi_line_error_stays_one_line",
                 "UTC",
                 k2026_12_14_043909Z,
                 "ERROR",
                 "Failed to initialize storage path",
                 {{"error", "line one\nline two"}},
                 "2026/12/14 04:39:09 ERROR Failed to initialize storage path error=\"line one\\nline two\"\n"},
        LineCase{"message_ending_in_newline_gets_no_second_one", "UTC", k2026_12_14_043909Z, "WARN", "done\n", {},
                 "2026/12/14 04:39:09 WARN done\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Points fd 2 at a file while alive.
class StderrCapture {
public:
    StderrCapture() {
        char path[] = "/tmp/wvq-log-test-XXXXXX";
        const int fd = mkstemp(path);
        // mkstemp writes the final name into the array, so the copy is taken after the call.
        path_ = path;
        // Keeps the old stderr open under another number; once fd 2 refers to the file, the
        // descriptor from mkstemp is no longer needed.
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Covers a test that leaves early: stderr comes back before the file is removed.
    ~StderrCapture() {
        restore();
        unlink(path_.c_str());
    }
    // May be called twice. The first call sets saved_ to -1, so the destructor's call does not
    // close a number that may belong to another file by then.
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    // Opens the file by name and so with its own offset, which starts at 0 however far the writes
    // through fd 2 have moved theirs.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

TEST(LogOutput, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 200;
    // Longer than a pipe's atomic write size, so only one write per line
    // (and no interleaving) keeps them apart.
    const std::string payload(5000, 'p');

    StderrCapture capture;
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it; payload can be shared by reference
            // because it is constant and outlives the join.
            threads.emplace_back([t, &payload] {
                for (int i = 0; i < kLinesPerThread; ++i) {
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    // Even lines have a space in the value and must come out quoted, odd ones stay
                    // bare, so both levels and both shapes are mixed in the output.
                    if (i % 2 == 0) wvq::log::error("thread " + id, {{"error", payload + " " + id}});
                    else wvq::log::warn("thread " + id, {{"error", payload}});
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    capture.restore();

    std::istringstream lines(capture.text());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // "YYYY/MM/DD HH:MM:SS LEVEL thread T-I error=..."
        ASSERT_GT(line.size(), 20u) << line.substr(0, 80);
        // Skips the 19 characters of the stamp and its space. In "ERROR thread 3-14 error=..." the
        // second space ends the head, and the text up to the third is the id 3-14.
        const std::string rest = line.substr(20);
        const auto space = rest.find(' ', rest.find(' ') + 1);
        ASSERT_NE(space, std::string::npos);
        const std::string head = rest.substr(0, space); // "ERROR thread" or "WARN thread"
        const std::string id = rest.substr(space + 1, rest.find(' ', space + 1) - space - 1);
        if (head == "ERROR thread") {
            // The id must return at the end of the value, which ties the end of the line to its
            // start.
            EXPECT_EQ(rest, "ERROR thread " + id + " error=\"" + payload + " " + id + "\"");
        } else {
            EXPECT_EQ(rest, "WARN thread " + id + " error=" + payload);
        }
    }
    // 8 threads with 200 lines each make 1600; a lost or split line changes the count.
    EXPECT_EQ(count, kThreads * kLinesPerThread);
}

} // namespace
