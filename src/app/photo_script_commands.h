// Script commands that stand in for the person at the phone's photo sources: answering the
// gallery picker (`pick-photo FILE|none`), giving the camera the photo it takes
// (`camera-photo FILE`), waiting until decoded photos and written faces are back
// (`wait-images`), so that a script sees the same frames on every machine, and fitting the
// picked photo behind the face editor's frame with the editor's own automatic fit
// (`fit-photo FILE [largest | left N | region U0 V0 U1 V1]`, see faces/face_fit.h for what
// fitted means; `auto-fit on|off` turns the fit of arriving photos on and off).
#pragma once

#include "app/app_options.h"
#include "app/script_runner.h"
#include "platform/vision/face_finder.h"

namespace bailo {

class AppHost;
// Also applies the host's photo options (applyPhotoOptions).
void addPhotoScriptCommands(ScriptRunner& runner, AppHost& host);
// Hands `--camera-photo` to the camera stand-in and `--face-model` to the face finder. Every
// run mode calls it once the host exists.
void applyPhotoOptions(const AppOptions& options);
// The face finder's settings for `--face-model`.
[[nodiscard]] FaceFinderSettings faceFinderSettings(const AppOptions& options);

} // namespace bailo
