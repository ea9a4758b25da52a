/*
 * Replaces and reads a whole file on a real file system and checks what is left behind after
 * success and after failure. ReplaceFileAtomically returns an optional error text, so a false
 * result means success. Each test works in its own temporary directory and looks at content, mode
 * and directory listing, since a write that goes through a temporary file can go wrong in any of
 * them. Some tests change process-wide settings and must put them back before the first assertion
 * that can end the test.
 */
#include "storage/storage_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wvq::control::ReadWholeFile;
using wvq::control::ReplaceFileAtomically;

class StorageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wvq-storage-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "storage.json").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the next step reads or replaces it.
    static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static unsigned Mode(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        return status.st_mode & 07777;
    }
    // Names in the directory: a leftover temporary file shows up here.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted for comparison with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(StorageFileTest, NewFileIsPrivateWhateverTheUmask) {
    for (mode_t mask : {000, 022, 027}) {
        // Each round must create the file anew; otherwise the later masks would only test a
        // replacement.
        fs::remove(path_);
        // The umask belongs to the whole process. It is restored before the assertions, because a
        // failed ASSERT leaves the test at once.
        const mode_t previous = ::umask(mask);
        auto error = ReplaceFileAtomically(path_, "{\n  \"a\": 1\n}");
        ::umask(previous);
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(Read(path_), "{\n  \"a\": 1\n}");
        EXPECT_EQ(Mode(path_), 0600u);
        EXPECT_EQ(Entries(), std::vector<std::string>{"storage.json"});
    }
}

TEST_F(StorageFileTest, ReplacingKeepsTheModeAndLeavesNothingBehind) {
    // The old text is longer than the new one, so overwriting in place without truncation would
    // leave its tail after "null".
    Write(path_, "a much longer old document than the new one");
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    ASSERT_FALSE(ReplaceFileAtomically(path_, "null"));
    EXPECT_EQ(Read(path_), "null");
    EXPECT_EQ(Mode(path_), 0600u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"storage.json"});
}

TEST_F(StorageFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
    const std::string target = (dir_ / "real.json").string();
    Write(target, "{}");
    fs::create_symlink("real.json", path_);
    ASSERT_FALSE(ReplaceFileAtomically(path_, "[]"));
    // A rename onto path_ itself would put a regular file where the link was and leave real.json
    // with its old content.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(Read(target), "[]");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"real.json", "storage.json"}));
}

// A file system that fills up halfway through the write, simulated with the
// file size limit: the old document must survive whole.
TEST_F(StorageFileTest, FailedWriteKeepsTheOldDocument) {
    Write(path_, "{\"old\": true}");
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write beyond
    // the limit fails with an error that can be reported.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered, so the process may raise it again afterwards. 64 bytes are
    // far less than the 4096 to be written.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    auto error = ReplaceFileAtomically(path_, std::string(4096, 'x'));

    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("file too large"), std::string::npos) << *error;
    EXPECT_EQ(Read(path_), "{\"old\": true}");
    EXPECT_EQ(Entries(), std::vector<std::string>{"storage.json"});
}

TEST_F(StorageFileTest, UnwritablePlacesFailWithoutLeftovers) {
    // A regular file cannot be renamed over a directory, so the failure comes at the last step,
    // when the new content has already been written and its temporary file has to go.
    fs::create_directory(path_); // a directory in the file's place
    auto error = ReplaceFileAtomically(path_, "{}");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("rename "), std::string::npos) << *error;
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_EQ(Entries(), std::vector<std::string>{"storage.json"});

    const std::string missing = (dir_ / "gone" / "storage.json").string();
    error = ReplaceFileAtomically(missing, "{}");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(": no such file or directory"), std::string::npos) << *error;
}

TEST_F(StorageFileTest, ReadGivesTheWholeContentOrAGoStyleError) {
    std::string content(200000, 'a');
    // A NUL early in the content shows whether the length is kept or the data is cut off like a C
    // string, after 7 bytes.
    content[7] = '\0';
    Write(path_, content);
    auto read = ReadWholeFile(path_);
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.data, content);

    const std::string missing = (dir_ / "missing.json").string();
    read = ReadWholeFile(missing);
    ASSERT_TRUE(read.error);
    EXPECT_EQ(*read.error, "open " + missing + ": no such file or directory");

    // Opening a directory for reading succeeds and only the read fails, hence "read" and not
    // "open" at the start of this message.
    read = ReadWholeFile(dir_.string());
    ASSERT_TRUE(read.error);
    EXPECT_EQ(*read.error, "read " + dir_.string() + ": is a directory");
}

} // namespace
