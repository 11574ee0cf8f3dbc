#include "ui/localization.h"

#include "platform/core/engine.h"
#include "platform/render/scene_renderer.h"
#include "ui/language.h"

namespace bailo {

void LocalizeText::start() {
    if (Label* l = gameObject().getComponent<Label>()) l->text = deviceIsSpanish() ? es_text : en_text;
}

void LocalizarImagen::start() {
    if (UiImage* i = gameObject().getComponent<UiImage>()) i->sprite = deviceIsSpanish() ? imEsp : imIng;
}

void LocalizarSpriteRender::start() {
    auto* r = gameObject().getComponent<MeshRenderer>();
    if (!r) return;
    // The picture is this object's own: give it its own material so that other users of
    // the shared one keep their picture.
    auto base = r->sharedMaterial();
    auto mine = base ? std::make_shared<Material>(*base) : Material::create(ShaderKind::UnlitTransparent);
    mine->setMainTexture(deviceIsSpanish() ? imEsp : imIng);
    r->setSharedMaterial(mine);
}

void LocalizarImagenConFecha::start() {
    UiImage* i = gameObject().getComponent<UiImage>();
    if (!i) return;
    bool christmas = isChristmasSeason(engine().wallClock().localNow());
    bool es = deviceIsSpanish();
    i->sprite = christmas ? (es ? imEspNavidad : imIngNavidad) : (es ? imEsp : imIng);
}

} // namespace bailo
