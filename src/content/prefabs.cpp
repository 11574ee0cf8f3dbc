#include "content/prefabs.h"

#include "ads/ad_settings.h"
#include "ads/ads_bindings.h"
#include "ads/in_admob_controller.h"
#include "ads/in_gdpr_popup.h"
#include "ads/in_nuestra_controller.h"
#include "ads/in_segunda_red_controller.h"
#include "ads/publi_components.h"
#include "ads/publi_controller.h"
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
#include "platform/sdk/ad_card.h"
#include "platform/web/web_view.h"
#include "stage/music_manager.h"
#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/screen_layout.h"

namespace bailo::content {

namespace {

struct DialogAnimCache {
    std::shared_ptr<AnimatorController> ctl;
    std::shared_ptr<AnimationClip> hide;
};

std::shared_ptr<AnimatorController> dialogAnimator() {
    auto& c = engine().state<DialogAnimCache>();
    if (c.ctl) return c.ctl;
    auto show = std::make_shared<AnimationClip>("DialogShow", 0.25f);
    show->scaleKey("Panel", 0, {0.7f, 0.7f, 1}, Interpolation::Smooth)
        .scaleKey("Panel", 0.25f, {1, 1, 1}, Interpolation::Smooth);
    show->propertyKey("", "alpha", 0, 0).propertyKey("", "alpha", 0.2f, 1);
    auto showed = std::make_shared<AnimationClip>("DialogShowed", 1.0f, true);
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
    base.addTransition("Idle", "Opening").whenTrigger("show");
    base.addTransition("Opening", "Showed").atExitTime(1.0f);
    base.addTransition("Showed", "Hiding").whenTrigger("hide");
    c.ctl = ctl;
    c.hide = hide;
    return ctl;
}

std::shared_ptr<const AnimationClip> dialogHideClip() {
    (void)dialogAnimator();
    return engine().state<DialogAnimCache>().hide;
}

template <typename D>
D* buildDialog(Scene& scene, const char* name, bool twoButtons) {
    GameObject* root = kit::overlayCanvas(scene, name, 100);
    root->addComponent<CanvasGroup>();
    root->addComponent<AnimatedProperties>();
    root->addComponent<AlphaFromAnimation>();
    auto* dim = kit::stretched(root, "Dim")->gameObject().addComponent<UiImage>();
    dim->color = Color{0, 0, 0, 0.55f};
    auto* panel = kit::panel(root, "Panel", kit::at(0.5f, 0.5f, 0, 0, 900, 760), kit::kPanel, 48);
    GameObject* p = &panel->gameObject();
    kit::label(p, "Title", "", kit::at(0.5f, 1, 0, -50, 800, 110), 64, true, kit::kAccent2);
    kit::label(p, "Message", "", kit::at(0.5f, 0.5f, 0, 40, 800, 360), 48, false);
    auto* anim = root->addComponent<Animator>();
    anim->timeMode = TimeMode::Unscaled;
    anim->setController(dialogAnimator());
    D* d = root->addComponent<D>();
    d->anim = anim;
    d->hidingAnimation = dialogHideClip();
    d->title = p->find("Title");
    d->message = p->find("Message");
    Ref<D> ref(d);
    if constexpr (std::is_same_v<D, YesNoDialog>) {
        kit::button(p, "YesButton", "OK", kit::at(0.5f, 0, 200, 60, 340, 130), [ref] {
            if (D* x = ref.get()) x->OnYesClick();
        });
        kit::button(
            p, "NoButton", "X", kit::at(0.5f, 0, -200, 60, 340, 130),
            [ref] {
                if (D* x = ref.get()) x->OnNoClick();
            },
            kit::kMuted);
    } else {
        (void)twoButtons;
        kit::button(p, "OkButton", "OK", kit::at(0.5f, 0, 0, 60, 400, 130), [ref] {
            if (D* x = ref.get()) x->OnOkClick();
        });
    }
    root->setActive(false);
    return d;
}

} // namespace

void spawnDialogController(Scene& scene) {
    GameObject* go = scene.create("DialogController");
    auto* dc = go->addComponent<DialogController>();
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
    for (int i = 1; i <= kDanceCount; ++i) {
        auto* song = go->createChild("Song" + std::to_string(i))->addComponent<SoundSource>();
        mm->b.emplace_back(song);
        mm->songEntries.push_back({danceSongKey(i), [i] { return danceScore(i); }});
    }
}

void spawnPubliController(Scene& scene) {
    registerAdsBindings();
    const AdSettings& s = adSettings();

    // The first network.
    GameObject* admobGo = scene.create("InAdmobController");
    auto* admob = admobGo->addComponent<InAdmobController>();
    admob->ModoTest = s.admobModoTest;
    admob->AdmobBannerAndroid = s.admobBanner;
    admob->AdmobInterAndroid = s.admobInter;
    admob->AdmobIncentivadoAndroid = s.admobIncentivado;
    admob->AdmobCargaAppAndroid = s.admobCargaApp;
    admob->ActivarAnunciosCargaApp = s.admobCargaAppActiva;
    admob->paginaConsentimiento = s.webPage(s.paginaConsentimientoAdmob);

    // The second network, with its placeholder panels (banner, interstitial, rewarded).
    GameObject* unityGo = scene.create("InSegundaRedController");
    auto* unity = unityGo->addComponent<InSegundaRedController>();
    unity->appID_Android = s.unityAppId;
    unity->modoTest = s.unityModoTest;
    unity->androidBannerName = s.unityBanner;
    unity->androidInterName = s.unityInter;
    unity->androidRewardedName = s.unityRewarded;
    unity->nombrePublicoRed = s.unityNombrePublico;
    unity->paginaConsentimiento = s.webPage(s.paginaConsentimientoUnity);
    for (const char* panel : {"PanelBanner", "PanelInter", "PanelIncentivado"})
        unityGo->createChild(panel)->setActive(false);

    // The house network: interstitial layer, banner layer, rewarded layer. Each layer's
    // child 0 holds the page; the strip above an interstitial or rewarded page holds its
    // close button, drawn over the page.
    GameObject* houseGo = scene.create("InNuestraController");
    auto* house = houseGo->addComponent<InNuestraController>();
    house->paginaConsentimiento = s.webPage(s.paginaConsentimientoNuestra);
    Ref<InNuestraController> houseRef(house);
    auto makeLayer = [&](const char* name, bool strip) {
        GameObject* l = houseGo->createChild(name);
        auto* c = l->addComponent<Canvas>();
        c->sortingOrder = web::kWebViewSortingOrder + 50;
        GameObject* holder = &kit::stretched(l, "Contenedor")->gameObject();
        if (strip)
            holder->createChild("Franja")
                ->addComponent<RectTransform>()
                ->gameObject()
                .addComponent<UiImage>()
                ->color = kit::kBackground;
        l->setActive(false);
        return l;
    };
    GameObject* inter = makeLayer("CapaInter", true);
    kit::button(
        inter, "BotonCerrarInter", "X", kit::at(0, 1, 40, -40, 80, 80),
        [houseRef] {
            if (InNuestraController* h = houseRef.get()) h->clickCerrarInter();
        },
        kit::kAccent, 40);
    makeLayer("CapaBanner", false);
    GameObject* rewarded = makeLayer("CapaIncentivado", true);
    Button* closeRewarded = kit::button(
        rewarded, "BotonCerrarIncentivado", "X", kit::at(0, 1, 40, -40, 80, 80),
        [houseRef] {
            if (InNuestraController* h = houseRef.get()) h->clickCerrarIncentivado();
        },
        kit::kAccent, 40);
    // While it counts down, the countdown covers the button's cross.
    GameObject* countdown = &kit::stretched(&closeRewarded->gameObject(), "Contador")->gameObject();
    auto* countdownBack = countdown->addComponent<UiImage>();
    countdownBack->color = kit::kAccent2;
    countdownBack->cornerRadius = 40;
    kit::label(countdown, "Texto", "22", kit::at(0.5f, 0.5f, 0, 0, 70, 70), 30, true, kit::kBackground)
        ->rectTransform()
        ->stretch();
    countdown->setActive(false);

    // Rewarded-ad counter and reloads.
    scene.create("ControladorIncentivado")->addComponent<ControladorIncentivado>();

    // The app's own consent popup, asked once of devices in Europe.
    GameObject* popupGo = scene.create("InGDPRPopup");
    auto* popup = popupGo->addComponent<InGDPRPopup>();
    popup->mostrarSiFaltaRespuesta = true;
    popup->sobrevivirEscenas = true;
    GameObject* popupLayer = popupGo->createChild("PopupGDPR");
    popupLayer->addComponent<Canvas>()->sortingOrder = sdk::kConsentFormSortingOrder + 100;
    popupLayer->addComponent<ShapeLayout>();
    kit::stretched(popupLayer, "Dim")->gameObject().addComponent<UiImage>()->color = Color{0, 0, 0, 0.7f};
    GameObject* box =
        &kit::panel(popupLayer, "Panel", kit::at(0.5f, 0.5f, 0, 0, 960, 1500), kit::kPanel, 48)->gameObject();
    popup->texto_general = &kit::label(box, "TextoGeneral",
                                       byLanguage("Usamos datos de tu dispositivo, como su identificador, "
                                                  "para mostrarte anuncios personalizados y medirlos. "
                                                  "Nuestros socios publicitarios:",
                                                  "We use data about your device, such as its id, to show "
                                                  "you personalised ads and to measure them. "
                                                  "Our advertising partners:"),
                                       kit::at(0.5f, 1, 0, -260, 860, 380), 44)
                                ->gameObject();
    kit::label(box, "Titulo", byLanguage("Tu privacidad", "Your privacy"), kit::at(0.5f, 1, 0, -80, 860, 120),
               70, true, kit::kAccent2);
    GameObject* links = &kit::rect(box, "Links", kit::at(0.5f, 0.5f, 0, 0, 860, 460))->gameObject();
    // Landscape: the explanation on the left, the partners and the answer on the right.
    kit::landscape(box, kit::at(0.5f, 0.5f, 0, 0, 1760, 1000));
    kit::landscape(popup->texto_general.get(), kit::at(0.5f, 1, -430, -200, 800, 700));
    kit::landscape(box->find("Titulo"), kit::at(0.5f, 1, 0, -50, 1600, 120));
    kit::landscape(links, kit::at(0.5f, 1, 430, -190, 860, 460));
    popup->contenedorLinks = links;
    Ref<InGDPRPopup> popupRef(popup);
    std::vector<std::pair<Ref<InControladorRedParent>, std::string>> networks = {
        {Ref<InControladorRedParent>(house), "Halvane"},
        {Ref<InControladorRedParent>(admob), "Google Admob"},
        {Ref<InControladorRedParent>(unity), s.unityNombrePublico}};
    for (std::size_t n = 0; n < networks.size(); ++n) {
        auto [adapter, label] = networks[n];
        kit::button(
            links,
            "Link" + std::string(n == 0   ? "Zevezoz"
                                 : n == 1 ? "Admob"
                                          : "Unity"),
            label, kit::at(0.5f, 1, 0, -10 - 140 * static_cast<float>(n), 760, 125),
            [popupRef, adapter = adapter] { // clang 14 cannot capture a structured binding
                if (InGDPRPopup* p = popupRef.get()) p->clickPoliticas(adapter.get());
            },
            kit::kBackground, 44);
    }
    popup->pregunta =
        &kit::label(box, "Pregunta",
                    byLanguage("¿Aceptas los anuncios personalizados?", "Do you accept personalised ads?"),
                    kit::at(0.5f, 0, 0, 330, 860, 120), 48, true)
             ->gameObject();
    kit::landscape(popup->pregunta.get(), kit::at(0.5f, 0, 430, 250, 820, 120));
    popup->aceptar =
        &kit::button(box, "Aceptar", byLanguage("ACEPTAR", "ACCEPT"), kit::at(0.5f, 0, 220, 140, 380, 140),
                     [popupRef] {
                         if (InGDPRPopup* p = popupRef.get()) p->clickAceptar();
                     })
             ->gameObject();
    popup->rechazar =
        &kit::button(
             box, "Rechazar", byLanguage("RECHAZAR", "REFUSE"), kit::at(0.5f, 0, -220, 140, 380, 140),
             [popupRef] {
                 if (InGDPRPopup* p = popupRef.get()) p->clickRechazar();
             },
             kit::kMuted)
             ->gameObject();
    kit::landscape(popup->aceptar.get(), kit::at(0.5f, 0, 650, 80, 380, 140));
    kit::landscape(popup->rechazar.get(), kit::at(0.5f, 0, 210, 80, 380, 140));
    popupLayer->setActive(false);

    // The controller, with the adapters in the order their networks are listed.
    GameObject* go = scene.create("PubliController");
    auto* p = go->addComponent<PubliController>();
    p->idApp = s.idApp;
    p->versionApp = s.versionApp;
    p->ordenPorDefectoBanners = s.ordenPorDefectoBanners;
    p->ordenPorDefectoInters = s.ordenPorDefectoInters;
    p->ordenPorDefectoIncentivados = s.ordenPorDefectoIncentivados;
    p->ordenPorDefectoNativos = s.ordenPorDefectoNativos;
    if (!s.tiemposEntreInters.empty()) p->tiempos_entre_inters = s.tiemposEntreInters;
    if (!s.categories.empty()) p->categories = s.categories;
    p->escenasConBanners = s.escenasConBanners;
    p->escenasSinInters = s.escenasSinInters;
    p->controladoresRedes = {Ref<GameObject>(admobGo), Ref<GameObject>(unityGo), Ref<GameObject>(houseGo)};
}

void spawnFaceHolders(Scene& scene) {
    auto make = [&](const char* name, auto tag) {
        using T = typename decltype(tag)::type;
        GameObject* go = scene.create(name);
        auto* r = go->addComponent<MeshRenderer>();
        auto mat = Material::create(ShaderKind::Lit);
        mat->name = std::string(name) + " face";
        mat->setMainColor({1.0f, 0.87f, 0.77f, 1});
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
