/*
 * Serves house ads as web pages: a campaign list fetched once from the ad server feeds a rotating
 * choice of creative, whose address gets tracking parameters and opens in a web view on one of
 * three screen layers. Without a usable campaign, each placement falls back to a default page of
 * its format. Remote addresses load directly, while packaged pages are first copied to the data
 * folder by a coroutine. The controller handed to inicializar supplies placements, locale and
 * clock, and hears about openings, closings and rewards; requests made before it arrives carry no
 * placement data. Update runs the countdown that holds a rewarded page open.
 */
#include "ads/in_nuestra_controller.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ads/ad_settings.h"
#include "ads/nuestra_url.h"
#include "ads/publi_controller.h"
#include "analytics/in_analitica_controller.h"
#include "platform/core/engine.h"
#include "platform/core/file_io.h"
#include "platform/core/log.h"
#include "platform/core/strings.h"
#include "platform/device/device.h"
#include "platform/device/services.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"
#include "platform/sdk/host_identity.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/widgets.h"
#include "ui/language.h"

namespace bailo {

namespace fs = std::filesystem;

namespace {

// The key passed with every report to the mediation controller and used to leave this network out
// when the other banners are hidden. The controller's configuration must use the same word, though
// case does not matter.
constexpr const char* kRed = "Zevezoz";
constexpr const char* kPlataforma = "Android";
// Added to the current time when a rewarded page opens; clickCerrarIncentivado refuses to close it
// until update has seen that moment pass.
constexpr int kSegundosIncentivado = 15;

// Kept in the engine's state, so all instances under one engine see the same values and a new
// engine starts afresh.
struct NuestraShared {
    Ref<InNuestraController> esta;
    bool inicializado = false;
};
NuestraShared& shared() { return engine().state<NuestraShared>(); }

std::string lower(std::string_view s) { return strings::asciiLower(s); }
using strings::replaceAll;

// Only blanks are escaped, because the addresses are already assembled with their separators and
// encoded values; encoding the whole text would break "?" and "&".
std::string blanksEscaped(std::string s) {
    replaceAll(s, " ", "%20");
    return s;
}

// Null until the identity record is collected. The callers test for it on each call, so requests
// switch to the record as soon as it exists.
const AnaliticaIdentity* identidad() {
    const AnaliticaIdentity& id = InAnaliticaController::identity();
    return id.inicializada ? &id : nullptr;
}

} // namespace

InNuestraController* InNuestraController::esta() { return shared().esta.get(); }
bool& InNuestraController::inicializado() { return shared().inicializado; }

// ---- identity of the requests ----
// The analytics part collects the identity record when its scene starts; until it has (or
// in a build without it) the controller's own settings and the device stand in.

int InNuestraController::idApp() const {
    // Sources in order of preference: the identity record, the controller, then the static
    // settings. The last one also covers calls made before inicializar.
    if (const AnaliticaIdentity* id = identidad()) return id->IDApp;
    if (PubliController* c = controller_.get()) return c->idApp;
    return adSettings().idApp;
}

std::string InNuestraController::version() const {
    if (const AnaliticaIdentity* id = identidad()) return id->Version;
    if (PubliController* c = controller_.get()) return c->versionApp;
    return adSettings().versionApp;
}

std::string InNuestraController::idTelefono() const {
    if (const AnaliticaIdentity* id = identidad()) return id->id_telefono;
    // A device that does not give the setting yields an empty text, and the request then goes out
    // with an empty id_dispositivo.
    return sdk::secureSetting("android_id").value_or("");
}

// Country and language come from the controller even when the identity record exists, so the
// campaign request and the tracking parameters agree with what the mediation uses.
std::string InNuestraController::pais() const {
    PubliController* c = controller_.get();
    return c ? c->pais : PubliController::getPais();
}

std::string InNuestraController::idioma() const {
    PubliController* c = controller_.get();
    return c ? c->idioma : PubliController::getIdioma();
}

// Empty when there is no controller yet or it has no placement of that kind at index i; params
// then leaves out all tracking parameters.
std::string InNuestraController::ubicacionId(const std::string& kind, int i) const {
    PubliController* c = controller_.get();
    const InUbicacion* u = c ? c->ubicacion(kind, i) : nullptr;
    return u ? u->id : std::string();
}

// Whole seconds. The countdown's end and its remaining time must both be read from here, since the
// controller's clock and the device's may differ.
std::int64_t InNuestraController::ahora() {
    if (PubliController* c = controller_.get()) return c->Time_now();
    return static_cast<std::int64_t>(std::floor(engine().wallClock().utcSeconds()));
}

// ---- life ----

void InNuestraController::awake() {
    red = kRed;
    nombrePublico = "Halvane";
    // A page set on the component wins over the one from the settings. It is resolved here so that
    // linkPoliticas is ready before the consent popup asks for it.
    linkPoliticas = paginaConsentimiento.empty()
                        ? adSettings().webPage(adSettings().paginaConsentimientoNuestra)
                        : paginaConsentimiento;
    configureAdPlatform();
}

void InNuestraController::start() {
    // Only the first instance to start in the engine is kept across scenes; later ones live and
    // die with their scene.
    if (!inicializado()) {
        keepAlive(&gameObject());
        inicializado() = true;
    }
    // Layer 0 holds interstitials and opened links, 1 the banner, 2 rewarded pages. In layers 0
    // and 2, child 0 is the holder of the page and child 1 the close button; the rewarded button's
    // own child 1 is the counter. Reordering these children breaks the lookups without an error,
    // as missing ones just become null.
    GameObject* inter = capa(0);
    GameObject* incent = capa(2);
    botonCerrarInterstitial = inter ? inter->child(1) : nullptr;
    botonCerrarIncentivado = incent ? incent->child(1) : nullptr;
    contador = botonCerrarIncentivado ? botonCerrarIncentivado->child(1) : nullptr;
    contadorIncentivadoTexto = contador ? contador->getComponentInChildren<Label>(true) : nullptr;
    // A starting text only: update writes the remaining seconds over it on each frame of a
    // countdown.
    if (Label* l = contadorIncentivadoTexto.get()) l->text = "22";
    // Must follow the lookups above, because it places the buttons and sizes the label they found.
    ajustarBotonCerrar();
    shared().esta = this;
    // Its interstitial and rewarded pages cover the screen: the back key is theirs then.
    Ref<InNuestraController> open(this);
    keyLayers().add(*this, key_rank::kOverlay, [open] {
        const InNuestraController* n = open.get();
        return n && (n->webViewInter || n->webViewIncentivado);
    });
    Ref<InNuestraController> self(this);
    // The handler outlives neither check: it holds a weak reference, and if the controller is gone
    // the address goes to the platform instead of being lost.
    setNuestraUrlHandler([self](const std::string& address) {
        if (InNuestraController* n = self.get())
            n->mostrarURL(address);
        else
            platformServices().openUrl(address);
    });
}

void InNuestraController::onDestroy() {
    // The handler belongs to the instance that started last. An older one being destroyed must
    // leave it alone, or links would stop reaching the newer one.
    if (shared().esta.get() == this) setNuestraUrlHandler(nullptr);
}

// Sizes the close buttons, their band and the counter text from the current screen. It is repeated
// before each full-screen page, since the screen may have turned since the last one. On a 1080 by
// 1920 portrait screen the button side is 1920 / 16 = 120, its centre lies 60 in from the left and
// top, the band is 120 high and the text size is 32.
void InNuestraController::ajustarBotonCerrar() {
    const int h = ui().screenHeight(), w = ui().screenWidth();
    const bool landscape = h < w;
    const int side = landscape ? h / 10 : h / 16;
    const Vec2 pos = landscape ? Vec2{static_cast<float>(h / 32 + 45), static_cast<float>(-(h / 24))}
                               : Vec2{static_cast<float>(h / 32), static_cast<float>(-(h / 32))};
    // abrirPagina starts the page below this band using the same fractions, h / 12 in landscape
    // and h / 16 in portrait. Change both together, or the page will cover the band or leave a
    // gap.
    const int strip = landscape ? h / 12 : h / 16;
    // The layers count in screen pixels, as the close-button arithmetic does.
    for (int i = 0; i < 3; ++i)
        if (GameObject* l = capa(i))
            if (auto* c = l->getComponent<Canvas>())
                c->referenceResolution = {static_cast<float>(std::max(1, w)),
                                          static_cast<float>(std::max(1, h))};
    for (const Ref<GameObject>& b : {botonCerrarInterstitial, botonCerrarIncentivado}) {
        GameObject* g = b.get();
        auto* rt = g ? g->getComponent<RectTransform>() : nullptr;
        if (!rt) continue;
        // Anchored to the top left corner with the pivot at the button's centre, so pos is the
        // centre and a negative y moves it down.
        rt->anchorMin = rt->anchorMax = {0, 1};
        rt->pivot = {0.5f, 0.5f};
        rt->anchoredPosition = pos;
        rt->sizeDelta = {static_cast<float>(side), static_cast<float>(side)};
    }
    for (int i : {0, 2}) {
        GameObject* l = capa(i);
        GameObject* holder = l ? l->child(0) : nullptr;
        GameObject* band = holder ? holder->find("Franja") : nullptr;
        if (auto* rt = band ? band->getComponent<RectTransform>() : nullptr) {
            rt->anchorMin = {0, 1};
            rt->anchorMax = {1, 1};
            rt->pivot = {0.5f, 1};
            rt->anchoredPosition = {0, 0};
            rt->sizeDelta = {0, static_cast<float>(strip)};
        }
    }
    if (Label* t = contadorIncentivadoTexto.get()) t->fontSize = std::max(1, h / 60);
}

// ---- campaigns ----

std::string InNuestraController::campaignRequestUrl() const {
    std::string q =
        "get_campanas_cliente?pais=" + encodeQueryValue(pais()) + "&idioma=" + encodeQueryValue(idioma());
    if (PubliController* c = controller_.get(); c && c->categories)
        for (const std::string& cat : *c->categories) q += "&categorias[]=" + encodeQueryValue(cat);
    q += std::string("&plataforma=") + kPlataforma + "&user=admin&id=" + std::to_string(idApp()) +
         "&version=" + encodeQueryValue(version());
    return adSettings().adServerRequest(q);
}

void InNuestraController::inicializar(PubliController* c) {
    // Stored before anything can fail, so that placements, clock and reports work even when no
    // campaigns arrive and the default pages are used.
    controller_ = c;
    const std::string url = campaignRequestUrl();
    log::info("aaa InNuestraController-70: ", url);
    if (!isHttps(url)) {
        log::error("aaa InNuestraController-70: the ad server's address is not https; no campaigns");
        return;
    }
    net::RequestOptions o;
    // The answer is limited to 20 seconds and 2 MiB. On any failure the campaign list stays as it
    // was, and nothing here tries again.
    o.timeout = std::chrono::seconds(20);
    o.maxBytes = 2u * 1024u * 1024u;
    o.httpsOnly = true;
    Ref<InNuestraController> self(this);
    adsHttp().get(url, o, [self](net::HttpResponse r) {
        // The object may have been destroyed while the request was under way, so the answer is
        // dropped if the reference no longer resolves.
        InNuestraController* me = self.get();
        if (!me) return;
        if (!r.ok) {
            log::warn("aaa InNuestraController-70: sin campañas: ", r.error);
            return;
        }
        me->leerCampanyasDe(r.body);
    });
}

void InNuestraController::leerCampanyasDe(const std::string& body) {
    // Replaces the whole list, also with nothing when the document is unreadable. The rotation
    // index is not reset here; direccionPorRotacion brings it back into range if the new list is
    // shorter.
    campanyas = leerCampanyas(body);
    if (!campanyas)
        log::warn("aaa InNuestraController-campanyas: documento de campañas vacío o ilegible");
    else
        log::info("aaa InNuestraController-campanyas: ", campanyas->size(), " campañas");
}

std::string InNuestraController::params(int appDestino, const std::string& ubicacion,
                                        const std::string& recurso, const std::string& campanya) const {
    if (ubicacion.empty()) return {}; // no such placement: nothing to build them from
    // The result starts with "&", so it can only follow an address that already has a query;
    // direccionConEventos provides one.
    return "&app_origen=" + std::to_string(idApp()) + "&version_app=" + encodeQueryValue(version()) +
           "&app_destino=" + std::to_string(appDestino) + "&id_ubicacion=" + encodeQueryValue(ubicacion) +
           "&id_recurso=" + encodeQueryValue(recurso) + "&id_campanya=" + encodeQueryValue(campanya) +
           "&idioma=" + encodeQueryValue(idioma()) + "&pais=" + encodeQueryValue(pais()) +
           "&plataforma=" + kPlataforma + "&id_dispositivo=" + encodeQueryValue(idTelefono());
}

// Adds enviar_eventos with the right separator before the parameters: "promo.html" becomes
// "promo.html?enviar_eventos=true" and "promo.html?x=1" becomes
// "promo.html?x=1&enviar_eventos=true", each followed by p.
std::string InNuestraController::direccionConEventos(const std::string& url, const std::string& p) {
    return url +
           (lower(url).find('?') != std::string::npos ? "&enviar_eventos=true" : "?enviar_eventos=true") + p;
}

std::string InNuestraController::direccionBannerPorDefecto(int i) const {
    // Default pages belong to no campaign, so app_destino is -1 and fixed words stand where the
    // resource and campaign ids would be.
    return direccionConEventos(adSettings().webPage("/publi/htmls/defaultBannerAndroid.html"),
                               params(-1, ubicacionId("banner", i), "bannerDefecto", "defecto"));
}

std::string InNuestraController::direccionInterPorDefecto(int i) const {
    return direccionConEventos(
        adSettings().webPage("/publi/htmls/defaultInterAndroid.html"),
        params(-1, ubicacionId("interstitial", i), "interPorDefecto", "CampanyaPorDefecto"));
}

std::string InNuestraController::direccionIncentivadoPorDefecto(int i) const {
    return direccionConEventos(
        adSettings().webPage("/publi/htmls/defaultIncentivadoAndroid.html"),
        params(-1, ubicacionId("incentivado", i), "interPorDefecto", "CampanyaPorDefecto"));
}

// Takes the next campaign that has a creative of this format, or returns empty so that the caller
// uses its default page. One index serves all formats, so a banner request also moves the turn for
// interstitials. With three campaigns, the index at 1 and only campaign 0 having a banner, it
// tries 1, 2 and 0, serves 0 and leaves the index at 1.
std::string InNuestraController::direccionPorRotacion(const std::string& kind, int i) {
    if (!campanyas || campanyas->empty()) return {};
    const int n = static_cast<int>(campanyas->size());
    if (indiceCampanya < 0 || indiceCampanya >= n) indiceCampanya = 0;
    for (int t = 0; t <= n; ++t) {
        const InCampanya& c = (*campanyas)[static_cast<std::size_t>(indiceCampanya)];
        const InRecurso* r = kind == "banner"         ? c.getBanner()
                             : kind == "interstitial" ? c.getInter()
                                                      : c.getIncentivado();
        // Advanced before the return, so the campaign just served goes to the back of the queue.
        indiceCampanya = (indiceCampanya + 1) % n;
        if (r) return direccionConEventos(r->url, params(c.id_app, ubicacionId(kind, i), r->id, c.id));
    }
    return {};
}

// ---- pages ----

bool InNuestraController::nombreEmpaquetadoSeguro(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos)
        return false;
    fs::path p(name);
    if (p.is_absolute() || name.front() == '/' || name.front() == '~') return false;
    for (const fs::path& part : p.lexically_normal())
        if (part == "..") return false;
    return true;
}

