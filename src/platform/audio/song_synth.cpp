#include "platform/audio/song_synth.h"

#include "platform/audio/song_render.h"

#include "platform/core/job_worker.h"
#include "platform/core/log.h"

#include <fluidsynth.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <unordered_map>

namespace bailo {
namespace {

using namespace song_render;

constexpr double kMaxSongSeconds = 600.0;
constexpr int kDrumChannel = 9;
// Bump when the renderer changes how a score sounds, so disk caches re-render.
constexpr std::uint64_t kRendererVersion = 2;

// ---- planning: a score as sample-accurate note spans ------------------------------

[[nodiscard]] std::int64_t beatToFrame(double beat, double secondsPerBeat) noexcept {
    return static_cast<std::int64_t>(std::llround(beat * secondsPerBeat * kRate));
}

[[nodiscard]] bool makePlan(const SongScore& score, Plan& plan, std::string& error) {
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
            span.off = std::max(span.off, span.on + 1);
            span.track = static_cast<int>(t);
            span.key = std::clamp(n.key, 0, 127);
            span.velocity = std::clamp(n.velocity, 1, 127);
            plan.notes.push_back(span);
        }
    }
    if (late > 0)
        log::warn("song '", score.name, "': ", late, " notes start after the song ends and are skipped");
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
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const noexcept { delete_fluid_settings(s); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* s) const noexcept { delete_fluid_synth(s); }
};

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

[[nodiscard]] RenderOutcome renderFluid(const SongScore& score, const Plan& plan,
                                        const SongRenderOptions& options, std::vector<float>& out) {
    std::error_code ec;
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
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
    if (!synth) {
        log::error("song synth: FluidSynth could not start; using the built-in fallback synth");
        return RenderOutcome::Unavailable;
    }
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
                channelOf[t] = channel;
                continue;
            }
            drumsSet = true;
        } else {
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
        if (a.frame != b.frame) return a.frame < b.frame;
        return !a.on && b.on;
    });

    const std::int64_t total = plan.songFrames + plan.tailFrames;
    out.assign(static_cast<std::size_t>(total) * 2, 0.0f);
    std::size_t next = 0;
    std::int64_t pos = 0;
    constexpr std::int64_t kBlock = 4096;
    while (pos < total) {
        while (next < events.size() && events[next].frame <= pos) {
            const MidiEvent& e = events[next++];
            if (e.on) {
                fluid_synth_noteon(synth.get(), e.channel, e.key, e.velocity);
            } else {
                fluid_synth_noteoff(synth.get(), e.channel, e.key);
            }
        }
        std::int64_t until = std::min(total, pos + kBlock);
        if (next < events.size()) until = std::min(until, events[next].frame);
        const int n = static_cast<int>(until - pos);
        float* base = out.data() + pos * 2;
        if (fluid_synth_write_float(synth.get(), n, base, 0, 2, base, 1, 2) != FLUID_OK) {
            log::error("song synth: FluidSynth failed while rendering '", score.name,
                       "'; using the fallback synth");
            return RenderOutcome::Unavailable;
        }
        pos = until;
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
            previousOut = in - previousIn + kPole * previousOut;
            previousIn = in;
            samples[i] = static_cast<float>(previousOut);
        }
    }
}

void finish(const SongScore& score, const Plan& plan, std::vector<float>& samples) {
    removeDc(samples);
    if (score.seamlessLoop) {
        // What rings past the end belongs to the start of the next pass.
        const std::int64_t fold = std::min(plan.tailFrames, plan.songFrames);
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
            const float g = 0.5f * (1.0f + static_cast<float>(std::cos(std::numbers::pi * (i + 1) / fade)));
            samples[static_cast<std::size_t>(f) * 2] *= g;
            samples[static_cast<std::size_t>(f) * 2 + 1] *= g;
        }
    }
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    if (peak < 1e-6f) {
        log::warn("song '", score.name, "' rendered as silence (no notes?)");
        return;
    }
    const float gain = kSongPeak / peak;
    for (float& s : samples) s *= gain;
}

} // namespace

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
    if (outcome == RenderOutcome::Cancelled) {
        result.error = log::cat("song '", score.name, "': render cancelled");
        return result;
    }
    finish(score, plan, samples);
    // Kept as 16-bit: a song is heard for its length but held far longer.
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = AudioClip::toPcm16(samples[i]);
    std::vector<float>().swap(samples);
    result.clip = AudioClip::createPcm16(score.name, kRate, 2, std::move(pcm));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log::info("song '", score.name, "' rendered", result.fallback ? " with the fallback synth" : "", ": ",
              result.clip->lengthSeconds(), " s of audio in ", std::lround(ms), " ms");
    return result;
}

