// The recorder of the dance scenes, as one prefab: ReplayCam with its result panel, error
// view, save popup and rate-us panel; and a stand-in stage sequence for dance scenes that
// have no choreography yet.
#pragma once

#include "platform/anim/sequence_player.h"
#include "platform/core/scene.h"
#include "recording/replay_cam.h"

namespace bailo::content {

// Adds ReplayCam and its panels (all hidden) under `canvas` (an overlay canvas of its own
// when null). The sound is heard at the scene's main camera; `player` is the stage's
// sequence player (found in the scene when null). Returns the recorder.
ReplayCam* addRecorder(Scene& s, GameObject* canvas, SequencePlayer* player);

// A cube turning on the stage for `seconds`, driven by a sequence player that starts with
// the scene; the sequence also carries one audio track, which the recorder mutes.
SequencePlayer* addPlaceholderDance(Scene& s, double seconds = 20);

// The toast that shows the app's notices (ui/notice.h) over every screen, for the whole run.
void spawnNotices(Scene& scene);

} // namespace bailo::content