web::WebViewObject* InNuestraController::crearWebView(Formato f, GameObject* layer) {
    const char* name = f == Formato::Banner  ? "WebViewBanner"
                       : f == Formato::Inter ? "WebViewInter"
                                             : "WebViewIncentivado";
    // Full-screen pages go inside the layer's holder, next to the band, while a banner sits
    // directly on its layer. Without a layer the page still gets an object, in the persistent
    // scene.
    GameObject* parent = layer ? (f == Formato::Banner ? layer : layer->child(0)) : nullptr;
    GameObject* go = parent ? parent->createChild(name) : engine().scenes().persistentScene().create(name);
    auto* wv = go->addComponent<web::WebViewObject>();
    go->transform().localPosition.z = -1; // one unit toward the viewer, over the layer
    const char* fromJs = f == Formato::Banner  ? "aaa InNuestraController-193: CallFromJS["
                         : f == Formato::Inter ? "aaa InNuestraController-373: CallFromJS["
                                               : "aaa InNuestraController-419: CallFromJS[";
    const char* onErr = f == Formato::Banner  ? "aaa InNuestraController-199:2 CallOnError["
                        : f == Formato::Inter ? "aaa InNuestraController-379:2 CallOnError["
                                              : "aaa InNuestraController-425:2 CallOnError[";
    const char* onLoad = f == Formato::Banner  ? "aaa InNuestraController-207: CallOnLoaded["
                         : f == Formato::Inter ? "aaa InNuestraController-387: CallOnLoaded["
                                               : "aaa InNuestraController-433: CallOnLoaded[";
    // A weak reference, because the page can be closed before it finishes loading and its callback
    // must not touch it then.
    Ref<web::WebViewObject> ref(wv);
    // Page addresses carry the device id as a tracking parameter: it never goes to the log.
    wv->Init([fromJs](const std::string& msg) { log::info(fromJs, log::withoutIds(msg), "]"); },
             [onErr](const std::string& msg) { log::info(onErr, log::withoutIds(msg), "]"); },
             [onLoad, ref](const std::string& msg) {
                 log::info(onLoad, log::withoutIds(msg), "]");
                 // Pages ask for the browser's user agent through the channel.
                 if (web::WebViewObject* w = ref.get())
                     w->EvaluateJS("Bailoteo.call('ua=' + navigator.userAgent);");
             },
             false, true, "");
    // Offline, the user sees the app's own page in the device language, not a raw error.
    const bool es = deviceIsSpanish();
    wv->SetStatusTexts({.loading = es ? "Cargando…" : "Loading…",
                        .offlineTitle = es ? "Sin conexión" : "You are offline",
                        .offlineText = es ? "Esta página no se ha podido cargar. Comprueba la conexión a "
                                            "internet y vuelve a intentarlo."
                                          : "This page could not be loaded. Check your internet connection "
                                            "and try again."});
    return wv;
}

