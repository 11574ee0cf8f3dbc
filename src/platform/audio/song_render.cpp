// Renders a score into a clip: FluidSynth through a General MIDI SoundFont, or the built-in
// synth when there is none.
#include "platform/audio/song_render.h"
#include "platform/audio/song_synth.h"
#include "platform/core/log.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <numbers>

namespace bailo {
namespace {

using namespace song_render;

// A score passes through three stages: makePlan checks it and turns beats into frame positions,
// renderFluid plays that plan into a float stereo buffer, and finish cleans, closes and levels the
// buffer before renderSong packs it as 16-bit. The plan is the shared timeline, so both synths
// work from the same note spans and the same song and tail lengths. An Unavailable outcome from
// renderFluid sends the same plan to renderFallback, while Cancelled ends the job without a clip.
// Each call builds its own settings, synth and buffers; the log hook is the one thing set up
// process-wide.
constexpr int kDrumChannel = 9;

// ---- planning: a score as sample-accurate note spans ------------------------------

[[nodiscard]] std::int64_t beatToFrame(double beat, double secondsPerBeat) noexcept {
    // Rounds from the absolute beat, so errors do not add up along the song. With 0.5 s per beat,
    // beat 3 lands on frame 1.5 * kRate.
    return static_cast<std::int64_t>(std::llround(beat * secondsPerBeat * kRate));
}

// Returns false with a reason in error when the tempo or length is unusable. A note that cannot be
// played is left out and does not fail the song.
[[nodiscard]] bool makePlan(const SongScore& score, Plan& plan, std::string& error) {
    // Written as a negated range so that a NaN tempo, for which both comparisons are false, is
    // rejected too.
    if (!(score.bpm >= 20.0 && score.bpm <= 400.0)) {
        error = log::cat("tempo ", score.bpm, " BPM is out of range");
        return false;
    }
    const double length = score.lengthSeconds();
    if (!(length > 0.0) || length > kMaxSongSeconds) {
        error = log::cat("length ", length, " s is not a playable song length");
        return false;
    }
    plan.songFrames = static_cast<std::int64_t>(std::llround(length * kRate));
    plan.tailFrames = static_cast<std::int64_t>(std::llround(kSongTailSeconds * kRate));
    const double spb = score.secondsPerBeat();
    int late = 0;
    for (std::size_t t = 0; t < score.tracks.size(); ++t) {
        for (const auto& n : score.tracks[t].notes) {
            // Skipped without a log line; only notes that start too late are counted for the
            // warning below.
            if (!std::isfinite(n.beat) || !std::isfinite(n.length) || n.length <= 0.0 || n.beat < 0.0)
                continue;
            NoteSpan span;
            span.on = beatToFrame(n.beat, spb);
            // Notes are cut at the song end; their release then rings into the tail.
            span.off = std::min(beatToFrame(n.beat + n.length, spb), plan.songFrames);
            if (span.on >= plan.songFrames) {
                ++late;
                continue;
            }
            // Keeps a note at least one frame long. If on and off were both 1000, renderFluid
            // would sort the release ahead of the strike and the note would never be released.
            // Since on is below songFrames here, on + 1 still fits inside the song.
            span.off = std::max(span.off, span.on + 1);
            span.track = static_cast<int>(t);
            span.key = std::clamp(n.key, 0, 127);
            span.velocity = std::clamp(n.velocity, 1, 127);
            plan.notes.push_back(span);
        }
    }
    if (late > 0)
        log::warn("song '", score.name, "': ", late, " notes start after the song ends and are skipped");
    // Stable, so notes starting on the same frame keep their track order, and within a track their
    // score order.
    std::stable_sort(plan.notes.begin(), plan.notes.end(),
                     [](const NoteSpan& a, const NoteSpan& b) { return a.on < b.on; });
    return true;
}

// ---- FluidSynth ------------------------------------------------------------------

void fluidLog(int level, const char* message, void*) {
    if (level == FLUID_PANIC || level == FLUID_ERR) {
        log::error("fluidsynth: ", message ? message : "");
    } else if (level == FLUID_WARN) {
        log::warn("fluidsynth: ", message ? message : "");
    }
}

void routeFluidLogs() {
    // FluidSynth's logger is process-wide; installing it once, before any synth exists,
    // avoids racing with a worker that is already rendering.
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, fluidLog, nullptr);
        fluid_set_log_function(FLUID_ERR, fluidLog, nullptr);
        fluid_set_log_function(FLUID_WARN, fluidLog, nullptr);
        // A null handler silences the level, so info and debug chatter never reaches the log.
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

// Lets unique_ptr free the C objects on each early return of renderFluid.
struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const noexcept { delete_fluid_settings(s); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* s) const noexcept { delete_fluid_synth(s); }
};

// Maps 0..1 onto the MIDI controller range 0..127, clamping first. A value of 0.5 gives 63.5,
// which rounds to 64, the MIDI centre for pan.
[[nodiscard]] int midi7(float unit) noexcept {
    return static_cast<int>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 127.0f));
}

