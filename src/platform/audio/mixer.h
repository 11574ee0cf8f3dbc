// The one mixer: every playing source summed into 48 kHz stereo, driven from the main
// loop. Nothing here runs on its own thread, so a mix depends only on the calls made
// (the same frames in the same order give the same samples, headless or not).
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_output.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bailo {

namespace detail {
struct AudioVoice;
}

// Playback of one clip. Owned by whoever wants the sound (a scene component, a screen);
// the mixer only watches it, so destroying the source silences it at once. Movable,
// not copyable. A default-constructed or moved-from source is inert: setters do nothing
// and getters answer as for a stopped source with no clip. Main thread only.
class AudioSource {
public:
    AudioSource() noexcept = default;
    ~AudioSource() = default;
    AudioSource(AudioSource&&) noexcept = default;
    AudioSource& operator=(AudioSource&&) noexcept = default;
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    [[nodiscard]] bool valid() const noexcept { return voice_ != nullptr; }

    // Changing the clip stops playback and rewinds.
    void setClip(AudioClipPtr clip);
    [[nodiscard]] const AudioClipPtr& clip() const noexcept;

    // From time() (0 after stop); resumes when paused. Without a clip it does nothing.
    void play();
    // Keeps time(); play() continues from there.
    void pause();
    // Rewinds to 0.
    void stop();
    [[nodiscard]] bool isPlaying() const noexcept;
    [[nodiscard]] bool isPaused() const noexcept;

    // A looping source wraps to the clip start without a gap; one that does not loop
    // stops and rewinds when it reaches the end.
    void setLoop(bool loop) noexcept;
    [[nodiscard]] bool loop() const noexcept;

    // Linear gain, clamped to [0, 4]. Changes glide over ~5 ms so they do not click.
    void setVolume(float volume) noexcept;
    [[nodiscard]] float volume() const noexcept;
    void setMute(bool mute) noexcept;
    [[nodiscard]] bool mute() const noexcept;

    // Position in the clip, seconds. Setting it seeks: clamped to the clip for a
    // one-shot, wrapped for a loop. It moves only when the mixer advances.
    void setTime(double seconds) noexcept;
    [[nodiscard]] double time() const noexcept;

private:
    friend class Mixer;
    explicit AudioSource(std::shared_ptr<detail::AudioVoice> voice) noexcept : voice_(std::move(voice)) {}
    std::shared_ptr<detail::AudioVoice> voice_;
};

class Mixer {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    // Longest block handed to taps and the output in one call; longer advances are split.
    static constexpr int kMaxBlockFrames = 4096;

    // Interleaved stereo at 48 kHz. Called on the main thread, from inside advance().
    using Tap = std::function<void(const float* interleaved, int frames)>;

    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A new stopped source, playing through this mixer. It may outlive the mixer (it
    // then just stays silent).
    [[nodiscard]] AudioSource createSource(AudioClipPtr clip = nullptr);

    // Main thread, once per frame. Mixes exactly as many frames as the accumulated time
    // asks for (the fractional frame carries into the next call), then hands the block to
    // every tap and then to the output. Returns the frames mixed this call.
    std::int64_t advance(double seconds);
    // Same, by frame count; for callers that keep their own clock.
    std::int64_t advanceFrames(std::int64_t frames);

    // Returns an id for removeTap. Removing (or adding) taps from inside a tap is safe;
    // a tap added there first hears the next block.
    [[nodiscard]] int addTap(Tap tap);
    void removeTap(int id) noexcept;

    // Null output until one is given; nullptr restores it.
    void setOutput(std::unique_ptr<AudioOutput> output);
    [[nodiscard]] AudioOutput& output() noexcept { return *output_; }

    // Applied after the sum, with the same short glide as source volume.
    void setMasterVolume(float volume) noexcept;
    [[nodiscard]] float masterVolume() const noexcept { return masterTarget_; }
    // While paused the mixer still produces blocks (silence) so the device and the
    // recorder keep their clocks, but no source moves.
    void setPaused(bool paused) noexcept { paused_ = paused; }
    [[nodiscard]] bool paused() const noexcept { return paused_; }

    [[nodiscard]] std::int64_t framesMixed() const noexcept { return framesMixed_; }
    [[nodiscard]] int playingSources() const noexcept;

private:
    void mixBlock(int frames);

    struct TapEntry {
        int id;
        std::shared_ptr<Tap> tap;
    };
    std::vector<std::weak_ptr<detail::AudioVoice>> voices_;
    std::vector<TapEntry> taps_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<float> block_;
    double carry_ = 0.0; // fractional frames owed to the next advance
    std::int64_t framesMixed_ = 0;
    float masterTarget_ = 1.0f;
    float masterGain_ = 1.0f;
    bool paused_ = false;
    bool inTaps_ = false;
    int nextTapId_ = 1;
};

} // namespace bailo
