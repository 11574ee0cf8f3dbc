// The six dances as animation: each dancer's clip (8-beat phrases of postures keyed on the
// beat of the dance's song), the main camera's moves, and the cue words a label steps
// through. Clips are built once per run and shared by the stage and its selector preview.
//
// Dancer clips animate the bone paths of content/assets/bodies.h and the root ("" path:
// hops, side steps and turns, relative to the dancer's place on the stage). Camera clips
// move the camera object itself, in world space, around the group's look point.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/anim/clip.h"
#include "platform/core/math.h"

namespace bailo::content::dance {

inline constexpr int kDances = 6;

struct DanceLook {
    const char* nameEs;
    const char* nameEn;
    Color backdropTop, backdropBottom; // the backdrop's gradient
    Color floor, floorAccent;          // floor and its edge / tiles
    Color panelA, panelB;              // light panels, pulsing on the beat
    Color beam;                        // light cones
    Color light, ambient;              // key light and ambient
    Color letters;                     // 3D lettering
    float previewStart;                // seconds of the sequence the selector preview loops from
    float previewLength;               // and how long each pass lasts
};

// Dance 1 to kDances; other numbers give dance 1's look (and a log line).
[[nodiscard]] const DanceLook& look(int dance);

// Where the group stands and how the camera frames it, by group size (1, 2, 3).
struct GroupFrame {
    Vec3 target;       // the camera's look point
    float halfHeight;  // half the view height at the dancers' plane, world units
    float distance;    // camera distance for that half-height at the stage's field of view
    float faceCamSize; // orthographic half-height of the close-up camera
};
inline constexpr float kStageFieldOfView = 30; // degrees
[[nodiscard]] GroupFrame groupFrame(int group);
// The place of dancer `position` (1 to group) of a group.
[[nodiscard]] Vec3 homeOf(int group, int position);

[[nodiscard]] std::shared_ptr<const AnimationClip> dancerClip(int dance, int group, int position);
[[nodiscard]] std::shared_ptr<const AnimationClip> cameraClip(int dance, int group);
// Events "LoadNextPart" with the cue words of the dance in one language.
[[nodiscard]] std::shared_ptr<const AnimationClip> cueClip(int dance, bool spanish);

} // namespace bailo::content::dance
