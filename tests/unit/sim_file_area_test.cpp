/*
 * Resolves request paths against a real directory tree and checks that nothing outside the area
 * can be reached or created. The fixture builds a fresh tree for each test, with links that stay
 * inside and links that leave. Existing looks up what is there, ForWriting also makes the folders
 * for a new file, and both answer with a status, where 0 means that the path may be used. Contains
 * is the plain path comparison and is tested without the tree.
 */
#include "file_area.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace wvq::sim {
namespace {

namespace fs = std::filesystem;

// <tmp>/area           the file area
//   docs/a.txt
//   inner -> docs       a link that stays inside
//   out -> ../outside   a link that leaves
//   twin -> ../area-twin  outside, though its path starts like the area's
// <tmp>/outside/secret
// <tmp>/area-twin/secret
class FileAreaTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wvq-area-test-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        char canonical[PATH_MAX];
        // The temporary directory may itself be reached through a link. The tests compare resolved
        // paths with root_, so the base has to be resolved first or equal places would look
        // different.
        ASSERT_NE(::realpath(pattern.c_str(), canonical), nullptr);
        base_ = canonical;
        root_ = base_ / "area";
        fs::create_directories(root_ / "docs");
        fs::create_directories(base_ / "outside");
        fs::create_directories(base_ / "area-twin");
        std::ofstream(root_ / "docs" / "a.txt") << "a";
        std::ofstream(base_ / "outside" / "secret") << "s";
        std::ofstream(base_ / "area-twin" / "secret") << "s";
        // A relative link target is resolved from the directory that holds the link: "docs" means
        // area/docs, and "../outside" means the sibling of the area.
        fs::create_directory_symlink("docs", root_ / "inner");
        fs::create_directory_symlink("../outside", root_ / "out");
        fs::create_directory_symlink("../area-twin", root_ / "twin");
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
    fs::path root_;
};

TEST_F(FileAreaTest, ExistingStaysInsideTheArea) {
    FileArea area(root_);
    // The relative path is a std::string because the last case holds a NUL byte: 10 characters of
    // "docs/a.txt", the NUL and an "x" make the 12 given there. A C string would end at the NUL
    // and look like the valid file.
    const struct {
        std::string relative;
        unsigned status;
        const char* inside; // expected path below the root, for status 0
    } cases[] = {
        {"docs/a.txt", 0, "docs/a.txt"},
        {"docs//./a.txt", 0, "docs/a.txt"},
        {"", 0, ""},
        {"inner/a.txt", 0, "docs/a.txt"},
        {"/docs/a.txt", 0, "docs/a.txt"}, // a leading "/" means the area's root
        {"//etc/passwd", 404, nullptr},
        {"missing.txt", 404, nullptr},
        {"docs/a.txt/more", 404, nullptr},
        {"..", 403, nullptr},
        {"../outside/secret", 403, nullptr},
        {"docs/../../outside/secret", 403, nullptr},
        {"docs/..", 403, nullptr}, // refused even where it would stay inside
        {"out/secret", 403, nullptr},
        {"out", 403, nullptr},
        {"twin/secret", 403, nullptr},
        {std::string("docs/a.txt\0x", 12), 403, nullptr},
    };
    for (const auto& c : cases) {
        AreaPath result = area.Existing(c.relative);
        EXPECT_EQ(result.status, c.status) << c.relative;
        // Appending an empty path to root_ would add a trailing separator and compare unequal, so
        // the empty case uses root_ itself.
        if (c.status == 0) EXPECT_EQ(result.path, c.inside[0] ? root_ / c.inside : root_) << c.relative;
        else EXPECT_FALSE(result.description.empty()) << c.relative;
    }
}

TEST_F(FileAreaTest, ForWritingCreatesMissingFoldersInsideOnly) {
    FileArea area(root_);
    AreaPath nested = area.ForWriting("new/deeper/clip.mp4");
    ASSERT_EQ(nested.status, 0u) << nested.description;
    EXPECT_EQ(nested.path, root_ / "new" / "deeper" / "clip.mp4");
    EXPECT_TRUE(fs::is_directory(root_ / "new" / "deeper"));
    EXPECT_FALSE(fs::exists(nested.path)); // only the folders: the file is the caller's

    // The link is resolved in the answer too, so the caller gets the real folder and not the path
    // through "inner".
    EXPECT_EQ(area.ForWriting("inner/b.txt").path, root_ / "docs" / "b.txt");

    const struct {
        std::string relative;
        unsigned status;
    } refused[] = {
        {"../escape.txt", 403},
        {"out/planted.txt", 403},
        {"out/sub/planted.txt", 403},
        {"twin/planted.txt", 403},
        {"docs", 409},
        {"docs/a.txt/x.txt", 409},
        {"", 409},
    };
    for (const auto& c : refused) EXPECT_EQ(area.ForWriting(c.relative).status, c.status) << c.relative;
    // The refusal has to come before any folder is made: creating "out/sub" first would leave a
    // "sub" in the outside directory even with status 403.
    EXPECT_FALSE(fs::exists(base_ / "outside" / "sub"));
    EXPECT_FALSE(fs::exists(base_ / "escape.txt"));
}

TEST(FileAreaContains, ComparesWholePathPieces) {
    FileArea area("/srv/area");
    EXPECT_TRUE(area.Contains("/srv/area"));
    EXPECT_TRUE(area.Contains("/srv/area/x"));
    EXPECT_FALSE(area.Contains("/srv/area-twin/x"));
    EXPECT_FALSE(area.Contains("/srv"));
    // With "/" as the root, a prefix test that appends a separator would look for "//" and match
    // nothing.
    EXPECT_TRUE(FileArea("/").Contains("/anything"));
}

} // namespace
} // namespace wvq::sim
