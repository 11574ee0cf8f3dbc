// What the device layer decides: the screen and its safe area, the language from a locale
// code, the locale and folders read from the environment, the install's stable id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/device/device.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back.
class Env {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~Env() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

fs::path freshDir(const std::string& tag) {
    fs::path d = fs::path(::testing::TempDir()) / ("bailo-device-" + tag);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

} // namespace

TEST(Device, TheSafeAreaIsTheScreenLessTheTopCutOutAndNeverEmpty) {
    struct Case {
        int w, h, inset;
        int expectW, expectH;
        Rect safe;
    };
    for (const Case& c : {
             Case{540, 1170, 0, 540, 1170, {0, 0, 540, 1170}},
             Case{540, 1170, 80, 540, 1170, {0, 0, 540, 1090}},
             Case{540, 100, 500, 540, 100, {0, 0, 540, 1}}, // a cut-out taller than the screen
             Case{540, 1170, -5, 540, 1170, {0, 0, 540, 1170}},
             Case{0, -3, 0, 1, 1, {0, 0, 1, 1}},
         }) {
        DeviceInfo d;
        d.setScreen(c.w, c.h, c.inset);
        EXPECT_EQ(d.screenWidth, c.expectW);
        EXPECT_EQ(d.screenHeight, c.expectH);
        EXPECT_EQ(d.safeArea, c.safe) << c.w << "x" << c.h << " inset " << c.inset;
    }
    DeviceInfo d;
    d.setScreen(1920, 1080);
    EXPECT_TRUE(d.landscape());
    d.setScreen(1080, 1080);
    EXPECT_FALSE(d.landscape()) << "a square screen is not landscape";
}

TEST(Device, LanguageNamesFromLocaleCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"es", "Spanish"},       {"es_ES.UTF-8", "Spanish"}, {"ES-mx", "Spanish"}, {"spanish", "Spanish"},
        {"en_GB", "English"},    {"C", "English"},           {"POSIX", "English"}, {"", "English"},
        {"pt_BR", "Portuguese"}, {"ca@valencia", "Catalan"}, {"xx_YY", "Unknown"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(languageNameFromCode(code), name) << code;
}

TEST(Device, TheProbeReadsLocaleAndFoldersFromTheEnvironment) {
    const fs::path home = freshDir("home");
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                          "XDG_VIDEOS_DIR=\"$HOME/Vídeos\"\n";
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> env;
        std::string language, country, systemLanguage;
        std::string dataDir, galleryDir, picturesDir;
    };
    const std::string h = home.string();
    const Case cases[] = {
        {"LANG only",
         {{"LANG", "es_ES.UTF-8"}},
         "es",
         "ES",
         "Spanish",
         h + "/.local/share/bailoteo",
         h + "/Vídeos/Bailoteo",
         h + "/Pictures"},
        {"LC_ALL wins over LANG, a locale without country keeps the default",
         {{"LC_ALL", "fr"}, {"LANG", "es_ES.UTF-8"}},
         "fr",
         "US",
         "French",
         h + "/.local/share/bailoteo",
         h + "/Vídeos/Bailoteo",
         h + "/Pictures"},
        {"the C locale is English; XDG folders from the environment",
         {{"LC_MESSAGES", "C"},
          {"XDG_DATA_HOME", "/srv/data"},
          {"XDG_VIDEOS_DIR", "/srv/videos"},
          {"XDG_PICTURES_DIR", "/srv/pictures"}},
         "en",
         "US",
         "English",
         "/srv/data/bailoteo",
         "/srv/videos/Bailoteo",
         "/srv/pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                 "XDG_VIDEOS_DIR", "XDG_PICTURES_DIR"})
            env.set(name, std::nullopt);
        env.set("HOME", h);
        for (const auto& [name, value] : c.env) env.set(name, value);
        const DeviceInfo d = probeDevice();
        EXPECT_EQ(d.localeLanguage, c.language);
        EXPECT_EQ(d.localeCountry, c.country);
        EXPECT_EQ(d.systemLanguage, c.systemLanguage);
        EXPECT_EQ(d.dataDir, c.dataDir);
        EXPECT_EQ(d.galleryDir, c.galleryDir);
        EXPECT_EQ(d.picturesDir, c.picturesDir);
        EXPECT_GE(d.processorCount, 1);
        EXPECT_GE(d.graphicsMemoryMB, 512) << "a quarter of the memory, within 512 and 4096 MB";
        EXPECT_LE(d.graphicsMemoryMB, 4096);
    }
    fs::remove_all(home);
}

TEST(Device, TheInstallIdIsMadeOnceAndADamagedOneIsReplaced) {
    const fs::path dir = freshDir("id");
    const std::string first = loadOrCreateDeviceId((dir / "data").string());
    ASSERT_EQ(first.size(), 16U);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(loadOrCreateDeviceId((dir / "data").string()), first) << "stable across runs";
    for (const char* damaged : {"", "xyz", "0123456789abcdef0", "0123456789abcdeg"}) {
        std::ofstream(dir / "data" / "device-id", std::ios::trunc) << damaged;
        const std::string made = loadOrCreateDeviceId((dir / "data").string());
        EXPECT_EQ(made.size(), 16U) << damaged;
        EXPECT_NE(made, damaged);
        EXPECT_EQ(loadOrCreateDeviceId((dir / "data").string()), made) << "the new id is kept";
    }
    fs::remove_all(dir);
}
