// One skin for a dancer's face and body: the nearest of the six tones to a face's measured
// skin, and the colour correction that brings a photo face part of the way toward its
// dancer's tone where the face is drawn (the face shader's "_FaceGain"). The photo itself,
// its stored file and its thumbnails are never changed.
//
// The correction, from the face's skin S (measured on the photo, in CIE L*a*b*, D65) to a
// target T, for a tone K:
//   1. exposure: a dim photo (its face's brightest hundredth under `kNormalHighlight`) is first
//      brightened to a normal exposure; S is then the skin as at that exposure;
//   2. lightness: T.L moves 70% of the way from S.L toward K.L, and never ends more than
//      `kMostLightnessApart` from K.L;
//   3. colour: chroma moves 70% of the way toward K's, the hue at most `kMostHueTurn`
//      degrees, so a person keeps their own hue;
//   4. the shift from S to T is at most `kMostShift` (CIE76): lightness first, colour with
//      what is left.
// The gain is T over the photo's own skin, per channel, worked out once per face and tone.
// Main thread for what touches materials and the store; the colour maths on any thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/render/material.h"

namespace bailo::skin {

inline constexpr float kMostShift = 15;         // CIE76, exposure step aside
inline constexpr float kMostLightnessApart = 8; // L*, the target from the tone's (at most 10 asked)
inline constexpr float kMostHueTurn = 12;       // degrees
inline constexpr float kPartOfTheWay = 0.7f;
// The brightness (0 to 1) that the brightest hundredth of a normally exposed face reaches:
// eyes' whites, teeth, shine, whatever the skin.
inline constexpr float kNormalHighlight = 0.75f;
inline constexpr float kMostExposureGain = 2.5f;

// The setting that turns the correction off: 0 off, anything else (or absent) on.
inline constexpr const char* kCorrectionKey = "corregirColorCaras";

struct Lab {
    float L = 0, a = 0, b = 0;
};
[[nodiscard]] Lab toLab(Color srgb) noexcept;
[[nodiscard]] Color fromLab(Lab lab) noexcept; // clamped into sRGB, alpha 1
[[nodiscard]] float deltaE(Lab x, Lab y) noexcept;

// What was measured of a face's skin on its photo.
struct FaceSkin {
    Color color;        // the skin's typical colour in the photo, sRGB 0 to 1
    float exposure = 1; // the gain that brings the photo to a normal exposure (1: it is)
    [[nodiscard]] Color exposed() const noexcept; // the colour at normal exposure
};

// The index (0 to 5) of the tone nearest the skin at normal exposure.
[[nodiscard]] int nearestTone(const FaceSkin& skin);

struct Correction {
    Vec3 gain{1, 1, 1}; // per channel, on the photo's own values
    Lab from, to;       // the skin at normal exposure and where it is brought
    [[nodiscard]] float shift() const noexcept { return deltaE(from, to); }
};
[[nodiscard]] Correction correctionFor(const FaceSkin& skin, Color tone);

// The face material keeps its face's measure, so that a later tone can correct it again.
void storeSkin(Material& face, const FaceSkin& skin);
[[nodiscard]] std::optional<FaceSkin> storedSkin(const Material& face);
void forgetSkin(Material& face); // a face without a measure is drawn as it is

[[nodiscard]] bool correctionOn();
// Sets the face material's gain for `tone`: the correction, or none when it is off or the
// face was never measured.
void correctFace(Material& face, Color tone);

} // namespace bailo::skin
