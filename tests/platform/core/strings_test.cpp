// The shared string and path helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/strings.h"

using namespace bailo;
namespace fs = std::filesystem;

TEST(Strings, ReplaceAllSplitAndPrefixes) {
    struct Replace {
        std::string text, from, to, expected;
    };
    for (const Replace& c : std::vector<Replace>{
             {"a b  c", " ", "%20", "a%20b%20%20c"},
             {"aaa", "a", "aa", "aaaaaa"}, // what was put in is not searched again
             {"x.html", ".html", ".js", "x.js"},
             {"abc", "", "-", "abc"}, // an empty pattern changes nothing (and ends)
             {"", "a", "b", ""},
         }) {
        std::string s = c.text;
        strings::replaceAll(s, c.from, c.to);
        EXPECT_EQ(s, c.expected) << c.text << " " << c.from;
    }
    EXPECT_EQ(strings::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(strings::split("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(strings::split("a,", ','), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(strings::asciiLower("ZeVeZoZ-Ñ"), "zevezoz-Ñ");
    EXPECT_TRUE(strings::startsWithNoCase("LocalHost", "localhost"));
    EXPECT_FALSE(strings::startsWithNoCase("local", "localhost"));
    EXPECT_TRUE(strings::startsWith("file:///x", "file://"));
}

TEST(Strings, APathIsInsideAFolderOnlyByItsRealPath) {
    const fs::path base = fs::path(::testing::TempDir()) / "strings-inside";
    fs::remove_all(base);
    fs::create_directories(base / "app" / "pages");
    fs::create_directories(base / "app2");
    fs::create_directories(base / "elsewhere");
    std::ofstream(base / "app" / "pages" / "a.html") << "x";
    fs::create_directory_symlink(base / "elsewhere", base / "app" / "out");
    struct Case {
        fs::path path, folder;
        bool inside;
    };
    for (const Case& c : std::vector<Case>{
             {base / "app" / "pages" / "a.html", base / "app", true},
             {base / "app" / "new" / "b.html", base / "app", true}, // not there yet
             {base / "app", base / "app", true},
             {base / "app" / "pages" / "a.html", base / "app" / "", true}, // a trailing slash
             {base / "app" / ".." / "elsewhere" / "c", base / "app", false},
             {base / "app2" / "x", base / "app", false},        // a shared prefix is not a parent
             {base / "app" / "out" / "c", base / "app", false}, // a link that leads out
             {"/etc/passwd", base / "app", false},
             {base / "app" / "x", "", false},
         }) {
        EXPECT_EQ(strings::isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
    const auto real =
        strings::realPathInside(base / "app" / "pages" / ".." / "pages" / "a.html", base / "app");
    ASSERT_TRUE(real);
    EXPECT_EQ(*real, fs::canonical(base / "app" / "pages" / "a.html"));
    fs::remove_all(base);
}
