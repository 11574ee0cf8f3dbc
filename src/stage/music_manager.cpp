#include "stage/music_manager.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

namespace {
struct MusicState {
    Ref<MusicManager> instance;
};
} // namespace

MusicManager* MusicManager::Instance() { return engine().state<MusicState>().instance.get(); }

void MusicManager::awake() {
    auto& st = engine().state<MusicState>();
    if (st.instance && st.instance.get() != this) {
        destroy(&gameObject());
        return;
    }
    st.instance = this;
    keepAlive(&gameObject());
}

void MusicManager::StopAll() {
    if (SoundSource* s = splash.get()) s->stop();
    for (auto& song : b)
        if (SoundSource* s = song.get()) s->stop();
}

void MusicManager::playSplash() {
    StopAll();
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
    reported_ = false;
    StopAll();
    if (SoundSource* s = actual.get()) {
        s->setTime(0);
        s->play();
    }
}

void MusicManager::update() {
    if (reported_) return;
    SoundSource* s = actual.get();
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