struct MidiEvent {
    std::int64_t frame;
    bool on;
    int channel;
    int key;
    int velocity;
};

// Fills out with interleaved stereo covering the song plus its tail. Unavailable covers every
// FluidSynth failure, from a missing SoundFont to a write error midway, and tells renderSong to
// try the other synth.
[[nodiscard]] RenderOutcome renderFluid(const SongScore& score, const Plan& plan,
                                        const SongRenderOptions& options, std::vector<float>& out) {
    std::error_code ec;
    // The error_code overload makes a failed file lookup return false instead of throwing.
    if (options.soundfont.empty() || !std::filesystem::is_regular_file(options.soundfont, ec)) {
        log::error("song synth: SoundFont '", options.soundfont, "' not found; song '", score.name,
                   "' uses the built-in fallback synth (plain tones and noise drums)");
        return RenderOutcome::Unavailable;
    }
    routeFluidLogs();
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
    if (!settings) {
        log::error("song synth: FluidSynth settings could not be created; using the built-in fallback synth");
        return RenderOutcome::Unavailable;
    }
    fluid_settings_setnum(settings.get(), "synth.sample-rate", kRate);
    fluid_settings_setint(settings.get(), "synth.polyphony", 256);
    fluid_settings_setint(settings.get(), "synth.cpu-cores", 1);
    // Only this thread touches the synth; its internal locking would be pure cost.
    fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings.get(), "synth.gain", 0.5);
    // Declared after settings so it is destroyed before them; FluidSynth needs the settings to
    // outlive the synth.
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
    if (!synth) {
        log::error("song synth: FluidSynth could not start; using the built-in fallback synth");
        return RenderOutcome::Unavailable;
    }
    // The last argument resets the channel presets to use the new font. Loading has to come before
    // the program changes below, which pick instruments from it.
    if (fluid_synth_sfload(synth.get(), options.soundfont.c_str(), 1) == FLUID_FAILED) {
        log::error("song synth: SoundFont '", options.soundfont, "' could not be loaded; song '", score.name,
                   "' uses the built-in fallback synth (plain tones and noise drums)");
        return RenderOutcome::Unavailable;
    }

    // Channel 10 (index 9) is GM percussion; melodic tracks take the other fifteen.
    std::vector<int> channelOf(score.tracks.size(), -1);
    int nextChannel = 0;
    bool drumsSet = false;
    for (std::size_t t = 0; t < score.tracks.size(); ++t) {
        const ScoreTrack& track = score.tracks[t];
        int channel = -1;
        if (track.drums) {
            channel = kDrumChannel;
            if (drumsSet) {
                log::warn("song '", score.name, "': drum track '", track.name,
                          "' shares the first drum track's volume and pan");
                // Notes of a further drum track still play on the shared channel; only its
                // controller values are ignored.
                channelOf[t] = channel;
                continue;
            }
            drumsSet = true;
        } else {
            // Melodic tracks get channels 0 to 8, then 10 to 15, so the tenth one lands on 10. A
            // track beyond the fifteenth keeps -1 in channelOf, and its notes are dropped when
            // events are built.
            if (nextChannel == kDrumChannel) ++nextChannel;
            if (nextChannel > 15) {
                log::warn("song '", score.name, "': more than 15 melodic tracks; '", track.name,
                          "' is not played");
                continue;
            }
            channel = nextChannel++;
            fluid_synth_program_change(synth.get(), channel, std::clamp(track.program, 0, 127));
        }
        channelOf[t] = channel;
        // Standard MIDI controllers: 7 is volume, 10 pan, 91 reverb send and 93 chorus send, which
        // stays off. Pan runs from -1 to 1 and is shifted to 0..1 first.
        fluid_synth_cc(synth.get(), channel, 7, midi7(track.volume));
        fluid_synth_cc(synth.get(), channel, 10, midi7((track.pan + 1.0f) * 0.5f));
        fluid_synth_cc(synth.get(), channel, 91, midi7(track.reverb));
        fluid_synth_cc(synth.get(), channel, 93, 0);
    }

    std::vector<MidiEvent> events;
    events.reserve(plan.notes.size() * 2);
    for (const auto& n : plan.notes) {
        const int channel = channelOf[static_cast<std::size_t>(n.track)];
        if (channel < 0) continue;
        events.push_back({n.on, true, channel, n.key, n.velocity});
        events.push_back({n.off, false, channel, n.key, 0});
    }
    // At one instant, releases go first so a repeated key re-strikes instead of being cut.
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
        // Two events of the same kind on one frame compare as equal, which a valid ordering
        // requires, and the stable sort then keeps them in plan order.
        if (a.frame != b.frame) return a.frame < b.frame;
        return !a.on && b.on;
    });

    const std::int64_t total = plan.songFrames + plan.tailFrames;
    out.assign(static_cast<std::size_t>(total) * 2, 0.0f);
    std::size_t next = 0;
    std::int64_t pos = 0;
    constexpr std::int64_t kBlock = 4096;
    while (pos < total) {
        // Fires everything due at pos before rendering on. Afterwards the next event lies strictly
        // beyond pos, so each pass renders at least one frame and the loop must end.
        while (next < events.size() && events[next].frame <= pos) {
            const MidiEvent& e = events[next++];
            if (e.on) {
                fluid_synth_noteon(synth.get(), e.channel, e.key, e.velocity);
            } else {
                fluid_synth_noteoff(synth.get(), e.channel, e.key);
            }
        }
        std::int64_t until = std::min(total, pos + kBlock);
        // Stops the block at the next event. With pos 0 and an event at 1000, this pass writes
        // 1000 frames, the event fires, and the following block may reach 5096.
        if (next < events.size()) until = std::min(until, events[next].frame);
        const int n = static_cast<int>(until - pos);
        float* base = out.data() + pos * 2;
        // Both channels share one buffer: left starts at offset 0, right at 1, each advancing by
        // 2.
        if (fluid_synth_write_float(synth.get(), n, base, 0, 2, base, 1, 2) != FLUID_OK) {
            log::error("song synth: FluidSynth failed while rendering '", score.name,
                       "'; using the fallback synth");
            return RenderOutcome::Unavailable;
        }
        pos = until;
        // Checked once per block, so at most 4096 frames are rendered after a cancel request.
        // Relaxed order is enough because the flag guards no other data.
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            return RenderOutcome::Cancelled;
    }
    return RenderOutcome::Done;
}

