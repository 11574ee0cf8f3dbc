// The main job: makes one dance video from command-line choices by driving the real app
// headless through its real scenes, the way a person would tap through them.
#pragma once

#include <memory>
#include <string>

#include "app/app_options.h"
#include "app/make_bench.h"
#include "app/script_runner.h"

namespace bailo {

inline constexpr int kNoSkin = -1;

struct MakeOptions {
    int dancers = 2;
    std::string face[2]; // photo files (the largest face of each); empty: a sample face drawn by the app
    std::string photo;   // one photo for all: its faces, left to right, go to the dancers
    std::string body[2] = {"boy", "girl"};
    int costume[2] = {0, 3};
    int accessory[2] = {0, 1};
    int skin[2] = {kNoSkin, kNoSkin}; // kNoSkin: the tone nearest the dancer's face
    std::string text;                 // the line of text shown on stage
    int dance = 1;
    std::string sing = "on"; // "on": the faces sing and blink with the music; "off": they keep still
    std::string out;         // also copy the video here
    std::string screenshots; // also save characters.png and stage.png (ten seconds in) here
    MakeBenchOptions bench;  // hidden measuring options (BENCHMARKS.md)
};

// Checks the choices, the photos (they must decode) and --out (its folder must take a file);
// empty when fine, else what is wrong, naming the option.
[[nodiscard]] std::string validate(const MakeOptions& m);
// Empty when `path` names a plain file (through links) of a photo's size; else why not, as words
// that follow the path ("does not exist", "is a folder, not a file", "is not a plain file (a pipe)").
[[nodiscard]] std::string inputFileProblem(const std::string& path);
// Empty when a file can be made in `folder` (made if missing); else why not.
[[nodiscard]] std::string folderProblem(const std::string& folder);
// Empty when `path` decodes as a photo; else the decoder's reason.
[[nodiscard]] std::string photoProblem(const std::string& path);
// The script a person's taps would be, for these choices.
[[nodiscard]] std::string makeScript(const MakeOptions& m, const std::string photo[2]);
// The job's own script commands. wait-video SECONDS: until the dance's recording is ready,
// failing as soon as it has failed. save-video SECONDS: saves it into the gallery and waits
// for the saver's answer; `saved` receives the path the saver wrote.
void addVideoCommands(ScriptRunner& runner, std::shared_ptr<std::string> saved);
// Runs the job; the exit code: 0 only when a complete video matching the choices exists, 2
// for a choice, photo or folder that cannot work (found before anything is rendered), 1 for
// a failure on the way, 130 / 143 when SIGINT / SIGTERM stopped it.
int runMake(AppOptions options, MakeOptions m);

} // namespace bailo
