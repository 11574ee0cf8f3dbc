#include "platform/audio/song_synth.h"

#include "platform/audio/song_render.h"
#include "platform/core/file_io.h"
#include "platform/core/job_worker.h"
#include "platform/core/log.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_map>

namespace bailo {

using namespace song_render;

// ---- SongSynth: worker, memory cache, disk cache -----------------------------------

namespace {

// 02: 16-bit samples (01 held floats).
constexpr char kCacheMagic[8] = {'B', 'L', 'S', 'O', 'N', 'G', '0', '2'};
// Recognised only so that loadCached can report an outdated file as information rather than as a
// foreign one. Both cases re-render.
constexpr char kOldCacheMagic[8] = {'B', 'L', 'S', 'O', 'N', 'G', '0', '1'};

// 64-bit FNV-1a. File names and stored hashes depend on it, so a change here makes existing cache
// files miss.
[[nodiscard]] std::uint64_t fnv(std::string_view text, std::uint64_t h = 0xcbf29ce484222325ull) noexcept {
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Writes the lowest digits of v, zero-padded, from right to left; higher ones are dropped.
// hex(0x1a3, 2) gives "a3".
[[nodiscard]] std::string hex(std::uint64_t v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 0xf];
    return s;
}

// The key "intro/1" becomes "intro_1-", eight hex digits and ".song". The readable part is cut at
// 64 characters while the hash covers the whole key, so long keys that differ late still get
// separate names of at most 78 characters.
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
    // Bounded by the longest song, and only a plain file: a cache file is one of ours, but the
    // data folder is the user's to break.
    std::string bytes, why;
    if (!readInputFile(path.string(), FileKind{"song cache file", 64u << 20}, bytes, why)) {
        log::warn("song cache: '", path.string(), "' ", why, "; re-rendering");
        return nullptr;
    }
    std::istringstream in(std::move(bytes));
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
        in.str().size() != expectedBytes) {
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
    // Through an AtomicFile: a reader (or a crash) never sees half a file, and a temporary whose
    // writer was killed is told by its lock from one another run is writing now.
    std::string why;
    AtomicFile out = AtomicFile::begin(path.string(), why);
    // Songs are rendered as 16-bit; a float clip is stored on the same scale.
    std::vector<std::int16_t> converted;
    std::span<const std::int16_t> pcm = clip.pcm16();
    if (!clip.isPcm16()) {
        converted.reserve(clip.samples().size());
        for (float v : clip.samples()) converted.push_back(AudioClip::toPcm16(v));
        pcm = converted;
    }
    if (!out.open() || !out.write(header.data(), header.size(), why) ||
        !out.write(pcm.data(), pcm.size() * sizeof(std::int16_t), why) || !out.commit(Publish::Replace, why))
        log::warn("song cache: cannot store '", path.string(), "' (", why,
                  "); the song stays in memory only");
}

// Removes the temporaries of cache writes whose writer has gone (killed half-way): their
// lock is free. Another process writing now holds its lock, and its file stays.
void clearAbandonedTemporaries(const std::string& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Earlier versions' temporaries were "<name>.tmp-<random>".
        if (name.find(".tmp-") == std::string::npos && !isAtomicTemp(name)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code rec;
            std::filesystem::remove(it->path(), rec);
            log::info("song cache: removed the abandoned ", name);
        }
        ::close(fd);
    }
}

} // namespace

struct SongSynth::State {
    // Shared by the entry, the queue, the worker and the posted completion. The worker reads
    // score, key and hash but leaves waiters alone, which is why renderAsync may add a waiter
    // while the render is running.
    struct Job {
        SongScore score;
        std::string key;
        std::uint64_t hash = 0;
        std::vector<Callback> waiters; // main thread only
    };
    // hash describes clip, not inflight, which carries its own. While a changed score renders, the
    // older clip stays here with its older hash, and cached() keeps returning it.
    struct Entry {
        std::uint64_t hash = 0;
        AudioClipPtr clip;
        std::shared_ptr<Job> inflight;
        std::uint64_t lastUse = 0;
    };

    explicit State(SongSynthOptions o) : options(std::move(o)) {}

    // Const after construction, so both threads read it without the lock.
    const SongSynthOptions options;

    // Main thread only.
    std::unordered_map<std::string, Entry> entries;
    int memoryHits = 0;
    int joined = 0;
    int evicted = 0;
    // A counter rather than a time: each use takes the next number, so the smallest lastUse marks
    // the clip unused for longest.
    std::uint64_t useClock = 0;

    // Main thread: lets go of the clips used least recently, never `keep`'s, until the
    // held bytes fit the bound. Sources playing a clip keep their own reference.
    void trim(const std::string& keep) {
        // Zero means no bound.
        if (options.memoryBytes == 0) return;
        // Adds up the held bytes afresh after each removal. With a bound of 100, clips of 40 and
        // 50 and a kept one of 30, the total is 120; dropping the older 40 leaves 80 and ends the
        // loop. If only the kept clip remains, it stays even when it is over the bound alone.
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
            // An entry with a render in flight gives up its clip but stays in the map, because
            // complete() needs to find it there to store the new result.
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
        // The entry may have been forgotten or given a newer job since this one was queued. Then
        // the result goes to its own waiters and leaves the cache alone; without the pointer test,
        // an older render could overwrite a newer one.
        if (it != entries.end() && it->second.inflight == job) {
            it->second.inflight.reset();
            if (result.clip) {
                it->second.clip = result.clip;
                it->second.hash = job->hash;
                it->second.lastUse = ++useClock;
                trim(job->key);
            }
        }
        // Taken out of the job and called last, so a callback that calls renderAsync or forget
        // finds the entry already updated and cannot disturb the list being walked.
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
    // A handful of files: cheap enough for the start, and done before any write of this run.
    if (!state_->options.cacheDir.empty()) clearAbandonedTemporaries(state_->options.cacheDir);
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

// Main thread. Does not start a render: it returns null until a clip is held, and counts as a use
// when trim() picks what to drop. The clip may belong to an earlier score under this key while a
// new one renders.
AudioClipPtr SongSynth::cached(const std::string& cacheKey) const {
    const auto it = state_->entries.find(cacheKey);
    if (it == state_->entries.end()) return nullptr;
    if (it->second.clip) it->second.lastUse = ++state_->useClock;
    return it->second.clip;
}

// Clears memory only. The disk file stays, so a later request for the same score can still be
// answered from it.
void SongSynth::forget(const std::string& cacheKey) {
    auto it = state_->entries.find(cacheKey);
    if (it == state_->entries.end()) return;
    // An in-flight render still answers its callers; it just no longer fills the cache.
    state_->entries.erase(it);
}

void SongSynth::waitIdle() { state_->worker.waitIdle(); }

// Main thread. bytes covers the clips the entries hold now; one that was dropped but is still
// being played is not counted.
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