void InNuestraController::cargarPagina(web::WebViewObject* wv, const std::string& address, Formato f) {
    // The prefix also covers "https", so a packaged page's name must not begin with "http".
    if (address.rfind("http", 0) == 0) {
        wv->LoadURL(blanksEscaped(address));
        return;
    }
    // The query is cut off before the name is checked and copied, since it is not part of the file
    // name, and put back when the copy is loaded.
    std::size_t q = address.find('?');
    std::string name = address.substr(0, q), query = q == std::string::npos ? "" : address.substr(q);
    if (!nombreEmpaquetadoSeguro(name)) {
        log::error(
            "aaa InNuestraController-paquete: página empaquetada rechazada (sale de la carpeta de la app): ",
            name.substr(0, 200));
        falloPagina(f);
        return;
    }
    startRoutine(copiarYCargar(Ref<web::WebViewObject>(wv), name, query, f));
}

// Takes its arguments by value because it goes on over several frames after cargarPagina has
// returned.
Routine InNuestraController::copiarYCargar(Ref<web::WebViewObject> wv, std::string name, std::string query,
                                           Formato f) {
    const std::string packaged = adSettings().packagedDir;
    const std::string dataDir = device().dataDir;
    if (packaged.empty() || dataDir.empty()) {
        log::error("aaa InNuestraController-paquete: no hay carpeta de páginas empaquetadas para ", name);
        falloPagina(f);
        co_return;
    }
    // The page comes last so that its picture and script are already in place when it loads. For
    // "promo.html" the files are promo.jpg, promo.js and promo.html; the first two are optional,
    // the last is not.
    for (const char* ext : {".jpg", ".js", ".html"}) {
        std::string rel = name;
        replaceAll(rel, ".html", ext);
        // A packaged folder given as an address with "://" is not a plain directory, so the check
        // on the file system applies only to the other case.
        const bool local = packaged.find("://") == std::string::npos;
        if (local) {
            // A link inside the packaged folder must not lead out of it.
            if (!strings::isInside(fs::path(packaged) / rel, packaged)) {
                log::error(
                    "aaa InNuestraController-paquete: página empaquetada rechazada (sale de la carpeta "
                    "de la app): ",
                    rel.substr(0, 200));
                if (std::string(ext) != ".html") continue;
                falloPagina(f);
                co_return;
            }
        }
        std::string source =
            !local ? packaged + "/" + rel
                   : "file://" + (fs::absolute(fs::path(packaged)) / rel).lexically_normal().string();
        // Shared by the coroutine and the HTTP callback, so they last as long as either needs
        // them. The callback stores the answer before completing the operation, since completion
        // lets the coroutine go on to read it.
        auto done = std::make_shared<AsyncOperation>();
        auto answer = std::make_shared<net::HttpResponse>();
        net::RequestOptions o;
        o.maxBytes = 4u * 1024u * 1024u;
        adsHttp().get(blanksEscaped(source), o, [done, answer](net::HttpResponse r) {
            *answer = std::move(r);
            done->complete(answer->ok);
        });
        co_await WaitAsync{done};
        const bool page = std::string(ext) == ".html";
        if (!answer->ok) {
            if (page) {
                log::error("aaa InNuestraController-paquete: no se pudo leer ", rel, ": ", answer->error);
                falloPagina(f);
                co_return;
            }
            continue; // a page without a picture or a script of its own
        }
        std::error_code ec;
        fs::path dest = fs::path(dataDir) / rel;
        fs::create_directories(dest.parent_path(), ec);
        // A link inside the data folder must not carry the copy outside it either.
        const std::optional<fs::path> inside = strings::realPathInside(dest, dataDir);
        // Unlike an unreadable or unwritable picture or script, a destination outside the data
        // folder ends the whole load, whichever of the three files it is.
        if (!inside) {
            log::error("aaa InNuestraController-paquete: destino fuera de la carpeta de datos: ", rel);
            falloPagina(f);
            co_return;
        }
        const fs::path& real = *inside;
        // Whole or not at all, and never into a pipe or device planted under its name (opening
        // one to write would hold the frame loop).
        std::string why;
        if (!writeFileAtomically(real.string(), answer->body, why)) {
            log::error("aaa InNuestraController-paquete: no se pudo escribir ", real.string(), ": ", why);
            if (page) {
                falloPagina(f);
                co_return;
            }
            continue;
        }
        if (page) {
            // The web view may have been closed while the files were copied; the copies then stay
            // and nothing is loaded.
            if (web::WebViewObject* w = wv.get())
                w->LoadURL(blanksEscaped("file://" + real.string() + query));
        }
    }
}

