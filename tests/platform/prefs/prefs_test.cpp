// The preference store: read-your-writes, persistence only on save, any text round-trips,
// corrupt files set aside, and atomic replacement under a kill.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {(std::istreambuf_iterator<char>(in)), {}};
}

std::string joined(const LogCapture& logs) {
    std::string all;
    for (const auto& l : logs.lines()) all += l.text + "\n";
    return all;
}

struct PrefsTest : ::testing::Test {
    fs::path dir;
    std::string file;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("bailo-prefs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "prefs.dat").string();
    }
    void TearDown() override { fs::remove_all(dir); }
};
} // namespace

TEST_F(PrefsTest, ReadsSeeWritesAndOnlySavePersists) {
    {
        Prefs p(file);
        EXPECT_EQ(p.getInt("numCharacters", 1), 1);
        p.setInt("numCharacters", 2);
        p.setString("textToSet", "hola");
        EXPECT_EQ(p.getInt("numCharacters", 1), 2) << "a read after a write sees it before any save";
        ASSERT_TRUE(p.save());
        p.setInt("baile", 4); // never saved
    }
    Prefs again(file);
    EXPECT_EQ(again.getInt("numCharacters", 1), 2);
    EXPECT_EQ(again.getString("textToSet", ""), "hola");
    EXPECT_FALSE(again.hasKey("baile"));
    EXPECT_EQ(again.getInt("baile", 1), 1);
}

TEST_F(PrefsTest, AnyKeyAndValueTextRoundTrips) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "value"},
        {"with space", "two words"},
        {"newline\nkey", "line1\nline2\n"},
        {"separators:= \t|", "i 3:abc 5\nend 0 0"},
        {"utf8 ñandú", "¿Qué tal? 💃🕺"},
        {"", "empty key"},
        {"empty value", ""},
        {std::string("nul\0byte", 8), std::string("a\0b", 3)},
    };
    {
        Prefs p(file);
        int i = 0;
        for (auto& [k, v] : cases) {
            p.setString(k, v);
            p.setInt("int" + std::to_string(i), (i + 1) * -1000003);
            ++i;
        }
        p.setInt("min", INT32_MIN);
        p.setInt("max", INT32_MAX);
        ASSERT_TRUE(p.save());
    }
    Prefs p(file);
    for (auto& [k, v] : cases) EXPECT_EQ(p.getString(k, "<absent>"), v) << k;
    EXPECT_EQ(p.getInt("min", 0), INT32_MIN);
    EXPECT_EQ(p.getInt("max", 0), INT32_MAX);
    EXPECT_EQ(p.getInt("int3", 0), -4000012);
}

TEST_F(PrefsTest, CorruptFilesAreSetAsideAndTheStoreStartsEmpty) {
    std::string good;
    {
        Prefs::Map m{{"a", 1}, {"b", std::string("x")}};
        good = Prefs::serialize(m);
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"nul bytes", std::string(64, '\0')},
        {"flipped byte",
         [&] {
             std::string s = good;
             s[s.size() / 2] ^= 0x20;
             return s;
         }()},
        {"empty", ""},
        {"foreign", "{\"a\": 1}"},
        {"no checksum line", good.substr(0, good.rfind("end"))},
    };
    for (auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        fs::remove(file + ".corrupt");
        { std::ofstream(file, std::ios::binary) << content; }
        LogCapture logs;
        Prefs p(file);
        EXPECT_FALSE(p.hasKey("a"));
        EXPECT_EQ(logs.count("unusable"), 1);
        EXPECT_TRUE(fs::exists(file + ".corrupt"));
        EXPECT_FALSE(fs::exists(file)) << "the bad file is kept aside, not overwritten";
        std::ifstream aside(file + ".corrupt", std::ios::binary);
        std::string kept((std::istreambuf_iterator<char>(aside)), {});
        EXPECT_EQ(kept, content);
    }
}

TEST_F(PrefsTest, ADamagedFileIsAlwaysKeptUnderANameOfItsOwn) {
    // What is already where the damaged file would go: nothing of it may be lost either.
    const struct {
        const char* what;
        std::function<void(const std::string&)> before;
        const char* keptAs;
    } cases[] = {
        {"nothing", [](const std::string&) {}, ".corrupt"},
        {"an earlier damaged file", [](const std::string& f) { std::ofstream(f + ".corrupt") << "earlier"; },
         ".corrupt-1"},
        {"two of them",
         [](const std::string& f) {
             std::ofstream(f + ".corrupt") << "earlier";
             std::ofstream(f + ".corrupt-1") << "earlier";
         },
         ".corrupt-2"},
        {"a folder", [](const std::string& f) { fs::create_directories(f + ".corrupt/inside"); },
         ".corrupt-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        c.before(file);
        std::map<std::string, std::string> earlier;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) earlier[e.path().string()] = readAll(e.path());
        { std::ofstream(file, std::ios::binary) << "BAILOTEO-PREFS 1\ni 1:a 1\n"; } // cut short
        LogCapture logs;
        Prefs p(file);
        EXPECT_FALSE(p.hasKey("a"));
        EXPECT_TRUE(logs.contains(std::string("kept as ") + file + c.keptAs)) << joined(logs);
        EXPECT_EQ(readAll(file + c.keptAs), "BAILOTEO-PREFS 1\ni 1:a 1\n");
        for (const auto& [path, content] : earlier)
            EXPECT_EQ(readAll(path), content) << path << " was written over";
        p.setInt("b", 2);
        EXPECT_TRUE(p.save());
    }
}

