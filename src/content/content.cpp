#include "content/content.h"

#include "ads/ad_settings.h"
#include "ads/ads_bindings.h"

#include "characters/character_bindings.h"
#include "characters/num_players.h"
#include "content/assets/bodies.h"
#include "content/prefabs_faces.h"
#include "content/prefabs_rate_us.h"
#include "content/scenes/scenes.h"
#include "content/settings.h"
#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/ui_system.h"
#include "recording/replay_cam.h"
#include "shell/shell.h"
#include "stage/selector_img_canvas.h"
#include "stage/stage_bindings.h"

namespace bailo::content {

namespace {

// The UI takes its pointers, wheel and typing from this frame's input.
void feedUiFromInput(std::vector<PointerInput>& pointers, Vec2& wheel, std::string& typed, int& backspaces,
                     bool& submit) {
    Input& in = input();
    for (const Touch& t : in.touches()) {
        switch (t.phase) {
        case TouchPhase::Began: pointers.push_back({t.fingerId, PointerPhase::Down, t.position}); break;
        case TouchPhase::Moved: pointers.push_back({t.fingerId, PointerPhase::Move, t.position}); break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled: pointers.push_back({t.fingerId, PointerPhase::Up, t.position}); break;
        case TouchPhase::Stationary: break;
        }
    }
    wheel = in.mouseScrollDelta();
    typed = in.inputString();
    backspaces = in.keyPresses(Key::Backspace);
    // Enter over an open dialog answers the dialog, not the text box under it.
    submit = in.getKeyDown(Key::Enter) && keyLayers().topRank() < key_rank::kModal;
}

} // namespace

void install(Engine& engine) {
    engine.setState(std::make_shared<AppSettings>(defaultSettings()));
    // Systems run in the order added: input first, so the UI sees this frame's touches.
    engine.addSystem(std::make_shared<InputSystem>());
    UiSystem& u = ui();
    u.setScreenSize(device().screenWidth, device().screenHeight);
    u.source = feedUiFromInput;
    u.wheelPosition = [] { return input().mousePosition(); };
    renderSystem().overlays.push_back([](FrameDrawList& f) { ui().appendPasses(f); });
    audio().setSongCacheDir(device().dataDir + "/cache/songs");

    registerShellBindings();
    registerSelectorBindings();
    registerStageBindings();
    registerNumPlayersBindings();
    registerCharacterBindings();
    registerFaceBindings();
    registerCharacterAssets();
    registerLayoutRateAnalyticsBindings();
    registerRecordingBindings();
    registerAdsBindings();
    scenes::registerAll(engine.scenes());
    // The privacy page lives on the makers' web server, which --ad-server may point elsewhere.
    appSettings().privacyPageUrl = adSettings().webPage(adSettings().paginaPrivacidad);
}

} // namespace bailo::content
