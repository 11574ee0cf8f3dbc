// A sound-playing component: a clip, looping, volume and the usual play/stop, on an object
// of the scene. Plays through the app's mixer. A clip may arrive later (songs render off
// the main thread): a play() asked before then starts as soon as the clip is set.
// Main thread only.
#pragma once

#include "platform/audio/mixer.h"
#include "platform/core/game_object.h"

namespace bailo {

class SoundSource : public Component {
    BAILO_COMPONENT(SoundSource)
public:
    bool playOnAwake = false;

    void setClip(AudioClipPtr clip);
    [[nodiscard]] const AudioClipPtr& clip() const noexcept { return clip_; }
    void setLoop(bool on);
    [[nodiscard]] bool loop() const noexcept { return loop_; }
    void setVolume(float v);
    [[nodiscard]] float volume() const noexcept { return volume_; }
    void setMute(bool on);
    [[nodiscard]] bool mute() const noexcept { return mute_; }

    // From the start after stop(); pending until the clip is there.
    void play();
    void stop();
    void pause();
    [[nodiscard]] bool isPlaying() const;
    // Asked to play and waiting for its clip, or playing.
    [[nodiscard]] bool wantsToPlay() const noexcept { return wantPlay_; }
    [[nodiscard]] double time() const;
    void setTime(double seconds);

    void awake() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void ensure();
    AudioSource source_;
    AudioClipPtr clip_;
    bool loop_ = false;
    bool mute_ = false;
    float volume_ = 1;
    bool wantPlay_ = false;
};

} // namespace bailo