// ---- shaping the render into a clip -----------------------------------------------

// Some GM samples carry a DC offset (a bass patch in the default SoundFont sits several
// percent below zero): it wastes headroom and thumps when a source starts or stops. A
// one-pole high-pass at ~5 Hz removes it without touching anything audible.
void removeDc(std::vector<float>& samples) noexcept {
    constexpr double kPole = 1.0 - 2.0 * std::numbers::pi * 5.0 / kRate;
    for (int c = 0; c < 2; ++c) {
        double previousIn = 0.0;
        double previousOut = 0.0;
        for (std::size_t i = static_cast<std::size_t>(c); i < samples.size(); i += 2) {
            const double in = samples[i];
            // Passes changes and lets a constant level die away: a steady 0.05 comes out as 0.05,
            // then 0.05 * kPole, shrinking toward zero. Each channel keeps its own history.
            previousOut = in - previousIn + kPole * previousOut;
            previousIn = in;
            samples[i] = static_cast<float>(previousOut);
        }
    }
}

// The order matters: the offset goes first so it does not count toward the peak, and the peak is
// measured last because folding the tail can raise it.
void finish(const SongScore& score, const Plan& plan, std::vector<float>& samples) {
    removeDc(samples);
    if (score.seamlessLoop) {
        // What rings past the end belongs to the start of the next pass.
        const std::int64_t fold = std::min(plan.tailFrames, plan.songFrames);
        // Counts samples, not frames. With 1000 song frames and 200 tail frames, samples 2000 to
        // 2399 are added onto 0 to 399, then the buffer is cut to 2000.
        for (std::int64_t i = 0; i < fold * 2; ++i) {
            samples[static_cast<std::size_t>(i)] +=
                samples[static_cast<std::size_t>(plan.songFrames * 2 + i)];
        }
        samples.resize(static_cast<std::size_t>(plan.songFrames) * 2);
    } else {
        const std::int64_t total = plan.songFrames + plan.tailFrames;
        const auto fade = static_cast<std::int64_t>(kSongFadeSeconds * kRate);
        for (std::int64_t i = 0; i < fade; ++i) {
            const std::int64_t f = total - fade + i;
            // Half a cosine from near 1 down to 0. With a fade of 100 frames, i = 49 gives 0.5 and
            // i = 99 gives exactly the silent end.
            const float g = 0.5f * (1.0f + static_cast<float>(std::cos(std::numbers::pi * (i + 1) / fade)));
            samples[static_cast<std::size_t>(f) * 2] *= g;
            samples[static_cast<std::size_t>(f) * 2 + 1] *= g;
        }
    }
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // Near-silence is left as it is; scaling it would divide by zero or blow up rounding noise.
    if (peak < 1e-6f) {
        log::warn("song '", score.name, "' rendered as silence (no notes?)");
        return;
    }
    // One gain for both channels keeps the stereo balance. A peak of 0.25 gives a gain of 4 *
    // kSongPeak, so quiet songs are raised as well as loud ones lowered.
    const float gain = kSongPeak / peak;
    for (float& s : samples) s *= gain;
}

} // namespace