void InNuestraController::falloPagina(Formato f) {
    if (f == Formato::Banner) {
        ocultarBanner();
    } else if (f == Formato::Inter) {
        // Goes through the normal close so that the controller, already told of the opening, also
        // hears that the interstitial ended.
        clickCerrarInter();
    } else if (web::WebViewObject* w = webViewIncentivado.get()) {
        // Nothing was shown: no reward for it.
        destroy(&w->gameObject());
        webViewIncentivado.reset();
        incentivadoBloqueadoHasta = 0;
        if (GameObject* c = contador.get()) c->setActive(false);
        if (GameObject* l = capa(2)) l->setActive(false);
    }
}

void InNuestraController::mostrarBanner(int i) {
    log::info("auxConBanner mostrarBanner ", i);
    if (PubliController* c = controller_.get())
        for (const std::string& key : c->GetRedesAparteDe(kRed)) c->OcultarBanner(key);
    std::string address = direccionPorRotacion("banner", i);
    if (address.empty()) address = direccionBannerPorDefecto(i);
    if (web::WebViewObject* old = webViewBanner.get()) destroy(&old->gameObject());
    GameObject* layer = capa(1);
    if (layer) layer->setActive(true);
    web::WebViewObject* wv = crearWebView(Formato::Banner, layer);
    webViewBanner = wv;
    // The top margin leaves the lowest 7 percent for the banner: with a height of 1920 it starts
    // at 1785 and is 135 high.
    wv->SetMargins(0, static_cast<int>(ui().screenHeight() * 0.93), 0, 0);
    cargarPagina(wv, address, Formato::Banner);
    wv->SetVisibility(true);
}

