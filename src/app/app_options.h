// Options shared by every run mode, as the command line gives them.
#pragma once

#include <optional>
#include <string>

namespace bailo {

struct AppOptions {
    std::string dataDir;      // empty: $XDG_DATA_HOME/bailoteo
    std::string galleryDir;   // empty: $XDG_VIDEOS_DIR/Bailoteo
    std::string lang;         // device language code, e.g. "es"
    std::string country;      // locale country code, e.g. "ES"
    std::string screen;       // "WxH"
    int safeTop = 0;          // pixels of top cut-out
    std::string deviceFacts;  // "gpu=MB,cores=N,mhz=N,ram=MB"
    std::string now;          // "YYYY-MM-DDTHH:MM:SS": fixes the calendar
    std::string adServer;     // base address of the makers' ad and web server
    std::string caFile;       // extra trusted certificate for local servers
    std::string analyticsUrl; // where analytics events are posted, if anywhere
    std::string adsSim;       // stand-in ad networks' behaviour
    std::string framesDir;    // headless: write every rendered frame as PNG here
    std::string cameraPhoto;  // what the camera stand-in "takes"
    std::string
        faceModel; // the face landmark model file; "none": the detector alone; empty: the packaged one
    std::string logFile;
    std::string frameTimes; // hidden: every frame's duration and scene, start-up time (frame_times.h)
    std::string frameStats; // hidden: frame durations and game-timed log lines, written at exit
    unsigned seed = 1;
    bool quiet = false;
    bool window = false;    // run in a window (play, or script --window)
    bool fixedStep = false; // hidden: a window run on the headless clock, frame for frame alike
};

} // namespace bailo
