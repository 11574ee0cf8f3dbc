/*
 * Each frame flashes materials by the time since the last beat and turns props, while the ambient
 * light passes between stages through one record in the engine's state.
 */
#include "stage/stage_lights.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/render/scene_renderer.h"

namespace bailo {

namespace {

struct AmbientOwner {
    Ref<Component> owner;
    Color saved;
};

} // namespace

void BeatPulse::lateUpdate() {
    SequencePlayer* p = player.get();
    const double beat = p ? p->time() * bpm / 60.0 : engine().time().time * bpm / 60.0;
    const double whole = std::floor(beat);
    const float decay = std::exp(-3.5f * static_cast<float>(beat - whole));
    const long n = static_cast<long>(whole);
    for (Item& it : items) {
        // Adding `every` keeps the remainder from going negative: beat -1 with every 4 and phase 0
        // gives -1, then 3, so it does not fire.
        const bool fires = it.every > 0 && ((n + it.phase) % it.every + it.every) % it.every == 0;
        const float k = fires ? decay : 0.f;
        it.material->setMainColor(it.base + it.flash * k);
    }
}

void Spin::update() {
    transform().localRotation =
        transform().localRotation *
        Quat::euler(0, degreesPerSecond * static_cast<float>(engine().time().deltaTime), 0);
}

void StageAmbient::awake() {
    auto& own = engine().state<AmbientOwner>();
    auto& settings = engine().state<RenderSettings>();
    if (!own.owner) own.saved = settings.ambientLight;
    own.owner = this;
    settings.ambientLight = ambient;
}

void StageAmbient::onDestroy() {
    auto& own = engine().state<AmbientOwner>();
    // An owner that another has since replaced changes nothing here; only the latest one puts the
    // saved colour back.
    if (own.owner.get() != this) return;
    engine().state<RenderSettings>().ambientLight = own.saved;
    own.owner.reset();
}

} // namespace bailo