void InNuestraController::mostrarInterstitial(int i) {
    if (PubliController* c = controller_.get()) {
        try {
            // The opening is reported before a page is chosen, and an exception from the
            // controller is swallowed so that it cannot keep the page from opening.
            c->InterstitialOpened(kRed);
        } catch (...) {}
    }
    std::string address = direccionPorRotacion("interstitial", i);
    log::info("aaa InNuestraController-357: ", log::withoutIds(address));
    // Campaigns that offer no interstitial get the default page too: the opening is reported.
    if (address.empty()) address = direccionInterPorDefecto(i);
    log::info("aaa InNuestraController-365: ", log::withoutIds(address));
    mostrarURL(address);
}

// A full-screen page of format `f` on layer `capaIndex`, below a top band for the close
// button; `slot` holds it before it loads, so a page that finishes at once finds itself there.
void InNuestraController::abrirPagina(Ref<web::WebViewObject>& slot, Formato f, int capaIndex,
                                      const std::string& address) {
    GameObject* layer = capa(capaIndex);
    web::WebViewObject* wv = crearWebView(f, layer);
    slot = wv;
    const int h = ui().screenHeight();
    wv->SetMargins(0, ui().screenHeight() < ui().screenWidth() ? h / 12 : h / 16, 0, 0);
    cargarPagina(wv, address, f);
    wv->SetVisibility(true);
    if (layer) layer->setActive(true);
}

