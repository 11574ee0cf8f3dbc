// The app's music player: one long-lived instance that plays the splash music and the song
// of each dance, so that music carries on across scene changes.
//
// Songs are synthesised when first wanted, not at launch: seven half-minute songs held at
// once were most of the app's memory, and a run plays one or two. The player keeps the
// clips of at most two songs besides one still sounding: the one asked for last and the
// one before it (the current and the next). A song let go is synthesised again (or read
// from the song cache on disk) when it is wanted again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/audio/song_score.h"
#include "platform/audio/sound_source.h"
#include "platform/core/game_object.h"

namespace bailo {

class MusicManager : public Component {
    BAILO_COMPONENT(MusicManager)
public:
    // What a song is made from: its synthesiser cache key and its score, made on demand.
    struct SongEntry {
        std::string key;
        std::function<SongScore()> score;
    };

    Ref<SoundSource> actual;         // the song chosen last by PlaySong; empty until then
    Ref<SoundSource> splash;         // music of the splash and menus; may be empty
    std::vector<Ref<SoundSource>> b; // entry i is the song of dance i + 1; entries may be empty
    // Scores behind `splash` and `b` (entry i for b[i]). A source without one plays whatever
    // clip it was given.
    SongEntry splashEntry;
    std::vector<SongEntry> songEntries;

    [[nodiscard]] static MusicManager* Instance();

    void playSplash();
    void StopAll();
    // An index outside the list plays nothing (and stops the rest).
    void PlaySong(int i);
    void PlayClick();
    // Starts synthesising dance song i in the background (the dance was chosen; its stage
    // is on its way), so that it is ready, or nearly, when the stage plays it.
    void PrepareSong(int i);
    // The clip of a song by its key ("splash", "baile3"), or null while it is being
    // synthesised (asking for it starts that). Null for a key the player has no song of.
    [[nodiscard]] AudioClipPtr clipFor(const std::string& key);
    // Songs whose clips are held now (rendered or being rendered), for tests and logs.
    [[nodiscard]] int songsHeld() const;
    // The index given to the last PlaySong (-1 before any).
    [[nodiscard]] int actualSong() const noexcept { return actualIndex_; }

    void awake() override;
    // The splash music and the song of the dance chosen last start synthesising.
    void start() override;
    // Writes "MusicManager: song <i> sounding" once the chosen song is heard (its clip may
    // still be rendering when it is asked for).
    void update() override;

private:
    // Slot 0 is the splash, slot i + 1 dance song i.
    struct Slot {
        bool requested = false;  // a render was asked for and not let go since
        unsigned generation = 0; // bumped when let go, so a late render is dropped
    };
    [[nodiscard]] SoundSource* sourceOf(int slot) const;
    [[nodiscard]] const SongEntry* entryOf(int slot) const;
    // The slot is wanted: it renders if it has no clip, and becomes the most recent.
    void want(int slot);
    // Lets go of the clips of slots neither recent nor sounding.
    void trim();

    std::vector<Slot> slots_;
    std::vector<int> recent_; // most recent first, at most two
    int actualIndex_ = -1;
    bool reported_ = true;
};

} // namespace bailo