// ---- SongSynth: worker, memory cache, disk cache -----------------------------------

namespace {

// 02: 16-bit samples (01 held floats).
constexpr char kCacheMagic[8] = {'B', 'L', 'S', 'O', 'N', 'G', '0', '2'};
constexpr char kOldCacheMagic[8] = {'B', 'L', 'S', 'O', 'N', 'G', '0', '1'};

[[nodiscard]] std::uint64_t fnv(std::string_view text, std::uint64_t h = 0xcbf29ce484222325ull) noexcept {
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

[[nodiscard]] std::string hex(std::uint64_t v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 0xf];
    return s;
}

[[nodiscard]] std::filesystem::path cachePath(const std::string& dir, const std::string& key) {
    std::string safe;
    for (char c : key.substr(0, 64)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        safe.push_back(ok ? c : '_');
    }
    // The key's hash keeps keys that sanitise alike from sharing a file.
    return std::filesystem::path(dir) / (safe + "-" + hex(fnv(key), 8) + ".song");
}

// What the disk file must match: the score, the renderer and the SoundFont it used.
[[nodiscard]] std::uint64_t diskHash(std::uint64_t scoreHash, const std::string& soundfont) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(soundfont, ec);
    std::string identity = log::cat(scoreHash, '|', kRendererVersion, '|', soundfont, '|', ec ? 0 : size);
    return fnv(identity);
}

template <typename T>
void put(std::string& out, T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}

[[nodiscard]] AudioClipPtr loadCached(const std::filesystem::path& path, std::uint64_t hash,
                                      const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    char magic[8];
    std::uint64_t storedHash = 0, frames = 0;
    std::uint32_t rate = 0, channels = 0;
    in.read(magic, 8);
    in.read(reinterpret_cast<char*>(&storedHash), 8);
    in.read(reinterpret_cast<char*>(&rate), 4);
    in.read(reinterpret_cast<char*>(&channels), 4);
    in.read(reinterpret_cast<char*>(&frames), 8);
    if (in && std::memcmp(magic, kOldCacheMagic, 8) == 0) {
        log::info("song cache: '", path.string(), "' is in the older float format; re-rendering");
        return nullptr;
    }
    if (!in || std::memcmp(magic, kCacheMagic, 8) != 0) {
        log::warn("song cache: '", path.string(), "' is not a song cache file; re-rendering");
        return nullptr;
    }
    if (storedHash != hash) {
        log::info("song cache: '", path.string(), "' is for another version of the song; re-rendering");
        return nullptr;
    }
    const std::uint64_t expectedBytes = 32 + frames * channels * sizeof(std::int16_t);
    if (rate != kRate || channels != 2 || frames > static_cast<std::uint64_t>(kMaxSongSeconds + 10) * kRate ||
        std::filesystem::file_size(path, ec) != expectedBytes) {
        log::warn("song cache: '", path.string(), "' is damaged; re-rendering");
        return nullptr;
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    if (!in) {
        log::warn("song cache: '", path.string(), "' could not be read; re-rendering");
        return nullptr;
    }
    return AudioClip::createPcm16(name, kRate, 2, std::move(samples));
}

void storeCached(const std::filesystem::path& path, std::uint64_t hash, const AudioClip& clip) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        log::warn("song cache: cannot create '", path.parent_path().string(), "': ", ec.message());
        return;
    }
    std::string header(kCacheMagic, 8);
    put<std::uint64_t>(header, hash);
    put<std::uint32_t>(header, static_cast<std::uint32_t>(clip.sampleRate()));
    put<std::uint32_t>(header, static_cast<std::uint32_t>(clip.channels()));
    put<std::uint64_t>(header, static_cast<std::uint64_t>(clip.frames()));
    // A unique temporary name, then rename: a reader (or a crash) never sees half a file.
    std::random_device random;
    std::filesystem::path temp = path;
    temp += ".tmp-" + hex((static_cast<std::uint64_t>(random()) << 32) ^ random(), 12);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        // Songs are rendered as 16-bit; a float clip is stored on the same scale.
        std::vector<std::int16_t> converted;
        std::span<const std::int16_t> pcm = clip.pcm16();
        if (!clip.isPcm16()) {
            converted.reserve(clip.samples().size());
            for (float v : clip.samples()) converted.push_back(AudioClip::toPcm16(v));
            pcm = converted;
        }
        out.write(reinterpret_cast<const char*>(pcm.data()),
                  static_cast<std::streamsize>(pcm.size() * sizeof(std::int16_t)));
        out.close();
        if (!out) {
            log::warn("song cache: writing '", temp.string(), "' failed; the song stays in memory only");
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        log::warn("song cache: cannot move '", temp.string(), "' into place: ", ec.message());
        std::filesystem::remove(temp, ec);
    }
}

} // namespace

