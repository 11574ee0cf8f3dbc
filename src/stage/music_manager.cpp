/*
 * Plays the splash music and the dance songs from one surviving instance, holding rendered clips
 * only for songs in demand. Slot numbers tie the sources, score entries and bookkeeping together.
 * Requests to play, prepare or look up a song pass through want(), which moves the slot to the
 * front of recent_, starts a background render if needed and calls trim() to release older idle
 * slots. The render callback hands over the clip later, possibly to a source already told to play.
 */
#include "stage/music_manager.h"

#include <algorithm>

#include "base/keys.h"
#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace bailo {

namespace {
struct MusicState {
    Ref<MusicManager> instance;
};
constexpr std::size_t kRecentSongs = 2;
} // namespace

MusicManager* MusicManager::Instance() { return engine().state<MusicState>().instance.get(); }

void MusicManager::awake() {
    auto& st = engine().state<MusicState>();
    // A second manager removes its own object and leaves the first in charge; start() checks
    // again, so a duplicate requests no songs.
    if (st.instance && st.instance.get() != this) {
        destroy(&gameObject());
        return;
    }
    st.instance = this;
    keepAlive(&gameObject());
}

void MusicManager::start() {
    if (Instance() != this) return;
    want(0);
    // The dance chosen last is the likeliest next: ready before the stage asks for it.
    const int stored = prefs().getInt(keys::kBaile, 1);
    // The stored dance number counts from 1, so it is already a slot number: dance 3 is b[2], slot
    // 3.
    if (stored >= 1 && stored <= static_cast<int>(b.size())) want(stored);
}

SoundSource* MusicManager::sourceOf(int slot) const {
    if (slot == 0) return splash.get();
    if (slot < 0 || slot > static_cast<int>(b.size())) return nullptr;
    return b[static_cast<std::size_t>(slot - 1)].get();
}

const MusicManager::SongEntry* MusicManager::entryOf(int slot) const {
    const SongEntry* entry = nullptr;
    if (slot == 0)
        entry = &splashEntry;
    else if (slot > 0 && slot <= static_cast<int>(songEntries.size()))
        entry = &songEntries[static_cast<std::size_t>(slot - 1)];
    return entry && entry->score ? entry : nullptr;
}

void MusicManager::want(int slot) {
    if (slots_.size() < b.size() + 1) slots_.resize(b.size() + 1);
    if (slot < 0 || slot >= static_cast<int>(slots_.size())) return;
    // Erasing first keeps a slot from appearing twice. With recent_ at {2, 0}, wanting 0 gives {0,
    // 2}; wanting 3 next gives {3, 0}, and slot 2 becomes a candidate for trim().
    std::erase(recent_, slot);
    recent_.insert(recent_.begin(), slot);
    if (recent_.size() > kRecentSongs) recent_.resize(kRecentSongs);

    SoundSource* source = sourceOf(slot);
    const SongEntry* entry = entryOf(slot);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    // While a render is under way the source has no clip yet, so requested is what prevents a
    // second one.
    if (source && entry && !source->clip() && !s.requested) {
        s.requested = true;
        // The callback may outlive the manager or the source, so it carries references it tests,
        // and its own copy of the key instead of a pointer into songEntries.
        Ref<MusicManager> self(this);
        Ref<SoundSource> target(source);
        const unsigned generation = s.generation;
        audio().songs().renderAsync(entry->score(), entry->key,
                                    [self, target, slot, generation, key = entry->key](const SongResult& r) {
                                        if (!r.clip) log::error("Song '", key, "' not rendered: ", r.error);
                                        MusicManager* m = self.get();
                                        if (!m || !r.clip) return;
                                        const auto i = static_cast<std::size_t>(slot);
                                        // Let go while it rendered: only a source waiting to play takes it.
                                        SoundSource* t = target.get();
                                        if (!t) return;
                                        // A render begun at generation 0 finds 1 here if trim()
                                        // released the slot meanwhile; its clip is then dropped,
                                        // unless the source has since been told to play.
                                        if (i < m->slots_.size() && m->slots_[i].generation != generation &&
                                            !t->wantsToPlay())
                                            return;
                                        if (i < m->slots_.size()) m->slots_[i].requested = true;
                                        t->setClip(r.clip);
                                    });
    }
    // Runs after the slot has joined recent_, so the song just wanted cannot be released here.
    trim();
}