TEST_F(PrefsTest, WhatNoStoreCouldBeIsNotReadWhole) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        // A file that never ends would be read until memory runs out.
        {"a link to an endless device", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }},
        {"a folder", [](const std::string& f) { fs::create_directories(f + "/x"); }},
        {"over the size limit",
         [](const std::string& f) {
             Prefs::Map m{{"big", std::string(Prefs::kMaxFileBytes, 'x')}};
             std::ofstream(f, std::ios::binary) << Prefs::serialize(m);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        c.make(file);
        LogCapture logs;
        Prefs p(file);
        EXPECT_FALSE(p.hasKey("big"));
        EXPECT_EQ(logs.count("unusable"), 1) << joined(logs);
        EXPECT_TRUE(fs::exists(fs::symlink_status(file + ".corrupt"))) << "kept aside";
        p.setInt("k", 1);
        ASSERT_TRUE(p.save());
        EXPECT_EQ(Prefs(file).getInt("k", 0), 1);
    }
}

TEST_F(PrefsTest, StoresSharingAFileKeepEachOthersSavedChanges) {
    {
        Prefs seed(file);
        seed.setInt("shared", 1);
        seed.setString("gone", "x");
        ASSERT_TRUE(seed.save());
    }
    // Two runs load the same file, each changes its own keys and saves in turn.
    Prefs a(file), b(file);
    a.setInt("a", 10);
    a.setInt("shared", 2);
    ASSERT_TRUE(a.save());
    b.setString("b", "bee");
    b.deleteKey("gone");
    ASSERT_TRUE(b.save());
    a.setInt("a2", 12);
    ASSERT_TRUE(a.save());
    Prefs after(file);
    EXPECT_EQ(after.getInt("a", 0), 10);
    EXPECT_EQ(after.getInt("a2", 0), 12);
    EXPECT_EQ(after.getInt("shared", 0), 2) << "b never changed it: b's save keeps a's value";
    EXPECT_EQ(after.getString("b", ""), "bee");
    EXPECT_FALSE(after.hasKey("gone")) << "a's later save does not bring back what b deleted";
    EXPECT_EQ(a.getString("b", "<unseen>"), "<unseen>") << "a's own values are not changed under it";
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(PrefsTest, SaveIntoAnUnwritableFolderFailsAndKeepsTheValues) {
    if (::geteuid() == 0) {
        // root ignores permissions: use a path whose parent is a file instead.
        std::ofstream(dir / "blocker") << "x";
        file = (dir / "blocker" / "prefs.dat").string();
    } else {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    LogCapture logs;
    Prefs p(file);
    p.setInt("k", 5);
    EXPECT_FALSE(p.save());
    EXPECT_TRUE(logs.contains("Cannot save preferences"));
    EXPECT_EQ(p.getInt("k", 0), 5);
    EXPECT_TRUE(p.dirty());
    fs::permissions(dir, fs::perms::owner_all);
}

TEST_F(PrefsTest, AKillDuringSaveLeavesTheOldOrTheNewFileNeverAMix) {
    // The child saves in a tight loop, each generation writing every key with the same
    // number; the parent kills it at varied moments and checks what is on disk.
    for (int round = 0; round < 12; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Prefs p(file);
            for (int gen = 1;; ++gen) {
                for (int k = 0; k < 200; ++k) p.setInt("key" + std::to_string(k), gen);
                p.setString("blob", std::string(4000, static_cast<char>('a' + gen % 26)));
                p.save();
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 1500));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        LogCapture logs;
        Prefs p(file);
        EXPECT_FALSE(logs.contains("unusable")) << "round " << round;
        if (!p.hasKey("key0")) continue; // killed before the first save finished
        int gen = p.getInt("key0", -1);
        for (int k = 0; k < 200; ++k)
            ASSERT_EQ(p.getInt("key" + std::to_string(k), -1), gen) << "round " << round;
        EXPECT_EQ(p.getString("blob", ""), std::string(4000, static_cast<char>('a' + gen % 26)));
    }
}

TEST(PrefsEngine, TheAppStoreLivesInTheEngine) {
    Engine e;
    prefs().setInt("x", 3);
    EXPECT_EQ(prefs().getInt("x", 0), 3);
}