struct SongSynth::State {
    struct Job {
        SongScore score;
        std::string key;
        std::uint64_t hash = 0;
        std::vector<Callback> waiters; // main thread only
    };
    struct Entry {
        std::uint64_t hash = 0;
        AudioClipPtr clip;
        std::shared_ptr<Job> inflight;
        std::uint64_t lastUse = 0;
    };

    explicit State(SongSynthOptions o) : options(std::move(o)) {}

    const SongSynthOptions options;

    // Main thread only.
    std::unordered_map<std::string, Entry> entries;
    int memoryHits = 0;
    int joined = 0;
    int evicted = 0;
    std::uint64_t useClock = 0;

    // Main thread: lets go of the clips used least recently, never `keep`'s, until the
    // held bytes fit the bound. Sources playing a clip keep their own reference.
    void trim(const std::string& keep) {
        if (options.memoryBytes == 0) return;
        for (;;) {
            std::size_t held = 0;
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (!it->second.clip) continue;
                held += it->second.clip->bytes();
                if (it->first != keep &&
                    (oldest == entries.end() || it->second.lastUse < oldest->second.lastUse))
                    oldest = it;
            }
            if (held <= options.memoryBytes || oldest == entries.end()) return;
            log::info("song synth: '", oldest->first, "' let go from memory (", held / 1024, " KB held, ",
                      options.memoryBytes / 1024, " KB allowed)");
            ++evicted;
            if (oldest->second.inflight) {
                oldest->second.clip.reset();
            } else {
                entries.erase(oldest);
            }
        }
    }

    // Shared with the worker.
    std::atomic<bool> cancel{false};
    std::atomic<int> renders{0};
    std::atomic<int> diskHits{0};
    std::weak_ptr<State> self; // what a posted completion holds
    // Drops on stop: a render nobody will hear is not worth finishing (cancel cuts short the
    // one running).
    JobWorker<std::shared_ptr<Job>> worker{[this](std::shared_ptr<Job>& job) { run(job); },
                                           {.name = "bailo-songs", .onStop = OnStop::Drop}};

    // Main thread, from the posted completion.
    void complete(const std::shared_ptr<Job>& job, const SongResult& result) {
        auto it = entries.find(job->key);
        if (it != entries.end() && it->second.inflight == job) {
            it->second.inflight.reset();
            if (result.clip) {
                it->second.clip = result.clip;
                it->second.hash = job->hash;
                it->second.lastUse = ++useClock;
                trim(job->key);
            }
        }
        const std::vector<Callback> waiters = std::move(job->waiters);
        for (const auto& cb : waiters) {
            if (cb) cb(result);
        }
    }

    // Worker thread.
    [[nodiscard]] SongResult produce(const Job& job) {
        const bool useDisk = !options.cacheDir.empty();
        std::filesystem::path path;
        std::uint64_t fileHash = 0;
        if (useDisk) {
            path = cachePath(options.cacheDir, job.key);
            fileHash = diskHash(job.hash, options.soundfont);
            if (auto clip = loadCached(path, fileHash, job.score.name)) {
                diskHits.fetch_add(1, std::memory_order_relaxed);
                SongResult result;
                result.clip = std::move(clip);
                result.fromDisk = true;
                return result;
            }
        }
        renders.fetch_add(1, std::memory_order_relaxed);
        SongRenderOptions renderOptions;
        renderOptions.soundfont = options.soundfont;
        renderOptions.cancel = &cancel;
        SongResult result = renderSong(job.score, renderOptions);
        // A fallback render is only a stand-in until the SoundFont is back: never stored.
        if (useDisk && result.clip && !result.fallback) storeCached(path, fileHash, *result.clip);
        return result;
    }

    // Worker thread.
    void run(const std::shared_ptr<Job>& job) {
        SongResult result;
        try {
            result = produce(*job);
        } catch (const std::exception& e) {
            result = SongResult{};
            result.error = log::cat("song '", job->score.name, "': render failed: ", e.what());
            log::error(result.error);
        }
        if (cancel.load()) return;
        // A render frees tens of megabytes (the synth and its SoundFont, the float mix)
        // that the allocator would otherwise keep in this thread's arena for good.
        ::malloc_trim(0);
        const bool posted = options.mainQueue.post([self = self, job, result = std::move(result)] {
            if (auto state = self.lock()) state->complete(job, result);
        });
        if (!posted) log::warn("song synth: main queue is gone; result for '", job->key, "' dropped");
    }
};