void InNuestraController::mostrarIncentivado(int i) {
    std::string address = direccionPorRotacion("incentivado", i);
    log::info("aaa InNuestraController-399: ", log::withoutIds(address));
    if (address.empty()) address = direccionIncentivadoPorDefecto(i);
    log::info("aaa InNuestraController-411: ", log::withoutIds(address));
    // A rewarded page still open is replaced without a reward, as only clickCerrarIncentivado
    // reports one.
    if (web::WebViewObject* old = webViewIncentivado.get()) destroy(&old->gameObject());
    ajustarBotonCerrar();
    abrirPagina(webViewIncentivado, Formato::Incentivado, 2, address);
    incentivadoBloqueadoHasta = ahora() + kSegundosIncentivado;
    log::info("aaa: empezando=> ", incentivadoBloqueadoHasta);
    if (GameObject* c = contador.get()) c->setActive(true);
}

void InNuestraController::mostrarURL(const std::string& address) {
    // Layer 0 holds one page at a time. Replacing an open one counts as closing it, so the
    // controller gets InterstitialCerrado for it, whether it was an ad or a link.
    clickCerrarInter();
    ajustarBotonCerrar();
    abrirPagina(webViewInter, Formato::Inter, 0, address);
}

void InNuestraController::linkDirectoAURL(const std::string& address) { linkDIrectoAURLEstatico(address); }

