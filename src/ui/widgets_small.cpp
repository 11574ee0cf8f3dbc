/*
 * Implements small, independent components that change pictures, rectangles or the visibility of
 * objects, mostly on request from a screen. They share no state with each other, though the
 * notifications picture reads a stored preference. Missing references are skipped or logged, so a
 * partly filled component does not stop its screen. The cloud replaces itself with a copy built
 * from its template, and the loading sign recomputes its dots every frame from the engine's clock
 * alone.
 */
#include "ui/widgets_small.h"

#include <cmath>

#include "base/keys.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "ui/layout_constraints.h"

namespace bailo {

// ---- ResetRect ----

void ResetRect::InitRect() {
    RectTransform* from = rect.get();
    UiImage* to = imgNueva.get();
    if (!from || !to) {
        log::warn("ResetRect '", gameObject().name(), "': the rectangle or the new picture is missing");
        return;
    }
    RectTransform* dst = to->rectTransform();
    // A picture that has no rectangle yet is given one, so the copying below has a target.
    if (!dst) dst = to->gameObject().addComponent<RectTransform>();
    // The pivot first: the anchored position that lands on a world point depends on it.
    dst->pivot = from->pivot;
    dst->setSize(from->size());
    dst->transform().localScale = from->transform().localScale;
    dst->transform().setRotation(from->transform().rotation());
    from->sync();
    // The position is set last because it depends on the pivot and size set above; changing those
    // afterwards would shift the picture off the source.
    layout::setWorldPosition(*dst, from->transform().position());
    to->sprite = sprite;
}

// ---- ChangeSprite ----

void ChangeSprite::ReplaceSprite(const std::shared_ptr<Texture>& texture, int /*width*/, int /*height*/) {
    if (!texture) {
        log::warn("ChangeSprite '", gameObject().name(), "': no texture given");
        return;
    }
    auto* rt = gameObject().getComponent<RectTransform>();
    auto* img = gameObject().getComponent<UiImage>();
    if (!rt || !img) {
        log::warn("ChangeSprite '", gameObject().name(), "' needs a rectangle and a picture element");
        return;
    }
    const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    rt->setSize({w, h});
    // The new sprite keeps the pixels-per-unit of the one it replaces, or takes 100 when there was
    // none. The rectangle gets the texture's pixel size as its units, so a 256 x 128 texture makes
    // it 256 x 128.
    const float ppu = img->sprite ? img->sprite->pixelsPerUnit : 100;
    img->sprite = Sprite::create(texture, {0, 0, w, h}, rt->pivot, ppu);
}

// ---- ToggleImage ----

void ToggleImage::awake() {
    // A picture assigned beforehand is kept; only an empty reference falls back to the one on this
    // object.
    if (!image) image = gameObject().getComponent<UiImage>();
}

void ToggleImage::start() {
    if (UiImage* i = image.get())
        i->sprite = prefs().getInt(keys::kShowNotifications, 0) == 1 ? imageOn : imageOff;
}

// Shows the opposite of the stored setting and stores nothing itself. With 1 stored it shows the
// off picture, so it has to run before the setting is changed; a second call with the same stored
// value shows the same picture again.
void ToggleImage::ToogleImage() {
    if (UiImage* i = image.get())
        i->sprite = prefs().getInt(keys::kShowNotifications, 0) != 0 ? imageOff : imageOn;
}

// ---- ToogleVisibillity ----

void ToogleVisibillity::Toogle() {
    // Each object flips by its own active flag, so a group with mixed states stays mixed, with the
    // states exchanged.
    for (auto& g : gameObjects)
        if (GameObject* o = g.get()) o->setActive(!o->activeSelf());
}

void ToogleVisibillity::Inactive() {
    // Hiding comes first, so an object that is in both lists ends up visible.
    for (auto& g : gameObjects)
        if (GameObject* o = g.get()) o->setActive(false);
    for (auto& g : defaultVisibles)
        if (GameObject* o = g.get()) o->setActive(true);
}

void ToogleVisibillity::Active() {
    for (auto& g : gameObjects)
        if (GameObject* o = g.get()) o->setActive(true);
}

// ---- cambiarColorBarra ----

void cambiarColorBarra::start() {
    if (auto* img = gameObject().getComponent<UiImage>()) img->color = Color{0.616f, 0.902f, 0.165f, 1};
}

// ---- SpawnAndDestroy ----

void SpawnAndDestroy::SpawnAndDestroyEvent() {
    if (!nubes) {
        // Without a template the cloud could not come back: keep this one rather than lose it.
        log::error("SpawnAndDestroy '", gameObject().name(),
                   "' has no cloud template; the cloud stays as it is");
        return;
    }
    Scene* scene = gameObject().scene();
    if (!scene) scene = engine().scenes().activeScene();
    if (!scene) return;
    const Transform& self = gameObject().transform();
    // The placement is read as local values, which are written back unchanged to the copy under
    // the parent.
    const Vec3 scale = self.localScale;
    const Quat rotation = self.localRotation;
    const Vec3 position = self.localPosition;
    Ref<GameObject> under = parent;
    Template tmpl = nubes;
    GameObject* copy = engine().instantiate([&]() -> GameObject* {
        GameObject* c = tmpl(*scene, under.get());
        if (!c) return nullptr;
        // This is a neutral start only; the local scale, rotation and position set below decide
        // where the copy ends up.
        c->transform().setPosition({0, 0, 0});
        c->transform().setRotation(Quat::identity());
        // The copy's own component keeps the chain going: same parent, same template.
        if (auto* sd = c->getComponent<SpawnAndDestroy>()) {
            sd->parent = under;
            // A template that the factory has already set on the copy is kept. The parent, in
            // contrast, is always passed on.
            if (!sd->nubes) sd->nubes = tmpl;
        }
        c->transform().localScale = scale;
        c->transform().localRotation = rotation;
        if (auto* rt = c->getComponent<RectTransform>())
            layout::setLocalPosition(*rt, position);
        else
            c->transform().localPosition = position;
        return c;
    });
    if (!copy) {
        log::error("SpawnAndDestroy '", gameObject().name(),
                   "': the cloud template made nothing; the cloud stays as it is");
        return;
    }
    // This object goes last, once the copy is known to exist; every earlier return leaves the
    // present cloud in place.
    destroy(&gameObject());
}

// ---- LoadingSign ----

float LoadingSign::alphaOf(std::size_t i, std::size_t n, double seconds) const noexcept {
    // With no dots or no positive period there is no turn to compute, so the dot is fully bright.
    // Writing the test as a negated comparison also catches a period that is not a number.
    if (n == 0 || !(period > 0)) return 1;
    // With 8 dots and a quarter of a turn done, the spot is at dot 2. Dot 2 gets alpha 1, dot 1
    // trails by one and gets about 0.75 with the default dim of 0.25, and dot 3 counts as 7
    // behind, so it stays at 0.25.
    const double turn = std::fmod(seconds / period, 1.0) * static_cast<double>(n); // the spot, in dots
    // How far dot i trails the spot, in dots (0 at the spot, growing behind it).
    double behind = std::fmod(turn - static_cast<double>(i) + static_cast<double>(n), static_cast<double>(n));
    constexpr double kTail = 3; // dots over which the brightness fades
    const double t = behind < kTail ? 1 - behind / kTail : 0;
    return dim + (1 - dim) * static_cast<float>(t);
}

void LoadingSign::update() {
    // Unscaled time keeps the spot running when the game's time scale is slowed or set to zero.
    const double now = engine().time().unscaledTime;
    for (std::size_t i = 0; i < dots.size(); ++i)
        if (UiImage* d = dots[i].get()) d->color.a = alphaOf(i, dots.size(), now);
}

} // namespace bailo
