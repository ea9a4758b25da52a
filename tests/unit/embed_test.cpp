/*
 * Checks the files built into the program through find_file, is_directory and list_files. The boot
 * page is the starting point: it has to be whole, and each module it names has to be found too.
 * Other tests fix the naming rules, which are exact, case-sensitive and without leading or
 * trailing slashes. The last one ties the three functions together by looking up each listed
 * entry.
 */
#include "embed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <string_view>

namespace {

using wvq::embed::find_file;
using wvq::embed::is_directory;
using wvq::embed::list_files;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string lower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

TEST(Embed, BootPageIsACompleteHtmlDocument) {
    const auto page = find_file("index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(lower(*page).starts_with("<!doctype html"));
    // The tail proves offset and size are both right, not only the start.
    EXPECT_NE(lower(page->substr(page->size() - 16)).find("</html>"), std::string::npos);
    EXPECT_NE(page->find("./favicon.svg"), std::string_view::npos);
}

TEST(Embed, EveryModuleTheBootPageNamesIsEmbedded) {
    // Copied into a string because sregex_iterator works on string iterators. The matches point
    // into this copy, so it has to outlive the loop.
    const std::string page(*find_file("index.html"));
    // The group leaves out the quotes and the leading "./", so "./_app/x.js" is looked up as
    // _app/x.js, the form the embedded names have.
    const std::regex ref(R"re(["']\./(_app/[^"']+)["'])re");
    int refs = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), ref), end; it != end; ++it) {
        ++refs;
        const auto name = (*it)[1].str();
        const auto file = find_file(name);
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_FALSE(file->empty()) << name;
    }
    EXPECT_GE(refs, 2);  // at least the two start modules
}

TEST(Embed, IconAndVersionRecord) {
    const auto icon = find_file("favicon.svg");
    ASSERT_TRUE(icon.has_value());
    EXPECT_NE(icon->find("<svg"), std::string_view::npos);

    const auto version = find_file("_app/version.json");
    ASSERT_TRUE(version.has_value());
    // The false argument turns parse exceptions off; broken text comes back as a discarded value,
    // which the next check catches.
    const auto json = nlohmann::json::parse(*version, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    ASSERT_TRUE(json.is_object());
    EXPECT_TRUE(json.contains("version"));
    EXPECT_TRUE(json["version"].is_string());

    EXPECT_TRUE(find_file("_app/env.js").has_value());
}

TEST(Embed, FindFileMatchesOnlyExactFileNames) {
    // The directory names here are misses as well: find_file answers for files only, although
    // is_directory accepts "", _app and _app/immutable.
    for (const std::string_view name : {"", "_app", "_app/immutable", "/index.html", "index.htm",
                                        "index.html/", "index.html.gz", "INDEX.HTML", "missing.js",
                                        "_app/immutable/entry/", "zzz"}) {
        EXPECT_FALSE(find_file(name).has_value()) << '"' << name << '"';
    }
}

TEST(Embed, DirectoriesAreTheRootAndEveryPrefixOfAFile) {
    struct Case {
        std::string_view name;
        bool directory;
    };
    const Case cases[] = {
        {"", true},
        {"_app", true},
        {"_app/immutable", true},
        {"_app/immutable/entry", true},
        {"_app/immutable/nodes", true},
        {"_app/immutable/chunks", true},
        {"_app/immutable/assets", true},
        {"index.html", false},             // a file
        {"_app/version.json", false},      // a file inside a directory
        {"_ap", false},                    // prefix of a directory name
        {"_app/immutable/entr", false},    // prefix of a directory name, deeper
        {"index", false},                  // prefix of a file name
        {"_app/", false},                  // not a cleaned name
        {"/_app", false},
        {"_app//immutable", false},
        {"missing", false},
        {"~", false},                      // sorts after every name
    };
    for (const auto& c : cases) EXPECT_EQ(is_directory(c.name), c.directory) << '"' << c.name << '"';
}

TEST(Embed, EntryModulesAreListed) {
    int entry_modules = 0;
    for (const auto& f : list_files()) {
        if (f.name.starts_with("_app/immutable/entry/") && f.name.ends_with(".js")) ++entry_modules;
    }
    EXPECT_GE(entry_modules, 1);
}

TEST(Embed, ListingIsSortedAndEveryEntryIsFoundByName) {
    // A strict order is required, so this also rules out two entries with the same name.
    const auto files = list_files();
    ASSERT_FALSE(files.empty());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        EXPECT_FALSE(f.name.empty());
        EXPECT_FALSE(f.name.starts_with('/')) << f.name;
        if (i > 0) {
            EXPECT_LT(files[i - 1].name, f.name);
        }
        const auto found = find_file(f.name);
        ASSERT_TRUE(found.has_value()) << f.name;
        // Comparing addresses shows that a lookup returns a view of the same bytes the listing
        // shows, not an equal copy stored elsewhere.
        EXPECT_EQ(found->data(), f.data.data()) << f.name;
        EXPECT_EQ(found->size(), f.data.size()) << f.name;
        // A name is either a file or a directory, never both.
        EXPECT_FALSE(is_directory(f.name)) << f.name;
    }
}

} // namespace
