// The app's music player: one long-lived instance that plays the splash music and the song
// of each dance, so that music carries on across scene changes.
#pragma once

#include <vector>

#include "platform/audio/sound_source.h"
#include "platform/core/game_object.h"

namespace bailo {

class MusicManager : public Component {
    BAILO_COMPONENT(MusicManager)
public:
    Ref<SoundSource> actual;         // the song chosen last by PlaySong; empty until then
    Ref<SoundSource> splash;         // music of the splash and menus; may be empty
    std::vector<Ref<SoundSource>> b; // entry i is the song of dance i + 1; entries may be empty

    [[nodiscard]] static MusicManager* Instance();

    void playSplash();
    void StopAll();
    // An index outside the list plays nothing (and stops the rest).
    void PlaySong(int i);
    void PlayClick();

    void awake() override;
    // Writes "MusicManager: song <i> sounding" once the chosen song is heard (its clip may
    // still be rendering when it is asked for).
    void update() override;

private:
    int actualIndex_ = -1;
    bool reported_ = true;
};

} // namespace bailo
