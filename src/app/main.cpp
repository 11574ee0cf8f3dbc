// bailoteo: the app's command line.
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/app_host.h"
#include "app/frame_times.h"
#include "app/make_job.h"
#include "app/media_script_commands.h"
#include "app/photo_script_commands.h"
#include "app/script_runner.h"
#include "app/ui_script_commands.h"
#include "content/content.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/render/gl_setup.h"

using namespace bailo;

namespace {

// CLI11 keeps references to the fields of o and writes them during parse, so o has to stay where
// it is until parsing is over. An option that is not given leaves its field at the AppOptions
// default. They belong to the root app, which makes them common to script, make and play.
void addCommonOptions(CLI::App& app, AppOptions& o) {
    app.add_option("--data-dir", o.dataDir, "App data folder (default $XDG_DATA_HOME/bailoteo)");
    app.add_option("--gallery-dir", o.galleryDir, "Where saved videos go (default $XDG_VIDEOS_DIR/Bailoteo)");
    app.add_option("--lang", o.lang, "Device language code (es, en, ...)");
    app.add_option("--country", o.country, "Locale country code (ES, US, ...)");
    app.add_option("--screen", o.screen, "Screen size WxH in pixels (default 540x1170)");
    app.add_option("--safe-top", o.safeTop, "Pixels of a top cut-out outside the safe area");
    app.add_option("--device", o.deviceFacts, "Device facts: gpu=MB,cores=N,mhz=N,ram=MB");
    app.add_option("--now", o.now, "Fix the calendar: YYYY-MM-DDTHH:MM:SS");
    app.add_option("--ad-server", o.adServer, "Base address of the ad and web server");
    app.add_option("--ca-file", o.caFile, "Extra trusted CA certificate (PEM) for local servers");
    app.add_option("--analytics-url", o.analyticsUrl, "Also post analytics events to this address");
    app.add_option("--ads-sim", o.adsSim, "Stand-in ad networks' fill, latency and failures");
    app.add_option("--frames-dir", o.framesDir, "Headless: write every rendered frame as PNG here");
    app.add_option("--camera-photo", o.cameraPhoto, "The photo the camera stand-in takes");
    app.add_option("--face-model", o.faceModel,
                   "68-point face landmark model (default: libdlib-data's; none: the face detector alone)");
    app.add_option("--seed", o.seed, "Random seed");
    app.add_option("--log-file", o.logFile, "Append the log to this file");
    // For fault tests and stall hunting; not part of the documented command line.
    app.add_option("--frame-stats", o.frameStats, "")->group("");
    app.add_option("--frame-times", o.frameTimes, "")->group("");
    app.add_flag("--quiet,-q", o.quiet, "Only warnings and errors on stderr");
}

// Runs one script from reading to verdict and returns the exit code. An unreadable file, a host
// that is not ok and a text that load turns down all end before the first scene starts; a first
// scene that does not start is kFailed, and from there on the code is what run returns.
int runScript(const AppOptions& options, const std::string& file) {
    // A folder opens as an empty stream and a pipe may never end: only a plain file, of a size a
    // hand-written script could have, is read.
    std::string text, why;
    if (!readInputFile(file, kScriptFileKind, text, why)) {
        std::fprintf(stderr, "bailoteo: cannot read script %s: it %s\n", file.c_str(), why.c_str());
        return ScriptRunner::kBadScript;
    }
    AppHost host(options, content::install);
    if (!host.ok()) {
        std::fprintf(stderr, "bailoteo: %s\n", host.error().c_str());
        return ScriptRunner::kBadScript;
    }
    // The result is left unread: headless and without OpenGL, openScreen logs the fact and the
    // script still runs, only without pictures.
    host.openScreen();
    ScriptRunner runner(host.engine());
    addUiScriptCommands(runner, host);
    addPhotoScriptCommands(runner, host);
    addMediaScriptCommands(runner);
    int rc = runner.load(text, file);
    if (rc != ScriptRunner::kOk) {
        std::fprintf(stderr, "bailoteo: %s\n", runner.message().c_str());
        return rc;
    }
    if (!host.start(content::kFirstScene)) return ScriptRunner::kFailed;
    rc = runner.run();
    if (rc != ScriptRunner::kOk)
        std::fprintf(stderr, "bailoteo: %s\n", runner.message().c_str());
    else
        std::fprintf(stderr, "bailoteo: script %s passed\n", file.c_str());
    return rc;
}

// Takes its own copy of the options because it forces the window on. Code 2 means that the host is
// not ok, 1 that the window or the first scene did not open; otherwise the code is runWindow's, 0
// once the engine has been asked to quit.
int runPlay(AppOptions options) {
    options.window = true;
    AppHost host(options, content::install);
    if (!host.ok()) {
        std::fprintf(stderr, "bailoteo: %s\n", host.error().c_str());
        return 2;
    }
    if (!host.openScreen()) {
        std::fprintf(stderr, "bailoteo: cannot open a window (is there a display?)\n");
        return 1;
    }
    applyPhotoOptions(host.options());
    if (!host.start(content::kFirstScene)) return 1;
    return host.runWindow();
}

} // namespace

