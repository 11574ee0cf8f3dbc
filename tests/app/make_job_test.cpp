// The main job refuses choices that name nothing, and its script is one the runner accepts.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_host.h"
#include "app/make_job.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "content/content.h"

using namespace bailo;

namespace {
// A file that exists but holds no picture.
std::string notAPhoto() {
    std::string path = ::testing::TempDir() + "/not-a-photo.jpg";
    std::ofstream(path) << "these are words, not pixels";
    return path;
}
} // namespace

TEST(MakeJob, BadChoicesAreRefusedWithTheirOption) {
    struct Case {
        const char* name;
        std::function<void(MakeOptions&)> change;
        const char* fragment;
    };
    const Case cases[] = {
        {"three dancers", [](MakeOptions& m) { m.dancers = 3; }, "--dancers"},
        {"dance 7", [](MakeOptions& m) { m.dance = 7; }, "--dance"},
        {"dance 0", [](MakeOptions& m) { m.dance = 0; }, "--dance"},
        {"a robot body", [](MakeOptions& m) { m.body[1] = "robot"; }, "--body2"},
        {"costume 16", [](MakeOptions& m) { m.costume[0] = 16; }, "--costume1"},
        {"accessory -1", [](MakeOptions& m) { m.accessory[1] = -1; }, "--accessory2"},
        {"skin 6", [](MakeOptions& m) { m.skin[0] = 6; }, "--skin1"},
        {"a missing photo", [](MakeOptions& m) { m.face[0] = "/nonexistent/face.jpg"; }, "--face1"},
        {"a missing group photo", [](MakeOptions& m) { m.photo = "/nonexistent/group.jpg"; }, "--photo"},
        {"a group photo and a face photo",
         [](MakeOptions& m) {
             m.photo = "/dev/null";
             m.face[1] = "/dev/null";
         },
         "--photo"},
        {"a photo that is no image", [](MakeOptions& m) { m.face[1] = notAPhoto(); },
         "is not a usable photo: Image "},
        {"21 letters", [](MakeOptions& m) { m.text = std::string(21, 'a'); }, "--text must be at most 20"},
        {"11 emoji are 22 units",
         [](MakeOptions& m) {
             for (int i = 0; i < 11; ++i) m.text += "\xF0\x9F\x92\x83";
         },
         "--text"},
        {"--out below a file", [](MakeOptions& m) { m.out = notAPhoto() + "/party.mp4"; }, "--out"},
        {"--out a folder", [](MakeOptions& m) { m.out = ::testing::TempDir(); }, "--out"},
        {"--sing maybe", [](MakeOptions& m) { m.sing = "maybe"; }, "--sing must be on or off"},
    };
    EXPECT_EQ(validate(MakeOptions{}), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOptions m;
        c.change(m);
        EXPECT_NE(validate(m).find(c.fragment), std::string::npos) << validate(m);
    }
    for (const char* fits : {"12345678901234567890", "ññññññññññññññññññññ"}) {
        MakeOptions m;
        m.text = fits;
        EXPECT_EQ(validate(m), "") << fits;
    }
    MakeOptions one;
    one.dancers = 1;
    one.body[1] = "robot"; // the second dancer's choices do not matter with one dancer
    EXPECT_EQ(validate(one), "");
}

TEST(MakeJob, TheScriptIsValidForTheRunner) {
    for (int dancers : {1, 2}) {
        MakeOptions m;
        m.dancers = dancers;
        m.text = "Dos \"palabras\"\nen dos líneas";
        std::string photos[2] = {"/tmp/a b.png", "/tmp/c.png"};
        AppOptions o;
        o.dataDir = ::testing::TempDir() + "/make-script";
        AppHost host(o, content::install);
        ScriptRunner runner(host.engine());
        addUiScriptCommands(runner, host);
        addPhotoScriptCommands(runner, host);
        addVideoCommands(runner, std::make_shared<std::string>());
        EXPECT_EQ(runner.load(makeScript(m, photos), "make"), ScriptRunner::kOk) << runner.message();
        std::string s = makeScript(m, photos);
        EXPECT_NE(s.find("SetNumPlayers " + std::to_string(dancers)), std::string::npos);
        EXPECT_EQ(s.find("button_pj2") != std::string::npos, dancers == 2);
    }
}

// A tone is sent only when the user gave one: a default tone would count as the user's
// choice and keep the face's own skin from choosing the dancer's.
TEST(MakeJob, ASkinToneIsSetOnlyWhenGiven) {
    MakeOptions m;
    std::string photos[2] = {"/tmp/one.png", "/tmp/two.png"};
    EXPECT_EQ(makeScript(m, photos).find("SetPiel"), std::string::npos);
    m.skin[1] = 3;
    const std::string s = makeScript(m, photos);
    EXPECT_NE(s.find("SetPiel 3"), std::string::npos);
    EXPECT_EQ(s.find("SetPiel"), s.rfind("SetPiel")) << "a tone for dancer 1 too";
    EXPECT_GT(s.find("SetPiel"), s.find("button_pj2")) << "the tone is not dancer 2's";
}

// Each kind of photo reaches the editor's fit its own way: the app's drawn faces by their known
// region with the automatic fit off (no finder, no "no face" notice), a dancer's photo by its
// largest face, a group photo by its faces from the left.
TEST(MakeJob, EachPhotoIsFittedByItsKind) {
    struct Case {
        const char* name;
        std::function<void(MakeOptions&)> change;
        const char* first;  // how dancer 1's photo is fitted
        const char* second; // and dancer 2's
        bool autoFitOff;
    };
    const Case cases[] = {
        {"the sample faces", [](MakeOptions&) {}, "region ", "region ", true},
        {"two photos", [](MakeOptions& m) { m.face[0] = m.face[1] = "/tmp/p.jpg"; }, "largest", "largest",
         false},
        {"a group photo", [](MakeOptions& m) { m.photo = "/tmp/group.jpg"; }, "left 1 of 2", "left 2 of 2",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOptions m;
        c.change(m);
        std::string photos[2] = {"/tmp/one.png", "/tmp/two.png"};
        const std::string s = makeScript(m, photos);
        EXPECT_NE(s.find("fit-photo \"/tmp/one.png\" " + std::string(c.first)), std::string::npos) << s;
        EXPECT_NE(s.find("fit-photo \"/tmp/two.png\" " + std::string(c.second)), std::string::npos) << s;
        EXPECT_EQ(s.find("auto-fit off") != std::string::npos, c.autoFitOff);
    }
}

// The singing setting is written by every job, so that an earlier run's "off" never carries over.
TEST(MakeJob, SingOnOrOffIsSetEveryTime) {
    std::string photos[2] = {"/tmp/one.png", "/tmp/two.png"};
    for (const char* sing : {"on", "off"}) {
        SCOPED_TRACE(sing);
        MakeOptions m;
        m.sing = sing;
        const std::string s = makeScript(m, photos);
        EXPECT_NE(s.find(std::string("set-pref-int CarasCantan ") + (m.sing == "on" ? "1" : "0")),
                  std::string::npos)
            << s;
    }
}