void MusicManager::trim() {
    for (int slot = 0; slot < static_cast<int>(slots_.size()); ++slot) {
        if (std::find(recent_.begin(), recent_.end(), slot) != recent_.end()) continue;
        SoundSource* source = sourceOf(slot);
        const SongEntry* entry = entryOf(slot);
        // A clip given without a score could not be made again: it stays.
        if (!source || !entry || source->wantsToPlay()) continue;
        Slot& s = slots_[static_cast<std::size_t>(slot)];
        // Slots with nothing held or pending are left alone, so their generation and the log stay
        // quiet.
        if (!source->clip() && !s.requested) continue;
        s.requested = false;
        ++s.generation;
        source->setClip(nullptr);
        audio().songs().forget(entry->key);
        log::info("MusicManager: song '", entry->key, "' let go until it is wanted again");
    }
}

void MusicManager::PrepareSong(int i) {
    if (i < 0 || i >= static_cast<int>(b.size())) {
        log::warn("MusicManager.PrepareSong: no song ", i, " (", b.size(), " songs)");
        return;
    }
    want(i + 1);
}

// Null can mean "not yet": the first call starts the render, and later calls return the clip once
// the callback has set it.
AudioClipPtr MusicManager::clipFor(const std::string& key) {
    for (int slot = 0; slot <= static_cast<int>(b.size()); ++slot) {
        const SongEntry* entry = entryOf(slot);
        if (!entry || entry->key != key) continue;
        want(slot);
        SoundSource* source = sourceOf(slot);
        return source ? source->clip() : nullptr;
    }
    return nullptr;
}

int MusicManager::songsHeld() const {
    int n = 0;
    for (int slot = 0; slot <= static_cast<int>(b.size()); ++slot) {
        const SoundSource* source = sourceOf(slot);
        const bool requested =
            slot < static_cast<int>(slots_.size()) && slots_[static_cast<std::size_t>(slot)].requested;
        if ((source && source->clip()) || requested) ++n;
    }
    return n;
}

void MusicManager::StopAll() {
    if (SoundSource* s = splash.get()) s->stop();
    for (auto& song : b)
        if (SoundSource* s = song.get()) s->stop();
}

void MusicManager::playSplash() {
    // Stopping comes before want(), because trim() passes over any source that still wants to
    // play.
    StopAll();
    want(0);
    if (SoundSource* s = splash.get()) s->play();
}

void MusicManager::PlaySong(int i) {
    if (i < 0 || i >= static_cast<int>(b.size())) {
        log::warn("MusicManager.PlaySong: no song ", i, " (", b.size(), " songs)");
        actual.reset();
        reported_ = true;
        StopAll();
        return;
    }
    actual = b[static_cast<std::size_t>(i)];
    actualIndex_ = i;
    // Arms update() to log this song once it is heard.
    reported_ = false;
    StopAll();
    want(i + 1);
    if (SoundSource* s = actual.get()) {
        s->setTime(0);
        // Called even without a clip: the source then counts as wanting to play, which lets a late
        // render through.
        s->play();
    }
}

void MusicManager::update() {
    if (reported_) return;
    SoundSource* s = actual.get();
    // Stopped or gone before it was heard, so there is nothing left to report.
    if (!s || !s->wantsToPlay()) {
        reported_ = true;
        return;
    }
    if (s->isPlaying()) {
        reported_ = true;
        log::info("MusicManager: song ", actualIndex_, " sounding");
    }
}

void MusicManager::PlayClick() {
    if (SoundSource* s = actual.get()) {
        s->stop();
        s->play();
    }
}

} // namespace bailo
