// Turns SongScores into clips: General MIDI through a SoundFont, on a worker thread,
// cached in memory and optionally on disk. Without the SoundFont it still makes music
// with a small built-in synth, so the app never goes silent for a missing file.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/song_score.h"
#include "platform/core/main_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bailo {

inline constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct SongResult {
    AudioClipPtr clip; // null only when `error` says why
    std::string error;
    bool fallback = false; // made by the built-in synth, not the SoundFont
    bool fromDisk = false;
};

struct SongRenderOptions {
    std::string soundfont = kDefaultSoundfont;
    // Checked between blocks; when it turns true the render gives up with an error.
    const std::atomic<bool>* cancel = nullptr;
};

// Every render is this long after the song: 1 s for releases and reverb to ring out,
// then a 0.25 s fade. Seamless loops fold it onto their start instead.
inline constexpr double kSongTailSeconds = 1.25;
inline constexpr double kSongFadeSeconds = 0.25;
// Renders are normalised so their peak sits here (-1 dBFS).
inline constexpr float kSongPeak = 0.891251f;

// Synchronous, on the calling thread (any thread; keep it off the main thread, a song
// takes a good fraction of a second). Deterministic: the same score and SoundFont give
// the same samples.
[[nodiscard]] SongResult renderSong(const SongScore& score, const SongRenderOptions& options = {});

struct SongSynthOptions {
    std::string soundfont = kDefaultSoundfont;
    // Empty: memory cache only. Otherwise one file per cache key, re-rendered when the
    // score (or the SoundFont, or this renderer) changes. Fallback renders are not stored.
    std::string cacheDir;
    MainQueueHandle mainQueue;
    // Finished clips kept in memory, in bytes of samples; past it the ones asked for least
    // recently are let go (the newest is always kept). 0: no bound.
    std::size_t memoryBytes = 0;
};

class SongSynth {
public:
    using Callback = std::function<void(const SongResult&)>;

    struct Stats {
        int renders = 0;       // renders actually run
        int diskHits = 0;      // served from the cache folder
        int memoryHits = 0;    // served from memory
        int joined = 0;        // attached to a render already in flight
        int evicted = 0;       // clips let go to stay within memoryBytes
        std::size_t bytes = 0; // sample bytes of the clips held now
    };

    explicit SongSynth(SongSynthOptions options);
    // Cancels the render in progress and drops queued ones; no callback runs afterwards.
    ~SongSynth();
    SongSynth(const SongSynth&) = delete;
    SongSynth& operator=(const SongSynth&) = delete;

    // Main thread. The callback always runs later on the main thread (through the main
    // queue), even for a song already in memory. Requests for a key that is rendered or in
    // flight with the same score share that result; a changed score under the same key
    // renders anew and replaces it. An empty key means "the score's hash".
    void renderAsync(SongScore score, std::string cacheKey, Callback callback);

    // Main thread. The finished clip for a key, or null. Counts as a use for the memory bound.
    [[nodiscard]] AudioClipPtr cached(const std::string& cacheKey) const;
    // Main thread. Frees a cached clip (sources playing it keep their reference).
    void forget(const std::string& cacheKey);

    // Main thread.
    [[nodiscard]] Stats stats() const;
    // Blocks until the worker has nothing queued or rendering; results are then waiting in
    // the main-thread queue. For tests and scripts, never a frame.
    void waitIdle();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace bailo
