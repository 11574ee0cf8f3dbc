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
#include <vector>

#include "platform/anim/clip.h"
#include "platform/core/math.h"
#include "stage/camera_framing.h"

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
// The place of dancer `position` (1 to group) of a group. In a tall picture a pair stands
// closer, so that their open arms need less of its width.
[[nodiscard]] Vec3 homeOf(int group, int position, bool tall = false);

[[nodiscard]] std::shared_ptr<const AnimationClip> dancerClip(int dance, int group, int position);
// The camera of a selector preview: the dance's path around a fixed frame of the group.
[[nodiscard]] std::shared_ptr<const AnimationClip> cameraClip(int dance, int group);
// The stage's main camera for a video of `aspect` (width / height): the dance's path of
// shots, each fitted to what the dancers reach while it lasts, so that they fill the video's
// own shape with nobody cut, and the dance's close-ups. Built per stage, not cached.
[[nodiscard]] std::shared_ptr<const AnimationClip> cameraClip(int dance, float aspect,
                                                              const framing::Reach& reach);

// A stretch of a dance where its camera pushes in close on purpose: a hand, a foot or the
// top of a head may leave the picture there, and only there.
struct CloseUp {
    const char* name;
    double fromSeconds, toSeconds;
};
[[nodiscard]] std::vector<CloseUp> closeUps(int dance);
// Events "LoadNextPart" with the cue words of the dance in one language.
[[nodiscard]] std::shared_ptr<const AnimationClip> cueClip(int dance, bool spanish);

} // namespace bailo::content::dance
