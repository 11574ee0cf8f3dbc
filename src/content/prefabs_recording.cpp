#include "content/prefabs_recording.h"

#include "content/prefabs_rate_us.h"
#include "content/scenes/scene_helpers.h"
#include "content/ui_kit.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/mesh.h"
#include "recording/replay_cam.h"
#include "recording/toast.h"
#include "ui/back_key.h"
#include "ui/modal.h"
#include "ui/notice.h"

namespace bailo::content {

namespace {

using scenes::localized;
using scenes::localizedButton;

// One controller for the three call-to-action buttons: every language variant is the same
// gentle pulse, so the states differ only by name.
struct CallToActionCache {
    std::shared_ptr<AnimatorController> controller;
};

// Builds the controller on the first call and returns the shared one afterwards. "Idle" has no
// clip; the six named states all play the same pulse.
std::shared_ptr<AnimatorController> callToActionController() {
    auto& cache = engine().state<CallToActionCache>();
    if (cache.controller) return cache.controller;
    auto pulse = std::make_shared<AnimationClip>("Pulse", 1.2f, true);
    // The scale starts and ends at 1 with a peak of 1.08 halfway, at 0.6 s, so the loop restarts
    // without a jump.
    pulse->scaleKey("", 0, {1, 1, 1}, Interpolation::Smooth)
        .scaleKey("", 0.6f, {1.08f, 1.08f, 1}, Interpolation::Smooth)
        .scaleKey("", 1.2f, {1, 1, 1}, Interpolation::Smooth);
    auto ctl = std::make_shared<AnimatorController>("CallToAction");
    auto& base = ctl->layer(0);
    base.addState("Idle");
    // State names are plain text, and the case varies: Save_es but Moreapps_A_ES.
    for (const char* s : {"Save_es", "Save_en", "Share_es", "Share_en", "Moreapps_A_ES", "Moreapps_A_EN"})
        base.addState(s, pulse);
    cache.controller = ctl;
    return ctl;
}

template <typename Launcher>
void callToAction(Button* b) {
    // The Animator and its controller go on before the launcher, so they are already on the button
    // when it arrives.
    auto* anim = b->gameObject().addComponent<Animator>();
    anim->setController(callToActionController());
    b->gameObject().addComponent<Launcher>();
}

template <typename F>
std::function<void()> onRecorder(ReplayCam* rc, F fn) {
    // F is a ReplayCam method without arguments. The callback keeps a weak reference, so a button
    // that outlives the recorder does nothing.
    return [ref = Ref<ReplayCam>(rc), fn] {
        if (ReplayCam* r = ref.get()) (r->*fn)();
    };
}

std::function<void()> hide(GameObject* g) {
    return [ref = Ref<GameObject>(g)] {
        if (GameObject* x = ref.get()) x->setActive(false);
    };
}

GameObject* findMainCamera(Scene& s) {
    GameObject* found = nullptr;
    // The object must have both the tag and a Camera. The first match is kept, and the cast is
    // needed because visit hands out const objects.
    s.visit([&](const GameObject& g) {
        if (!found && g.compareTag("MainCamera") && g.getComponent<Camera>())
            found = const_cast<GameObject*>(&g);
        return !found;
    });
    return found;
}

// The result panel sits low on the screen, so that the back and home buttons stay usable.
const kit::Layout kResultLayout{
    {"ResultPanel", kit::at(0.5f, 0, 0, 360, 1000, 600)},
    {"Title", kit::at(0.5f, 1, 0, -75, 920, 100)},
    {"SaveButton", kit::at(0.5f, 1, -235, -230, 430, 150)},
    {"ShareButton", kit::at(0.5f, 1, 235, -230, 430, 150)},
    {"PreviewButton", kit::at(0.5f, 1, -235, -420, 430, 150)},
    {"MoreAppsButton", kit::at(0.5f, 1, 235, -420, 430, 150)},
};

} // namespace

ReplayCam* addRecorder(Scene& s, GameObject* canvas, SequencePlayer* player) {
    if (!canvas) canvas = kit::overlayCanvas(s, "RecorderCanvas", 10);
    GameObject* root = s.create("ReplayCam");
    auto* rc = root->addComponent<ReplayCam>();
    rc->sequencePlayer = player;
    GameObject* ears = findMainCamera(s);
    if (!ears) {
        log::warn("addRecorder: the scene has no main camera; the sound is heard at the recorder");
        ears = root;
    }
    auto* listener = ears->getComponent<AudioListener>();
    rc->sceneAudioListener = listener ? listener : ears->addComponent<AudioListener>();

    const kit::Layout& L = kResultLayout;
    UiImage* card = kit::panel(canvas, "ResultPanel", L["ResultPanel"], kit::kPanel, 48);
    GameObject* p = &card->gameObject();
    localized(p, "Title", "¡TU VÍDEO ESTÁ LISTO!", "YOUR VIDEO IS READY!", L["Title"], 62, true,
              kit::kAccent2);
    Button* save = localizedButton(p, "SaveButton", "GUARDAR", "SAVE", L["SaveButton"],
                                   onRecorder(rc, &ReplayCam::Guardar));
    Button* share = localizedButton(p, "ShareButton", "COMPARTIR", "SHARE", L["ShareButton"],
                                    onRecorder(rc, &ReplayCam::Compartir));
    localizedButton(p, "PreviewButton", "VER", "WATCH", L["PreviewButton"],
                    onRecorder(rc, &ReplayCam::Preview), kit::kMuted);
    Button* more = localizedButton(p, "MoreAppsButton", "MÁS APPS", "MORE APPS", L["MoreAppsButton"],
                                   onRecorder(rc, &ReplayCam::moreapps), kit::kMuted);
    callToAction<LaunchAnimationSave>(save);
    callToAction<LaunchAnimationShare>(share);
    callToAction<LaunchAnimationMoreapps>(more);
    p->setActive(false);
    rc->panel = p;

    // Places are of the rectangle's anchored edge: "0, -60" from the top is its top edge.
    constexpr Color kPopup = Color::rgb(92, 60, 150);
    UiImage* error = kit::panel(canvas, "VistaError", kit::at(0.5f, 0.5f, 0, 0, 900, 560), kPopup, 48);
    GameObject* e = &error->gameObject();
    localized(e, "Message", "No se ha podido grabar el vídeo.", "The video could not be recorded.",
              kit::at(0.5f, 1, 0, -60, 800, 260), 56);
    Button* errorOk = kit::button(e, "ErrorOkButton", "OK", kit::at(0.5f, 0, 0, 60, 360, 140), hide(e));
    pressOnBackKey(errorOk->gameObject(), key_rank::kPanel);
    makeModal(*e, errorOk, errorOk);
    e->setActive(false);
    rc->vistaError = e;

    // Above the result panel, which stays in view under it.
    UiImage* popup = kit::panel(canvas, "PopupSave", kit::at(0.5f, 0.5f, 0, 250, 900, 480), kPopup, 48);
    GameObject* ps = &popup->gameObject();
    localized(ps, "Message", "¡Vídeo guardado en la galería!", "Video saved to the gallery!",
              kit::at(0.5f, 1, 0, -60, 800, 220), 56);
    Button* savedOk = kit::button(ps, "PopupSaveOkButton", "OK", kit::at(0.5f, 0, 0, 60, 360, 140), hide(ps));
    pressOnBackKey(savedOk->gameObject(), key_rank::kPanel);
    makeModal(*ps, savedOk, savedOk);
    ps->setActive(false);
    rc->popupSave = ps;

    // Last, so that it draws over the other panels.
    rc->rateUsPanel = buildRateUsPanel(canvas);
    return rc;
}

void spawnNotices(Scene& scene) {
    // Kept once per run: a second start-up scene finds the toast already in place.
    struct NoticeToast {
        Ref<toastMessage> toast;
    };
    NoticeToast& kept = engine().state<NoticeToast>();
    if (kept.toast) return;
    // Over the screens and their panels, under the web pages and the dialogs' dimming.
    GameObject* c = kit::overlayCanvas(scene, "Avisos", 1700);
    keepAlive(c);
    // High on the screen: lower down it would hide the buttons a person reaches for next.
    // Tall enough to hide a screen's title line behind it whole, under a rim of the accent
    // colour, so that the notice reads as a card of its own over any picture.
    UiImage* rim = kit::panel(c, "AvisoBorde", kit::at(0.5f, 1, 0, -182, 996, 276), kit::kAccent2, 48);
    rim->raycastTarget = false;
    rim->color.a = 0;
    UiImage* back =
        kit::panel(c, "Aviso", kit::at(0.5f, 1, 0, -190, 980, 260), Color{0.1f, 0.05f, 0.2f, 0}, 40);
    back->raycastTarget = false; // a notice never takes a tap meant for what is under it
    Label* text = kit::label(&back->gameObject(), "Text", "", kit::at(0.5f, 0.5f, 0, 0, 920, 150), 44, true);
    text->raycastTarget = false;
    text->bestFit = true;
    text->setEnabled(false);
    auto* toast = c->addComponent<toastMessage>();
    toast->txt = text;
    auto* follow = c->addComponent<NoticeBacking>();
    follow->text = text;
    follow->backing = back;
    follow->border = rim;
    kept.toast = toast;
    Ref<toastMessage> ref(toast);
    setNoticeSink([ref](const std::string& line) {
        toastMessage* t = ref.get();
        if (!t) return;
        t->stopAllRoutines(); // the newest notice replaces one still showing
        t->showToast(line, 3);
    });
}

SequencePlayer* addPlaceholderDance(Scene& s, double seconds) {
    GameObject* cube = s.create("StageCube");
    cube->transform().localPosition = {0, 1, 0};
    auto* shape = cube->addComponent<MeshRenderer>();
    shape->mesh = std::make_shared<const Mesh>(shapes::box({3, 3, 3}));
    auto material = Material::create(ShaderKind::Lit);
    material->name = "StageCube";
    material->setMainColor(kit::kAccent.vec4());
    shape->setSharedMaterial(material);
    GameObject* light = s.create("StageLight");
    light->addComponent<Light>();
    light->transform().setLocalEulerAngles({45, 30, 0});

    // The spin outlasts any dance, so the cube keeps moving for however long the sequence
    // is made to run: a turn every four seconds, tumbling forward more slowly.
    constexpr float kSpinSeconds = 3600;
    auto spin = std::make_shared<AnimationClip>("Spin", kSpinSeconds);
    // At 90 degrees a second a turn takes 4 s, and at 25 a forward tumble takes 14.4 s. The keys
    // hold the summed angles, 324000 and 90000 degrees, because an end angle reduced to 0 to 360
    // would lose the turns.
    spin->eulerKey("", 0, {0, 0, 0}).eulerKey("", kSpinSeconds, {25 * kSpinSeconds, 90 * kSpinSeconds, 0});
    auto sequence = std::make_shared<Sequence>("PlaceholderDance");
    auto& track = sequence->addAnimationTrack("StageCube");
    track.bindTo(cube);
    track.addClip(spin, 0);
    sequence->addAudioTrack("StageSound", "stage_sound", 0);
    // Cuts the hour-long spin to the wanted length: in the default 20 s the cube makes 1800 / 360
    // = 5 turns.
    sequence->setDuration(seconds);

    GameObject* stage = s.create("StageSequence");
    auto* player = stage->addComponent<SequencePlayer>();
    player->setSequence(sequence);
    player->playOnAwake = true;
    return player;
}

} // namespace bailo::content