void InNuestraController::linkDIrectoAURLEstatico(const std::string& address) {
    platformServices().openUrl(address);
}

void InNuestraController::cargarIncentivado() {
    // There is nothing to load in advance: the page is fetched when it is shown, so the network
    // reports itself loaded at once.
    if (PubliController* c = controller_.get()) c->IncentivadoCargado(kRed);
}

// ---- closing ----

void InNuestraController::clickCerrarInter() {
    if (web::WebViewObject* w = webViewInter.get()) {
        destroy(&w->gameObject());
        webViewInter.reset();
        // Reported only when a page was really open, so repeated calls do not produce extra
        // closings. The reference is cleared first, so a call back into this method finds nothing
        // to close.
        if (PubliController* c = controller_.get()) c->InterstitialCerrado(kRed);
    }
    if (GameObject* l = capa(0)) l->setActive(false);
}

void InNuestraController::clickCerrarIncentivado() {
    if (incentivadoBloqueadoHasta > 0) return; // the countdown runs: the button does nothing
    web::WebViewObject* w = webViewIncentivado.get();
    if (!w) return;
    // The page is gone and its layer hidden before the reward is reported, so a second press earns
    // nothing and a page the controller opens from that call is not hidden again.
    destroy(&w->gameObject());
    webViewIncentivado.reset();
    if (GameObject* l = capa(2)) l->setActive(false);
    if (PubliController* c = controller_.get()) c->RecompensaIncentivado(kRed);
}

void InNuestraController::ocultarBanner() {
    if (web::WebViewObject* w = webViewBanner.get()) {
        w->SetVisibility(false);
        destroy(&w->gameObject());
        webViewBanner.reset();
    }
    if (GameObject* l = capa(1)) l->setActive(false);
}

void InNuestraController::update() {
    // Only while one of its full-screen pages is up is the back key the page's.
    if (keyLayers().backFor(key_rank::kOverlay)) {
        // One key press tries both kinds of page; during a countdown the rewarded one ignores it
        // and stays.
        clickCerrarInter();
        clickCerrarIncentivado();
    }
    if (incentivadoBloqueadoHasta >= 1) {
        std::int64_t restante = incentivadoBloqueadoHasta - ahora();
        log::info("aaa: descontando=> ", restante);
        if (Label* t = contadorIncentivadoTexto.get()) t->text = std::to_string(restante);
        // Strictly below zero, so the last second is shown in full. A page opened at 1000 is
        // locked until 1015: at 1015 the label reads 0 and the button still does nothing, and at
        // 1016 the lock is cleared and the counter hidden. Zero means no lock, which also stops
        // this block from running.
        if (restante < 0) {
            incentivadoBloqueadoHasta = 0;
            if (GameObject* c = contador.get()) c->setActive(false);
            log::info("aaa: TIEMPO!!!! ");
        }
    }
}

} // namespace bailo
