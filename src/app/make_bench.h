// Measuring aids of `bailoteo make` (hidden options, see BENCHMARKS.md): the recorder of
// the dance can be timed, replaced by a sink that takes the read-back pictures and the
// mixed sound and encodes nothing (the render-only limit), or shadowed by a copy of every
// picture and sample it is given, written raw for the ffmpeg command line to encode with
// the same settings (the encoder-only limit). Main thread only, like the recorder.
#pragma once

#include <memory>
#include <string>

namespace bailo {

class Engine;
class ScriptRunner;
struct AppOptions;

// Headless only the video is seen, so unless --screen asks for a size the make job draws
// its screen at the video's own size for the device's quality tier (the same aspect, so
// the same picture) instead of a phone's 540x1170 that the recorder would scale down:
// at tier 360 that is 2.25 times fewer pixels to draw, read back and convert.
void useVideoSizedScreen(AppOptions& options);

struct MakeBenchOptions {
    bool timings = false;
    bool noEncode = false;
    std::string dumpRaw; // folder: video.rgba, audio.f32, raw.txt
    [[nodiscard]] bool any() const noexcept { return timings || noEncode || !dumpRaw.empty(); }
};

// What the instrumented recorder saw; shared with the make job so it can print it.
struct MakeBenchReport {
    bool started = false;
    bool finished = false;
    long long frames = 0;
    long long samples = 0; // per channel
    int width = 0;
    int height = 0;
    int fps = 30;
    double seconds = 0;    // wall time from the recorder's start to the end of its finish
    double cpuSeconds = 0; // the process's user + system time over the same span
    std::string error;     // a dump that could not be written
    // Where the frames of the dance went while it was recorded, in wall milliseconds summed
    // over `recordedFrames`: the frame's logic (fixed ticks, updates, animation), drawing
    // (draw lists built and submitted: the video's picture, and the screen when it is drawn),
    // the end of the frame (reading the last picture back and handing it to the encoder),
    // and what happens between frames (destruction, scene loads, the script).
    long long recordedFrames = 0;
    double logicMs = 0, drawMs = 0, endOfFrameMs = 0, betweenMs = 0;
    double longestFrameMs = 0;
};

// Makes the dance's recorder the instrumented one. The report fills in as it records.
[[nodiscard]] std::shared_ptr<MakeBenchReport> installMakeBench(Engine& engine, const MakeBenchOptions& o);

// The log line the render-only sink writes when the dance's recording ends.
inline constexpr const char* kRenderOnlyDone = "Recorder (render only): finished";

// The make job's script for these options: without encoding there is no video to wait for
// or save, so it ends when the dance's recording does (wait-recorded SECONDS, which
// addBenchCommands gives the runner: until `report` says the recording finished).
[[nodiscard]] std::string benchScript(const MakeBenchOptions& o, std::string script);
void addBenchCommands(ScriptRunner& runner, std::shared_ptr<MakeBenchReport> report);
// One line on stderr: pictures, seconds, times real time.
void printBenchReport(const MakeBenchReport& r);

} // namespace bailo