// Keeps a fixed order: process-wide settings while there is one thread, the description of the
// command line, parse, and only then the log and the chosen subcommand. The parser fills options,
// scriptFile and mk through references, so what the user typed is in them only after parse.
int main(int argc, char** argv) {
    // Comes first because the time point is a static set on its first use: called later, it would
    // move the origin of the frame times past the work done before it.
    markMainEntered();
    // glibc gives every thread that allocates its own arena (the rasteriser's, the encoder's,
    // the workers'), and what a thread frees stays in its arena for good: a recording at tier
    // 540 ended some 30 MB higher with the default than with two arenas shared by all, for
    // the same CPU time.
    ::mallopt(M_ARENA_MAX, 2);
    (void)chooseSoftwareRasteriserThreads(); // while this is the only thread
    CLI::App app{"Bailoteo: put real faces on cartoon dancers, dress them, pick a dance, get a video."};
    app.set_version_flag("--version", std::string("bailoteo ") + BAILOTEO_VERSION);
    // Lets an option that a subcommand does not know go up to the root app, so that "script a.txt
    // --lang es" works as well as "--lang es script a.txt". CLI11 subcommands take this setting
    // over when they are created, so it has to stand before the add_subcommand calls.
    app.fallthrough();
    // The subcommand may be absent: then none of the three tests at the end of main holds, and it
    // prints the help and returns 0.
    app.require_subcommand(0, 1);
    AppOptions options;
    addCommonOptions(app, options);

    std::string scriptFile;
    auto* script = app.add_subcommand(
        "script", "Run a UI script headless; exit 1 on the first failed expectation, 2 on a bad script");
    script->add_option("FILE", scriptFile, "The script")->required();
    script->add_flag("--window", options.window, "Run the script in a window instead of headless");
    // Hidden: for comparing the window's pictures with headless ones taken at the same frame.
    script->add_flag("--fixed-step", options.fixedStep, "")->group("");

    // The arrays count from 0 where the options count from 1: --face2 fills face[1]. No range
    // check is attached to these options, so the ranges in the help do not bind the parser:
    // --dance 9 gets through parse and reaches runMake in mk.
    MakeOptions mk;
    auto* make =
        app.add_subcommand("make", "Make one dance video headless from these choices and print its path");
    make->add_option("--dancers", mk.dancers, "1 or 2");
    make->add_option("--face1", mk.face[0], "Photo of dancer 1, its largest face (default: a sample face)");
    make->add_option("--face2", mk.face[1], "Photo of dancer 2 (default: a sample face)");
    make->add_option(
        "--photo", mk.photo,
        "A photo of the dancers: its faces, left to right, go to them (at most as many as found)");
    make->add_option("--body1", mk.body[0], "boy or girl");
    make->add_option("--body2", mk.body[1], "boy or girl");
    make->add_option("--costume1", mk.costume[0], "0 to 15");
    make->add_option("--costume2", mk.costume[1], "0 to 15");
    make->add_option("--accessory1", mk.accessory[0], "0 to 15");
    make->add_option("--accessory2", mk.accessory[1], "0 to 15");
    make->add_option("--skin1", mk.skin[0], "0 to 5 (default: the tone nearest the face)");
    make->add_option("--skin2", mk.skin[1], "0 to 5 (default: the tone nearest the face)");
    make->add_option("--text", mk.text, "A line of text shown on stage");
    make->add_option("--dance", mk.dance, "1 to 6");
    make->add_option("--sing", mk.sing, "on or off: the faces sing and blink with the music (default on)");
    make->add_option("--out", mk.out, "Also copy the video here");
    make->add_option("--screenshots", mk.screenshots,
                     "Also save the character screen and the stage ten seconds in, as PNG, in this folder");
    // Measuring aids, left out of the help (BENCHMARKS.md).
    make->add_flag("--timings", mk.bench.timings, "Print the recording's wall time")->group("");
    make->add_flag("--no-encode", mk.bench.noEncode, "Render and read back the dance, encode nothing")
        ->group("");
    make->add_option("--dump-raw", mk.bench.dumpRaw, "Also write the recorder's raw pictures and sound here")
        ->group("");
    auto* play = app.add_subcommand(
        "play", "The app in a window: mouse is a finger, the wheel scrolls, Escape is the back key");

    // CLI11 throws for --help and --version too, not only for mistakes; app.exit prints the text
    // that fits and returns the code that tells them apart.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version are 0; every malformed command line is 2, like a bad choice.
        return app.exit(e) == 0 ? 0 : 2;
    }
    log::setStderr(true, options.quiet);
    if (*script) return runScript(options, scriptFile);
    if (*play) return runPlay(options);
    if (*make) return runMake(options, mk);
    std::cout << app.help();
    return 0;
}
