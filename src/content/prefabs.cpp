/*
 * Builds the long-lived objects that sit outside any one screen: dialogs, music player and face
 * materials, with ads, analytics and notices spawned through functions defined elsewhere.
 * spawnLongLived runs the spawners in order. Dialogs are not built at that point: the controller
 * receives builder functions, and each call makes a new dialog around one animator controller
 * cached in the engine's state. Songs are deferred in the same way, as keys paired with functions
 * that produce the score.
 */
#include "content/prefabs.h"

#include "base/keys.h"
#include "characters/material_master.h"
#include "content/assets/dance_songs.h"
#include "content/assets/songs.h"
#include "content/prefabs_rate_us.h"
#include "content/prefabs_recording.h"
#include "content/ui_kit.h"
#include "platform/anim/animated_properties.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/sound_source.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "stage/music_manager.h"
#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/screen_layout.h"

namespace bailo::content {

namespace {

// Kept in the engine's state so that all dialogs share one controller. Both pointers are filled
// together by dialogAnimator, so ctl being set means hide is set too.
struct DialogAnimCache {
    std::shared_ptr<AnimatorController> ctl;
    std::shared_ptr<AnimationClip> hide;
};

// Builds the controller on the first call and returns the cached one afterwards. The "Panel" keys
// must match the child name used in buildDialog.
std::shared_ptr<AnimatorController> dialogAnimator() {
    auto& c = engine().state<DialogAnimCache>();
    if (c.ctl) return c.ctl;
    auto show = std::make_shared<AnimationClip>("DialogShow", 0.25f);
    show->scaleKey("Panel", 0, {0.7f, 0.7f, 1}, Interpolation::Smooth)
        .scaleKey("Panel", 0.25f, {1, 1, 1}, Interpolation::Smooth);
    // Alpha is full at 0.2 s while the panel keeps growing until 0.25 s, so the last part of the
    // growth is seen fully opaque.
    show->propertyKey("", "alpha", 0, 0).propertyKey("", "alpha", 0.2f, 1);
    auto showed = std::make_shared<AnimationClip>("DialogShowed", 1.0f, true);
    // Holds the values the show clip ends on and the hide clip starts from, so neither change of
    // state makes a jump.
    showed->scaleKey("Panel", 0, {1, 1, 1}).propertyKey("", "alpha", 0, 1);
    auto hide = std::make_shared<AnimationClip>("DialogHide", 0.2f);
    hide->scaleKey("Panel", 0, {1, 1, 1}).scaleKey("Panel", 0.2f, {0.8f, 0.8f, 1});
    hide->propertyKey("", "alpha", 0, 1).propertyKey("", "alpha", 0.2f, 0);
    auto ctl = std::make_shared<AnimatorController>("Dialog");
    ctl->addTrigger("show");
    ctl->addTrigger("hide");
    auto& base = ctl->layer(0);
    base.addState("Idle");
    base.addState("Opening", show);
    base.addState("Showed", showed);
    base.addState("Hiding", hide);
    // Opening and closing wait for a trigger; Opening moves on to Showed by itself at its exit
    // time.
    base.addTransition("Idle", "Opening").whenTrigger("show");
    base.addTransition("Opening", "Showed").atExitTime(1.0f);
    base.addTransition("Showed", "Hiding").whenTrigger("hide");
    c.ctl = ctl;
    c.hide = hide;
    return ctl;
}

std::shared_ptr<const AnimationClip> dialogHideClip() {
    (void)dialogAnimator();
    // Valid only because the call above has filled the cache; read without it, the clip could
    // still be null.
    return engine().state<DialogAnimCache>().hide;
}

// The dialogs: a card in the middle of the screen, OK (and X) at its foot.
const kit::Layout kDialogLayout{
    {"Panel", kit::at(0.5f, 0.5f, 0, 0, 900, 760)},     {"Title", kit::at(0.5f, 1, 0, -50, 800, 110)},
    {"Message", kit::at(0.5f, 0.5f, 0, 40, 800, 360)},  {"YesButton", kit::at(0.5f, 0, 200, 60, 340, 130)},
    {"NoButton", kit::at(0.5f, 0, -200, 60, 340, 130)}, {"OkButton", kit::at(0.5f, 0, 0, 60, 400, 130)},
};

// The dialog type D picks the buttons at compile time: YesNoDialog gets two, any other type a
// single OK wired to OnOkClick, which that type must therefore have.
template <typename D>
D* buildDialog(Scene& scene, const char* name, bool twoButtons) {
    const kit::Layout& L = kDialogLayout;
    GameObject* root = kit::overlayCanvas(scene, name, 100);
    root->addComponent<CanvasGroup>();
    root->addComponent<AnimatedProperties>();
    root->addComponent<AlphaFromAnimation>();
    auto* dim = kit::stretched(root, "Dim")->gameObject().addComponent<UiImage>();
    dim->color = Color{0, 0, 0, 0.55f};
    auto* panel = kit::panel(root, "Panel", L["Panel"], kit::kPanel, 48);
    GameObject* p = &panel->gameObject();
    kit::label(p, "Title", "", L["Title"], 64, true, kit::kAccent2);
    kit::label(p, "Message", "", L["Message"], 48, false);
    auto* anim = root->addComponent<Animator>();
    // Unscaled time keeps the dialog animating while the game's time scale is zero.
    anim->timeMode = TimeMode::Unscaled;
    anim->setController(dialogAnimator());
    D* d = root->addComponent<D>();
    d->anim = anim;
    // The same clip object the Hiding state plays, so a change to its length reaches both.
    d->hidingAnimation = dialogHideClip();
    // Found by name, so the labels must already have been created under the panel.
    d->title = p->find("Title");
    d->message = p->find("Message");
    // The click handlers hold this reference, not the raw pointer, and do nothing once it yields
    // null.
    Ref<D> ref(d);
    if constexpr (std::is_same_v<D, YesNoDialog>) {
        kit::button(p, "YesButton", "OK", L["YesButton"], [ref] {
            if (D* x = ref.get()) x->OnYesClick();
        });
        kit::button(
            p, "NoButton", "X", L["NoButton"],
            [ref] {
                if (D* x = ref.get()) x->OnNoClick();
            },
            kit::kMuted);
    } else {
        (void)twoButtons;
        kit::button(p, "OkButton", "OK", L["OkButton"], [ref] {
            if (D* x = ref.get()) x->OnOkClick();
        });
    }
    // Handed back inactive: nothing shows until the dialog is activated.
    root->setActive(false);
    return d;
}

} // namespace

void spawnDialogController(Scene& scene) {
    GameObject* go = scene.create("DialogController");
    auto* dc = go->addComponent<DialogController>();
    // The position and rotation arguments are ignored, since kDialogLayout places the card.
    dc->baseDialogs = {
        [](Scene& s, Vec3, Quat) -> Dialog* { return buildDialog<YesNoDialog>(s, "YesNoDialog", true); },
        [](Scene& s, Vec3, Quat) -> Dialog* { return buildDialog<OkDialog>(s, "OkDialog", false); },
    };
}

void spawnMusicManager(Scene& scene) {
    GameObject* go = scene.create("MusicManager");
    auto* mm = go->addComponent<MusicManager>();
    auto* splash = go->createChild("Splash")->addComponent<SoundSource>();
    splash->setLoop(true);
    mm->splash = splash;
    // Rendered when first wanted (the splash at start), not all at launch.
    mm->splashEntry = {"splash", [] { return splashScore(); }};
    // Dances count from 1 but the lists from 0: both grow once per pass, so dance 3 has its source
    // and its entry at index 2. Keep the two appends together. The lambda copies i because it runs
    // after the loop has ended.
    for (int i = 1; i <= kDanceCount; ++i) {
        auto* song = go->createChild("Song" + std::to_string(i))->addComponent<SoundSource>();
        mm->b.emplace_back(song);
        mm->songEntries.push_back({danceSongKey(i), [i] { return danceScore(i); }});
    }
}

void spawnFaceHolders(Scene& scene) {
    // The tag argument carries only a type, which the lambda reads back as T. Each call creates
    // its own material, so changing one holder's face leaves the other two alone. The component T
    // is added last, when the renderer already has its material.
    auto make = [&](const char* name, auto tag) {
        using T = typename decltype(tag)::type;
        GameObject* go = scene.create(name);
        auto* r = go->addComponent<MeshRenderer>();
        auto mat = Material::create(ShaderKind::Face);
        mat->name = std::string(name) + " face";
        mat->setMainColor({1.0f, 0.87f, 0.77f, 1});
        mat->setFloat(prop::kToonSteps, 3); // lit in the bands of the skin around it
        r->setSharedMaterial(mat);
        go->addComponent<T>();
    };
    make("MaterialMaster", std::type_identity<MaterialMaster>{});
    make("MaterialMaster2", std::type_identity<MaterialMaster2>{});
    make("MaterialMaster3", std::type_identity<MaterialMaster3>{});
}

void spawnLongLived(Scene& scene) {
    spawnPubliController(scene);
    spawnDialogController(scene);
    spawnMusicManager(scene);
    spawnFaceHolders(scene);
    spawnAnalytics(scene);
    spawnNotices(scene);
}

} // namespace bailo::content
