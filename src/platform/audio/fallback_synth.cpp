/*
 * Renders a planned score to stereo samples with plain oscillators and noise, needing no
 * instrument data. renderFallback clears the buffer, then walks the notes in plan order and sends
 * each to the drum or the tone routine by its track. Both routines add into the same buffer, so
 * overlapping notes sum, and both stop at its end. Nothing limits the sum here. The noise seeds
 * follow note order, so the same plan gives the same samples.
 */
#include "platform/audio/song_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bailo::song_render {
namespace {

// A 32-bit xorshift generator. Zero would map to itself for ever, so a zero seed is replaced.
class Noise {
public:
    explicit Noise(std::uint32_t seed) noexcept : s_(seed ? seed : 0x9e3779b9u) {}
    [[nodiscard]] float next() noexcept {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return static_cast<float>(s_) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t s_;
};

struct Pan {
    float left;
    float right;
};
// Maps pan -1..1 to an angle of 0..90 degrees. The squares of the two gains add up to 1, so
// loudness holds across the field; the centre gives about 0.707 each side.
[[nodiscard]] Pan equalPower(float pan) noexcept {
    const double a = (std::clamp(pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
    return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// No bounds check: callers must keep `frame` from 0 up to, but not including, the buffer's frame
// count.
void addFrame(std::vector<float>& out, std::int64_t frame, float v, Pan pan) noexcept {
    out[static_cast<std::size_t>(frame) * 2] += v * pan.left;
    out[static_cast<std::size_t>(frame) * 2 + 1] += v * pan.right;
}

void renderFallbackTone(const NoteSpan& n, const ScoreTrack& track, std::vector<float>& out) {
    const std::int64_t total = static_cast<std::int64_t>(out.size() / 2);
    // Equal temperament around key 69 at 440 Hz; key 57, twelve lower, gives 220 Hz.
    const double freq = 440.0 * std::pow(2.0, (n.key - 69) / 12.0);
    // MIDI programs come in groups of eight, so program 81 falls in family 10.
    const int family = std::clamp(track.program, 0, 127) / 8;
    const bool percussive = family <= 1 || family == 3; // pianos, mallets, guitars
    const bool slow = family == 6 || family == 11;      // strings, pads
    const double attack = slow ? 0.06 : 0.005;
    const double release = slow ? 0.25 : 0.1;
    const float amp = 0.2f * static_cast<float>(n.velocity) / 127.0f * track.volume;
    const Pan pan = equalPower(track.pan);
    const std::int64_t held = n.off - n.on;
    // The release runs past the note's off: 0.1 s adds 4800 frames, 0.25 s adds 12000, cut at the
    // buffer end.
    const std::int64_t end = std::min(total, n.off + static_cast<std::int64_t>(release * kRate));
    double phase = 0.0;
    const double inc = freq / kRate;
    float level = 0.0f; // envelope at release start, so the release falls from where it was
    for (std::int64_t f = n.on; f < end; ++f) {
        const double t = static_cast<double>(f - n.on) / kRate;
        double env = std::min(1.0, t / attack);
        // Percussive families fade towards silence even while held, to about 11% after one second.
        // The others settle at 75%.
        if (percussive)
            env *= std::exp(-t * 2.2);
        else
            env *= 0.75 + 0.25 * std::exp(-t * 6.0);
        if (f - n.on < held) {
            level = static_cast<float>(env);
        } else {
            // Falls in a straight line from the last held level to zero: with a 4800-frame
            // release, frame 2400 after the off is at half of `level`. Starting from 1.0 instead
            // would make a decayed piano note jump up as it ends.
            env = level * (1.0 - static_cast<double>(f - n.off) / (release * kRate));
        }
        const double p = phase - std::floor(phase);
        double wave = 0.0;
        switch (family) {
        case 4: // bass: triangle with a little square for bite
            wave = 0.75 * (4.0 * std::fabs(p - 0.5) - 1.0) + 0.25 * (p < 0.5 ? 1.0 : -1.0);
            break;
        case 10: // leads
            wave = 0.6 * (p < 0.5 ? 1.0 : -1.0);
            break;
        case 6:
        case 7:
        case 11: // strings, brass, pads: the first harmonics of a saw
            wave = std::sin(2 * std::numbers::pi * p) + 0.5 * std::sin(4 * std::numbers::pi * p) +
                   0.33 * std::sin(6 * std::numbers::pi * p);
            wave *= 0.6;
            break;
        default:
            wave = std::sin(2 * std::numbers::pi * p) + 0.35 * std::sin(4 * std::numbers::pi * p) +
                   0.12 * std::sin(6 * std::numbers::pi * p);
            break;
        }
        addFrame(out, f, static_cast<float>(wave * env) * amp, pan);
        phase += inc;
    }
}

// Drums are one-shots: the key picks sound and duration, and the note's off is not used.
void renderFallbackDrum(const NoteSpan& n, const ScoreTrack& track, std::uint32_t seed,
                        std::vector<float>& out) {
    const std::int64_t total = static_cast<std::int64_t>(out.size() / 2);
    const float amp = 0.45f * static_cast<float>(n.velocity) / 127.0f * track.volume;
    const Pan pan = equalPower(track.pan);
    Noise noise(seed);
    float previous = 0.0f;
    double phase = 0.0;
    double seconds = 0.15;
    const int k = n.key;
    // Order matters: 42, 44, 46 and 49 also lie within 41-50, so the tom range has to be tested
    // last. Keys matching nothing keep 0.15 s.
    if (k == 35 || k == 36)
        seconds = 0.35;
    else if (k == 38 || k == 40 || k == 39)
        seconds = 0.25;
    else if (k == 42 || k == 44)
        seconds = 0.08;
    else if (k == 46)
        seconds = 0.4;
    else if (k == 49 || k == 51 || k == 52 || k == 55 || k == 57 || k == 59)
        seconds = 1.2;
    else if (k >= 41 && k <= 50)
        seconds = 0.3;
    const std::int64_t end = std::min(total, n.on + static_cast<std::int64_t>(seconds * kRate));
    for (std::int64_t f = n.on; f < end; ++f) {
        const double t = static_cast<double>(f - n.on) / kRate;
        const float white = noise.next();
        const float bright = white - previous; // first difference: a cheap high-pass for cymbals
        previous = white;
        double v = 0.0;
        if (k == 35 || k == 36) {
            // The pitch drops from 158 Hz towards 48 Hz. Phase is summed frame by frame because
            // the frequency changes; computing it as freq * t would bend the sweep.
            const double freq = 48.0 + 110.0 * std::exp(-t / 0.03);
            phase += freq / kRate;
            v = std::sin(2 * std::numbers::pi * phase) * std::exp(-t / 0.16) * 1.4;
        } else if (k == 38 || k == 40) {
            phase += 190.0 / kRate;
            v = 0.6 * white * std::exp(-t / 0.08) +
                0.5 * std::sin(2 * std::numbers::pi * phase) * std::exp(-t / 0.05);
        } else if (k == 39) {
            v = 0.8 * white * std::exp(-t / 0.07);
        } else if (k == 42 || k == 44) {
            v = 0.35 * bright * std::exp(-t / 0.02);
        } else if (k == 46) {
            v = 0.3 * bright * std::exp(-t / 0.15);
        } else if (seconds >= 1.0) {
            // Only the cymbal keys were given a second or more, so the duration identifies them.
            // This test must precede the tom range, which contains 49.
            v = 0.25 * bright * std::exp(-t / 0.5);
        } else if (k >= 41 && k <= 50) {
            // Key 45 settles at 126 Hz after starting half as high again, at 189 Hz.
            const double freq = (70.0 + (k - 41) * 14.0) * (1.0 + 0.5 * std::exp(-t / 0.04));
            phase += freq / kRate;
            v = std::sin(2 * std::numbers::pi * phase) * std::exp(-t / 0.15);
        } else {
            v = 0.5 * white * std::exp(-t / 0.04);
        }
        addFrame(out, f, static_cast<float>(v) * amp, pan);
    }
}

} // namespace

// `plan` must be made from this same `score`, since each note's track number indexes its tracks
// unchecked.
RenderOutcome renderFallback(const SongScore& score, const Plan& plan, const SongRenderOptions& options,
                             std::vector<float>& out) {
    // Starting from silence is required because the notes are added, not written.
    out.assign(static_cast<std::size_t>(plan.songFrames + plan.tailFrames) * 2, 0.0f);
    std::uint32_t seed = 1;
    for (const auto& n : plan.notes) {
        const ScoreTrack& track = score.tracks[static_cast<std::size_t>(n.track)];
        if (track.drums) {
            // The multiplier is odd, so in 32-bit arithmetic successive seeds stay distinct and
            // lie far apart; repeated hits do not get identical noise.
            renderFallbackDrum(n, track, seed * 2654435761u, out);
        } else {
            renderFallbackTone(n, track, out);
        }
        ++seed;
        // Polled after each note, so cancelling waits for the current one. `out` is then left with
        // a partial mix.
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            return RenderOutcome::Cancelled;
    }
    return RenderOutcome::Done;
}

} // namespace bailo::song_render
