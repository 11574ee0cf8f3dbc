// The ad networks' adapters, the app's own consent popup and the controller over them, as
// spawnPubliController lays them out at start.
#include <string>
#include <utility>
#include <vector>

#include "ads/ad_settings.h"
#include "ads/ads_bindings.h"
#include "ads/in_admob_controller.h"
#include "ads/in_gdpr_popup.h"
#include "ads/in_nuestra_controller.h"
#include "ads/in_segunda_red_controller.h"
#include "ads/publi_components.h"
#include "ads/publi_controller.h"
#include "content/prefabs.h"
#include "content/ui_kit.h"
#include "platform/sdk/ad_card.h"
#include "platform/web/web_view.h"
#include "ui/language.h"
#include "ui/screen_layout.h"

namespace bailo::content {

namespace {

// The first network.
InAdmobController* spawnAdmob(Scene& scene, const AdSettings& s) {
    auto* admob = scene.create("InAdmobController")->addComponent<InAdmobController>();
    admob->ModoTest = s.admobModoTest;
    admob->AdmobBannerAndroid = s.admobBanner;
    admob->AdmobInterAndroid = s.admobInter;
    admob->AdmobIncentivadoAndroid = s.admobIncentivado;
    admob->AdmobCargaAppAndroid = s.admobCargaApp;
    admob->ActivarAnunciosCargaApp = s.admobCargaAppActiva;
    admob->paginaConsentimiento = s.webPage(s.paginaConsentimientoAdmob);
    return admob;
}

// The second network, with its placeholder panels (banner, interstitial, rewarded).
InSegundaRedController* spawnSecondNetwork(Scene& scene, const AdSettings& s) {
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
    return unity;
}

// One layer of the house network over the web pages, hidden. Its child 0 holds the page;
// the strip above an interstitial or rewarded page holds its close button, drawn over the
// page.
GameObject* houseLayer(GameObject* houseGo, const char* name, bool strip) {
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
}

// The house network: interstitial layer, banner layer, rewarded layer.
InNuestraController* spawnHouseNetwork(Scene& scene, const AdSettings& s) {
    GameObject* houseGo = scene.create("InNuestraController");
    auto* house = houseGo->addComponent<InNuestraController>();
    house->paginaConsentimiento = s.webPage(s.paginaConsentimientoNuestra);
    Ref<InNuestraController> houseRef(house);
    GameObject* inter = houseLayer(houseGo, "CapaInter", true);
    kit::button(
        inter, "BotonCerrarInter", "X", kit::at(0, 1, 40, -40, 80, 80),
        [houseRef] {
            if (InNuestraController* h = houseRef.get()) h->clickCerrarInter();
        },
        kit::kAccent, 40);
    houseLayer(houseGo, "CapaBanner", false);
    GameObject* rewarded = houseLayer(houseGo, "CapaIncentivado", true);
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
    return house;
}

// The consent popup. Portrait: title, explanation, the partners' links, the question and
// the answers, top down. Landscape: the explanation on the left, the partners and the
// answer on the right.
const kit::Layout kConsentLayout{
    {"Panel", kit::at(0.5f, 0.5f, 0, 0, 960, 1500), kit::at(0.5f, 0.5f, 0, 0, 1760, 1000)},
    {"Titulo", kit::at(0.5f, 1, 0, -80, 860, 120), kit::at(0.5f, 1, 0, -50, 1600, 120)},
    // Between the title and the links, in both languages.
    {"TextoGeneral", kit::at(0.5f, 1, 0, -215, 860, 290), kit::at(0.5f, 1, -430, -200, 800, 700)},
    {"Links", kit::at(0.5f, 0.5f, 0, 0, 860, 460), kit::at(0.5f, 1, 430, -190, 860, 460)},
    // The first link, the others kLinkStep below it.
    {"Link", kit::at(0.5f, 1, 0, -10, 760, 125)},
    {"Pregunta", kit::at(0.5f, 0, 0, 330, 860, 120), kit::at(0.5f, 0, 430, 250, 820, 120)},
    {"Aceptar", kit::at(0.5f, 0, 220, 140, 380, 140), kit::at(0.5f, 0, 650, 80, 380, 140)},
    {"Rechazar", kit::at(0.5f, 0, -220, 140, 380, 140), kit::at(0.5f, 0, 210, 80, 380, 140)},
};
constexpr float kLinkStep = 140;

// One link a network: its name opens its privacy policy.
using NetworkLink = std::pair<Ref<InControladorRedParent>, std::string>;

// The app's own consent popup, asked once of devices in Europe.
void spawnConsentPopup(Scene& scene, const std::vector<NetworkLink>& networks) {
    const kit::Layout& L = kConsentLayout;
    GameObject* popupGo = scene.create("InGDPRPopup");
    auto* popup = popupGo->addComponent<InGDPRPopup>();
    popup->mostrarSiFaltaRespuesta = true;
    popup->sobrevivirEscenas = true;
    GameObject* popupLayer = popupGo->createChild("PopupGDPR");
    popupLayer->addComponent<Canvas>()->sortingOrder = sdk::kConsentFormSortingOrder + 100;
    popupLayer->addComponent<ShapeLayout>();
    kit::stretched(popupLayer, "Dim")->gameObject().addComponent<UiImage>()->color = Color{0, 0, 0, 0.7f};
    GameObject* box = &kit::panel(popupLayer, "Panel", L["Panel"], kit::kPanel, 48)->gameObject();
    L.place(box);
    popup->texto_general = &kit::label(box, "TextoGeneral",
                                       byLanguage("Usamos datos de tu dispositivo, como su identificador, "
                                                  "para mostrarte anuncios personalizados y medirlos. "
                                                  "Nuestros socios publicitarios:",
                                                  "We use data about your device, such as its id, to show "
                                                  "you personalised ads and to measure them. "
                                                  "Our advertising partners:"),
                                       L["TextoGeneral"], 44)
                                ->gameObject();
    L.place(popup->texto_general.get());
    L.place(kit::label(box, "Titulo", byLanguage("Tu privacidad", "Your privacy"), L["Titulo"], 70, true,
                       kit::kAccent2));
    GameObject* links = &kit::rect(box, "Links", L["Links"])->gameObject();
    L.place(links);
    popup->contenedorLinks = links;
    Ref<InGDPRPopup> popupRef(popup);
    for (std::size_t n = 0; n < networks.size(); ++n) {
        auto [adapter, label] = networks[n];
        kit::button(
            links,
            "Link" + std::string(n == 0   ? "Zevezoz"
                                 : n == 1 ? "Admob"
                                          : "Unity"),
            label, L("Link", {0, -kLinkStep * static_cast<float>(n)}),
            [popupRef, adapter = adapter] { // clang 14 cannot capture a structured binding
                if (InGDPRPopup* p = popupRef.get()) p->clickPoliticas(adapter.get());
            },
            kit::kBackground, 44);
    }
    popup->pregunta =
        &kit::label(box, "Pregunta",
                    byLanguage("¿Aceptas los anuncios personalizados?", "Do you accept personalised ads?"),
                    L["Pregunta"], 48, true)
             ->gameObject();
    L.place(popup->pregunta.get());
    popup->aceptar = &kit::button(box, "Aceptar", byLanguage("ACEPTAR", "ACCEPT"), L["Aceptar"], [popupRef] {
                          if (InGDPRPopup* p = popupRef.get()) p->clickAceptar();
                      })->gameObject();
    popup->rechazar = &kit::button(
                           box, "Rechazar", byLanguage("RECHAZAR", "REFUSE"), L["Rechazar"],
                           [popupRef] {
                               if (InGDPRPopup* p = popupRef.get()) p->clickRechazar();
                           },
                           kit::kMuted)
                           ->gameObject();
    L.place(popup->aceptar.get());
    L.place(popup->rechazar.get());
    popupLayer->setActive(false);
}

// The controller, with the adapters in the order their networks are listed.
void spawnController(Scene& scene, const AdSettings& s, std::vector<Ref<GameObject>> adapters) {
    auto* p = scene.create("PubliController")->addComponent<PubliController>();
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
    p->controladoresRedes = std::move(adapters);
}

} // namespace

void spawnPubliController(Scene& scene) {
    registerAdsBindings();
    const AdSettings& s = adSettings();
    // In this order: the scene's objects keep it, and the controller finds them by it.
    InAdmobController* admob = spawnAdmob(scene, s);
    InSegundaRedController* unity = spawnSecondNetwork(scene, s);
    InNuestraController* house = spawnHouseNetwork(scene, s);
    // Rewarded-ad counter and reloads.
    scene.create("ControladorIncentivado")->addComponent<ControladorIncentivado>();
    spawnConsentPopup(scene, {{Ref<InControladorRedParent>(house), "Halvane"},
                              {Ref<InControladorRedParent>(admob), "Google Admob"},
                              {Ref<InControladorRedParent>(unity), s.unityNombrePublico}});
    spawnController(scene, s,
                    {Ref<GameObject>(&admob->gameObject()), Ref<GameObject>(&unity->gameObject()),
                     Ref<GameObject>(&house->gameObject())});
}

} // namespace bailo::content