// On failure or cancellation the clip stays unset and error says why. A fallback render still
// succeeds, with the fallback flag set.
SongResult renderSong(const SongScore& score, const SongRenderOptions& options) {
    SongResult result;
    Plan plan;
    if (!makePlan(score, plan, result.error)) {
        result.error = log::cat("song '", score.name, "': ", result.error);
        log::error(result.error);
        return result;
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<float> samples;
    RenderOutcome outcome = renderFluid(score, plan, options, samples);
    if (outcome == RenderOutcome::Unavailable) {
        result.fallback = true;
        outcome = renderFallback(score, plan, options, samples);
    }
    // Tested after the fallback branch, so a cancel during either synth ends here.
    if (outcome == RenderOutcome::Cancelled) {
        result.error = log::cat("song '", score.name, "': render cancelled");
        return result;
    }
    finish(score, plan, samples);
    // Kept as 16-bit: a song is heard for its length but held far longer.
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = AudioClip::toPcm16(samples[i]);
    // Swapping with an empty vector releases the float storage at once; clear() would keep the
    // capacity allocated.
    std::vector<float>().swap(samples);
    result.clip = AudioClip::createPcm16(score.name, kRate, 2, std::move(pcm));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log::info("song '", score.name, "' rendered", result.fallback ? " with the fallback synth" : "", ": ",
              result.clip->lengthSeconds(), " s of audio in ", std::lround(ms), " ms");
    return result;
}

} // namespace bailo