SongSynth::SongSynth(SongSynthOptions options) : state_(std::make_shared<State>(std::move(options))) {
    state_->self = state_;
}

SongSynth::~SongSynth() {
    state_->cancel.store(true);
    state_->worker.stop(OnStop::Drop);
}
void SongSynth::renderAsync(SongScore score, std::string cacheKey, Callback callback) {
    const std::uint64_t hash = hashScore(score);
    if (cacheKey.empty()) cacheKey = "score-" + hex(hash, 16);
    State& st = *state_;
    State::Entry& entry = st.entries[cacheKey];

    if (entry.inflight && entry.inflight->hash == hash) {
        ++st.joined;
        entry.inflight->waiters.push_back(std::move(callback));
        return;
    }
    if (!entry.inflight && entry.clip && entry.hash == hash) {
        ++st.memoryHits;
        entry.lastUse = ++st.useClock;
        SongResult result;
        result.clip = entry.clip;
        const bool posted = st.options.mainQueue.post([cb = std::move(callback), result] {
            if (cb) cb(result);
        });
        if (!posted) log::warn("song synth: main queue is gone; callback for '", cacheKey, "' dropped");
        return;
    }
    // New, or the score under this key changed: the older render (if any) still answers
    // its own callers, but only this one may fill the entry.
    auto job = std::make_shared<State::Job>();
    job->score = std::move(score);
    job->key = cacheKey;
    job->hash = hash;
    job->waiters.push_back(std::move(callback));
    entry.inflight = job;
    if (!st.worker.push(job)) {
        // No thread could be started (logged): the callers hear it at the next turn.
        entry.inflight.reset();
        SongResult result;
        result.error = "song synth has no worker thread";
        (void)st.options.mainQueue.post([job, result] {
            for (const auto& cb : job->waiters)
                if (cb) cb(result);
        });
    }
}

AudioClipPtr SongSynth::cached(const std::string& cacheKey) const {
    const auto it = state_->entries.find(cacheKey);
    if (it == state_->entries.end()) return nullptr;
    if (it->second.clip) it->second.lastUse = ++state_->useClock;
    return it->second.clip;
}

void SongSynth::forget(const std::string& cacheKey) {
    auto it = state_->entries.find(cacheKey);
    if (it == state_->entries.end()) return;
    // An in-flight render still answers its callers; it just no longer fills the cache.
    state_->entries.erase(it);
}

void SongSynth::waitIdle() { state_->worker.waitIdle(); }

SongSynth::Stats SongSynth::stats() const {
    Stats s;
    s.renders = state_->renders.load(std::memory_order_relaxed);
    s.diskHits = state_->diskHits.load(std::memory_order_relaxed);
    s.memoryHits = state_->memoryHits;
    s.joined = state_->joined;
    s.evicted = state_->evicted;
    for (const auto& [key, entry] : state_->entries)
        if (entry.clip) s.bytes += entry.clip->bytes();
    return s;
}

} // namespace bailo
