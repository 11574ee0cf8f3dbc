// PubliController: start-up defaults, the configuration request and its document, the
// fallback placements, the device country and language.
#include "ads/publi_controller.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>

#include "ads/ad_settings.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/strings.h"
#include "platform/sdk/host_identity.h"

namespace bailo {

namespace {

// The key as it is written in the order strings; it is compared and removed with its exact case.
constexpr const char* kHouse = "Zevezoz";
// A document with more bad placements than this gets one summary line for the rest: a
// huge answer must not turn into a huge log.
constexpr int kMaxSkipLines = 20;

std::string lower(std::string_view s) { return strings::asciiLower(s); }
using strings::replaceAll;

// A whole decimal integer, as int.Parse reads one: blanks around, an optional sign.
bool parseWholeInt(std::string text, int& out) {
    // The unsigned char parameter matters: isspace is undefined for negative values, which bytes
    // of UTF-8 text can be where char is signed.
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t a = 0;
    while (a < text.size() && blank(static_cast<unsigned char>(text[a]))) ++a;
    text = text.substr(a);
    // from_chars accepts a minus sign but not a plus, so the plus is taken off here.
    if (!text.empty() && text[0] == '+') text = text.substr(1);
    if (text.empty()) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // Both tests are needed: ec catches no digits and overflow, ptr catches trailing text such as
    // "720a". In that last case out already holds 720, so callers must go by the return value and
    // not by out.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The first n characters (code points) of UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        // Steps over one lead byte, then over its continuation bytes (10xxxxxx), so a character is
        // never cut in half. For "русский" and n = 2 the cut falls after 4 bytes; text shorter
        // than n comes back whole.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return s.substr(0, i);
}

std::size_t charCount(const std::string& s) {
    std::size_t n = 0;
    // Counts the bytes that are not continuation bytes: "日本語" is 9 bytes and counts as 3.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The name of a language as a device set to it shows it.
std::string nativeLanguageName(const std::string& code) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"en", "English"},   {"es", "español"}, {"de", "Deutsch"},  {"fr", "français"}, {"it", "italiano"},
        {"pt", "português"}, {"ca", "català"},  {"eu", "euskara"},  {"gl", "galego"},   {"nl", "Nederlands"},
        {"ru", "русский"},   {"ja", "日本語"},  {"zh", "中文"},     {"pl", "polski"},   {"sv", "svenska"},
        {"tr", "Türkçe"},    {"ro", "română"},  {"el", "Ελληνικά"}, {"ar", "العربية"},  {"ko", "한국어"},
        {"da", "dansk"},     {"fi", "suomi"},   {"cs", "čeština"},  {"hu", "magyar"},   {"no", "norsk"},
    };
    std::string c = lower(code);
    for (auto& [k, name] : kNames)
        if (c == k) return name;
    // A code outside the table stands for its own name, so getIdioma then works from the code
    // itself.
    return code;
}

} // namespace

// Placement ids end in a number that starts at 1, and the tables start at 0: "ID-Banner-720x90-3"
// gives 2. An id with no dash is read whole, so "4" gives 3. Text that is not an integer gives -1,
// and so does a final 0; callers treat a negative index as no slot.
int InUbicacion::getIndiceUbicacion() const {
    std::size_t dash = id.rfind('-');
    std::string last = dash == std::string::npos ? id : id.substr(dash + 1);
    int v = 0;
    if (!parseWholeInt(last, v) || v == std::numeric_limits<int>::min()) return -1;
    return v - 1;
}

// Splits an order such as "Unity-Zevezoz" at its dashes, keeping empty parts: "A--B" gives three
// entries, and an empty string gives one empty entry. The result therefore has at least one
// element, and a size above 1 means the order had a dash.
std::vector<std::string> PubliController::dividirRedes(const std::string& orden) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t d = orden.find('-', start);
        out.push_back(orden.substr(start, d == std::string::npos ? std::string::npos : d - start));
        if (d == std::string::npos) break;
        start = d + 1;
    }
    return out;
}

// Gives two upper-case characters: "ESP" is cut to "ES", and a country shorter than two becomes
// "00". A missing locale is thrown as an error so that it shares the log line and the "00" of any
// other failure.
std::string PubliController::getPais() {
    try {
        auto locale = sdk::defaultLocale();
        if (!locale) throw std::runtime_error("the device has no default locale");
        std::string c = locale->country;
        if (c.size() > 2) c = c.substr(0, 2);
        if (c.size() < 2) c = "00";
        for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return c;
    } catch (const std::exception& e) {
        log::error("aaa: 1654781", e.what());
        return "00";
    }
}

std::string PubliController::getIdioma() {
    try {
        auto locale = sdk::defaultLocale();
        if (!locale) throw std::runtime_error("the device has no default locale");
        // The two letters come from the language's own name and not from its code: "de" gives
        // "Deutsch" and then "de", but "pt" gives "português" and then "po".
        std::string name = nativeLanguageName(locale->language);
        if (charCount(name) < 2) return "00";
        std::string two = firstChars(name, 2);
        // Lower-cases the ASCII letters; the other scripts' two letters stay as they are.
        return lower(two);
    } catch (const std::exception& e) {
        log::error("aaa: 1654782", e.what());
        return "00";
    }
}

// Gives each of the four kinds as many slots as it has default orders. Those lengths are the
// limits that asignarOrdenRedesEnUbicaciones and archivarUbicaciones check later, so a placement
// numbered past them is ignored. The house network stays in these orders, while
// CrearUbicacionesPorDefecto takes it out where other networks are present.
void PubliController::inicializarVariablesPorDefecto() {
    struct Kind {
        // Rows point at the controller's own members, so one loop can fill all four kinds in
        // place.
        const std::vector<std::string>* defaults;
        std::vector<std::vector<std::string>>* orders;
        std::vector<InUbicacion>* table;
        std::vector<int>* cascade;
        const char* idPrefix;
        const char* tipo;
        int w, h;
        const char* descripcion;
    };
    const Kind kinds[] = {
        {&ordenPorDefectoBanners, &ordenBanners, &ubicacionesBanners, &indicesCascadaBanner,
         "PorDefecto-Banner-728x90px-", "Banner", 728, 90, "Banner"},
        {&ordenPorDefectoInters, &ordenInters, &ubicacionesInters, &indicesCascadaInter,
         "PorDefecto-Interstitial-720x1080px-", "Interstitial", 720, 1080, "Interstitial"},
        {&ordenPorDefectoIncentivados, &ordenIncentivados, &ubicacionesIncentivados,
         &indicesCascadaIncentivados, "PorDefecto-Incentivado-720x1080px-", "Incentivado", 720, 1080,
         "Incentivados"},
        {&ordenPorDefectoNativos, &ordenNativos, &ubicacionesNativos, &indicesCascadanativos,
         "PorDefecto-Nativo-720x720px-", "Nativo", 720, 720, "Nativos"},
    };
    for (const Kind& k : kinds) {
        std::size_t n = k.defaults->size();
        // One cascade position for each slot, starting at the first network of its order.
        k.cascade->assign(n, 0);
        k.table->assign(n, InUbicacion{});
        k.orders->assign(n, {});
    }
    pais = getPais();
    idioma = getIdioma();
    log::info("aaa: ", pais, " - ", idioma);
    for (const Kind& k : kinds) {
        for (std::size_t n = 0; n < k.defaults->size(); ++n) {
            (*k.orders)[n] = dividirRedes((*k.defaults)[n]);
            InUbicacion& u = (*k.table)[n];
            // The number at the end starts at 1, so getIndiceUbicacion on this id gives back n.
            u.id = k.idPrefix + std::to_string(n + 1);
            u.tipo = k.tipo;
            u.width = k.w;
            u.heigth = k.h;
            u.orden = (*k.orders)[n];
            u.descripcion = k.descripcion;
            u.ignorarTiempos = false;
        }
    }
}

// Builds the placements used when the document brings none. It also has a side effect: the tables
// are emptied and resized, and the orders are filled, but the tables stay blank until the caller
// passes the returned list to archivarUbicaciones.
std::vector<InUbicacion> PubliController::CrearUbicacionesPorDefecto() {
    struct Kind {
        const std::vector<std::string>* defaults;
        std::vector<std::vector<std::string>>* orders;
        std::vector<InUbicacion>* table;
        const char* idPrefix;
        const char* tipo;
        int w, h;
        bool interstitial;
    };
    const Kind kinds[] = {
        {&ordenPorDefectoBanners, &ordenBanners, &ubicacionesBanners, "ID-Banner-720x90-", "Banner", 720, 90,
         false},
        {&ordenPorDefectoInters, &ordenInters, &ubicacionesInters, "ID-Inter-720x90-", "Interstitial", 720,
         1080, true},
        {&ordenPorDefectoIncentivados, &ordenIncentivados, &ubicacionesIncentivados, "ID-Incentivado-720x90-",
         "Incentivado", 720, 1080, false},
        {&ordenPorDefectoNativos, &ordenNativos, &ubicacionesNativos, "ID-Nativo-720x90-", "Nativo", 720, 90,
         false},
    };
    std::vector<InUbicacion> out;
    for (const Kind& k : kinds) {
        std::size_t n = k.defaults->size();
        k.table->assign(n, InUbicacion{});
        k.orders->assign(n, {});
        for (std::size_t i = 0; i < n; ++i) {
            // A copy, because replaceAll edits its argument and the default orders must survive
            // for the next call.
            std::string orden = (*k.defaults)[i];
            // Without the server's placements the house network only serves where it is alone.
            if (dividirRedes(orden).size() > 1) {
                // The first call removes the key at the front or in the middle, the second at the
                // end: "Zevezoz-Unity" and "Unity-Zevezoz" both become "Unity", and "A-Zevezoz-B"
                // becomes "A-B".
                replaceAll(orden, std::string(kHouse) + "-", "");
                replaceAll(orden, std::string("-") + kHouse, "");
            }
            InUbicacion u;
            u.id = k.idPrefix + std::to_string(i + 1);
            u.tipo = k.tipo;
            u.width = k.w;
            u.heigth = k.h;
            u.orden = dividirRedes(orden);
            u.descripcion = "";
            // True only for an interstitial slot whose single network is the house one. The test
            // reads the order after the removal above.
            u.ignorarTiempos = k.interstitial && u.orden.size() == 1 && u.orden[0] == kHouse;
            (*k.orders)[i] = u.orden;
            // Must stay last: the move empties u, and its order is copied into the orders table
            // just before.
            out.push_back(std::move(u));
        }
    }
    return out;
}

// Has three outcomes. A key that is absent, null or not a list keeps def; an empty list, or one
// holding a single 0, gives nullopt and so clears the setting; anything else replaces it. A null
// element reads as 0, so [60, null] gives {60, 0} and [null] gives nullopt.
std::optional<std::vector<int>> PubliController::GetIntArray(const net::JsonValue& node,
                                                             const std::optional<std::vector<int>>& def) {
    if (!node.exists() || node.isNull()) return def;
    if (!node.isArray()) {
        log::warn("aaa PubliController-GetIntArray: ", node.path(),
                  " is not a list; keeping the current value");
        return def;
    }
    std::vector<int> out;
    for (const net::JsonValue& v : node.items()) out.push_back(v.isNull() ? 0 : v.asInt(0));
    if (out.empty() || (out.size() == 1 && out[0] == 0)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>>
PubliController::GetStringArray(const net::JsonValue& node,
                                const std::optional<std::vector<std::string>>& def) {
    if (!node.exists() || node.isNull()) return def;
    if (!node.isArray()) {
        log::warn("aaa PubliController-GetStringArray: ", node.path(),
                  " is not a list; keeping the current value");
        return def;
    }
    std::vector<std::string> out;
    for (const net::JsonValue& v : node.items())
        out.push_back(v.asString("", net::JsonValue::NullString::AsEmpty));
    // The same clearing rule as for integers, with the empty string in place of 0: [] and [""]
    // both give nullopt.
    if (out.empty() || (out.size() == 1 && out[0].empty())) return std::nullopt;
    return out;
}

// Falls back to the default placements only when the node is absent, null or neither a list nor an
// object. An empty list is a valid answer: it returns no placements, and the tables keep what they
// hold. One malformed resolution throws and so rejects the whole list, before any placement has
// been filed.
std::vector<InUbicacion> PubliController::GetUbicacionesFromJson(const net::JsonValue& node) {
    if (!node.exists() || node.isNull() || (!node.isArray() && !node.isObject())) {
        if (node.exists() && !node.isNull())
            log::warn("aaa PubliController-GetUbicaciones: ", node.path(),
                      " is not a list; using the fallback placements");
        return CrearUbicacionesPorDefecto();
    }
    std::vector<InUbicacion> out;
    for (const net::JsonValue& n : node.items()) {
        InUbicacion u;
        u.id = n.getString("id_ubicacion", "", net::JsonValue::NullString::AsEmpty);
        u.tipo = n.getString("nombre_ubicacion", "", net::JsonValue::NullString::AsEmpty);
        // Reads sizes such as "720 x 1080px": without "px" and spaces this is "720x1080", giving
        // 720 and 1080. A third part is dropped, so "720x90x2" gives 720 and 90. An absent key
        // reads as 0 by 0 and does not throw.
        std::string res = n.getString("resolucion_ubicacion", "0x0px");
        std::string compact = res;
        replaceAll(compact, "px", "");
        compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
        std::size_t x = compact.find('x');
        std::size_t next = x == std::string::npos ? std::string::npos : compact.find('x', x + 1);
        std::string w = x == std::string::npos ? compact : compact.substr(0, x);
        std::string h =
            x == std::string::npos
                ? ""
                : compact.substr(x + 1, next == std::string::npos ? std::string::npos : next - x - 1);
        // The parse calls also store the width and height in u. The quoted text is cut to 80 bytes
        // to keep the log line short.
        if (x == std::string::npos || !parseWholeInt(w, u.width) || !parseWholeInt(h, u.heigth))
            throw std::runtime_error("malformed resolucion_ubicacion '" + res.substr(0, 80) + "' in " +
                                     n.path());
        // An order that is absent or cleared becomes an empty vector, so the placement is kept but
        // names no network.
        u.orden = GetStringArray(n["orden_redes"], std::nullopt).value_or(std::vector<std::string>{});
        u.descripcion = n.getString("descripcion", "", net::JsonValue::NullString::AsEmpty);
        u.ignorarTiempos = n.getBool("ignorarTiempos", false);
        out.push_back(std::move(u));
    }
    return out;
}

namespace {
// The order and placement tables of one kind name, or null for another kind.
template <typename Orders, typename Tables>
auto pick(const std::string& tipo, Orders orders, Tables tables) {
    std::string t = lower(tipo);
    // The numbers are positions in the callers' two arrays, which must both list banner,
    // interstitial, incentivado and nativo in this order. Case is ignored, and an unknown kind
    // gives two null pointers.
    int k = t == "banner" ? 0 : t == "interstitial" ? 1 : t == "incentivado" ? 2 : t == "nativo" ? 3 : -1;
    return std::make_pair(k < 0 ? nullptr : orders[k], k < 0 ? nullptr : tables[k]);
}
} // namespace

// Overwrites only the slots that the list names; the others keep their current order. When two
// placements have the same kind and number the later one wins, as it does in archivarUbicaciones,
// so order and table agree.
void PubliController::asignarOrdenRedesEnUbicaciones(const std::vector<InUbicacion>& ubicaciones) {
    std::vector<std::vector<std::string>>* orders[] = {&ordenBanners, &ordenInters, &ordenIncentivados,
                                                       &ordenNativos};
    std::vector<InUbicacion>* tables[] = {&ubicacionesBanners, &ubicacionesInters, &ubicacionesIncentivados,
                                          &ubicacionesNativos};
    for (const InUbicacion& u : ubicaciones) {
        auto [order, table] = pick(u.tipo, orders, tables);
        int idx = u.getIndiceUbicacion();
        if (!order || idx < 0 || idx >= static_cast<int>(order->size())) continue; // logged when filed
        (*order)[static_cast<std::size_t>(idx)] = u.orden;
        (void)table;
    }
}

// Files each placement under its kind and index, copying it whole. Kinds the app does not know are
// passed over without a log line or a count; only an index out of range counts as skipped.
void PubliController::archivarUbicaciones(const std::vector<InUbicacion>& ubicaciones) {
    std::vector<std::vector<std::string>>* orders[] = {&ordenBanners, &ordenInters, &ordenIncentivados,
                                                       &ordenNativos};
    std::vector<InUbicacion>* tables[] = {&ubicacionesBanners, &ubicacionesInters, &ubicacionesIncentivados,
                                          &ubicacionesNativos};
    int skipped = 0;
    for (const InUbicacion& u : ubicaciones) {
        auto [order, table] = pick(u.tipo, orders, tables);
        if (!table) continue; // another kind of placement: not one the app shows
        int idx = u.getIndiceUbicacion();
        if (idx < 0 || idx >= static_cast<int>(table->size())) {
            // The tables are as long as the app's default orders; a placement cannot add a slot.
            if (++skipped <= kMaxSkipLines)
                log::warn("aaa PubliController-ubicaciones: ubicación '", u.id.substr(0, 120), "' (",
                          u.tipo.substr(0, 40), ") ignorada: índice ", idx, " fuera de 0..",
                          static_cast<int>(table->size()) - 1);
            continue;
        }
        (*table)[static_cast<std::size_t>(idx)] = u;
    }
    // With 25 bad placements, 20 get their own line and this one reports the other 5.
    if (skipped > kMaxSkipLines)
        log::warn("aaa PubliController-ubicaciones: ", skipped - kMaxSkipLines, " ubicaciones más ignoradas");
}

// Applies a configuration, or the defaults when body is empty. It returns false when the text
// cannot be parsed or a value throws. Nothing is rolled back: settings assigned before a throw
// keep their new values, though the placement tables are not reached if reading the placements
// fails.
bool PubliController::aplicarDocumento(const std::string& body) {
    net::JsonValue doc; // no body: every key reads its default
    if (!body.empty()) {
        // The server wraps the document in one character on each side.
        std::string_view text = body;
        // Takes off the wrapping characters, so "({})" becomes "{}". Text under 4 bytes is parsed
        // as it stands.
        if (text.size() >= 4) text = text.substr(1, text.size() - 2);
        doc = net::JsonValue::parse(text);
        if (!doc.valid()) {
            log::error("aaa PubliController-leerDatosApp: respuesta ilegible: ", doc.error());
            return false;
        }
    }
    try {
        (void)doc.getInt("id", 1);
        // Null and absent differ here: an explicit null gives 0, an absent key gives 60.
        tiempoEntreInterstitials =
            doc.isNull("tiempo_entre_inter") ? 0 : doc.getInt("tiempo_entre_inter", 60);
        (void)doc.getString("nombre", "corvalis");
        variablesEspeciales = doc.getString("variables_especiales", "", net::JsonValue::NullString::AsEmpty);
        // The current value is passed as the default, so a document without this key leaves the
        // setting alone, and the same holds for categories.
        tiempos_entre_inters = GetIntArray(doc["tiempo_entre_inters"], tiempos_entre_inters);
        categories = GetStringArray(doc["categories"], categories);
        // Has to finish before the two calls below: its fallback path empties and resizes the
        // tables they write to.
        std::vector<InUbicacion> ubicaciones = GetUbicacionesFromJson(doc["ubicaciones"]);
        asignarOrdenRedesEnUbicaciones(ubicaciones);
        archivarUbicaciones(ubicaciones);
    } catch (const std::exception& e) {
        log::error("aaa PubliController-leerDatosApp: ", e.what());
        return false;
    }
    return true;
}

std::string PubliController::configurationUrl() const {
    // The version is free text, so it is encoded; a character such as & would otherwise end the
    // parameter early.
    return adSettings().adServerRequest("get_app_cliente?id=" + std::to_string(idApp) +
                                        "&version=" + encodeQueryValue(versionApp) + "&user=admin");
}

// Together with leerDatosApp this forms the retry loop: each failed read starts this routine,
// which starts one more read. The loop ends with the first document that is applied.
Routine PubliController::LaunchErrorMode() {
    co_await WaitSeconds{30};
    startRoutine(leerDatosApp(true));
}

// Reads the configuration and brings the networks up. With error false, the first pass, a failure
// still goes on with the defaults, so the app does not wait for the server. With error true, a
// retry, a failure only schedules the next attempt, and a success updates the settings of an app
// that is already running.
Routine PubliController::leerDatosApp(bool error) {
    co_await WaitSeconds{0.5};
    const std::string url = configurationUrl();
    // Shared with the callback, which keeps both objects alive for as long as it may still run.
    auto done = std::make_shared<AsyncOperation>();
    auto answer = std::make_shared<net::HttpResponse>();
    if (!isHttps(url)) {
        answer->error = "the ad server's address is not https: " + url;
        // Completed before the wait begins, so a refused address takes the same failure path as a
        // request that failed.
        done->complete(false);
    } else {
        // Marks each attempt, so the 30-second rhythm of the retries can be seen in the log.
        log::info("aaa PubliController-leerDatosApp: pidiendo la configuración", error ? " (reintento)" : "");
        net::RequestOptions o;
        // The limits turn a stalled or oversized answer into an ordinary failure, so the routine
        // reaches its retry; 2 MiB is 2,097,152 bytes.
        o.timeout = std::chrono::seconds(20);
        o.maxBytes = 2u * 1024u * 1024u; // a configuration, never more
        o.httpsOnly = true;
        // The answer is stored before done completes, because the routine reads it as soon as it
        // resumes.
        adsHttp().get(url, o, [done, answer](net::HttpResponse r) {
            *answer = std::move(r);
            done->complete(answer->ok);
        });
    }
    co_await WaitAsync{done};

    // A server that answers garbage (or nothing) is treated like one that is down: retried
    // every 30 seconds, with the defaults in force meanwhile.
    bool requestFailed = !answer->ok;
    // Stays false for a failed request, an empty body and a rejected document alike, so one test
    // below covers all three.
    bool applied = false;
    if (!requestFailed) {
        if (answer->body.empty())
            log::error("aaa PubliController-leerDatosApp: respuesta vacía de ", url);
        else
            applied = aplicarDocumento(answer->body);
    } else {
        log::warn("aaa PubliController-leerDatosApp: no se pudo leer la configuración: ", answer->error);
    }
    if (!applied) {
        // The retry is scheduled before the defaults are applied and runs beside the rest of this
        // pass.
        startRoutine(LaunchErrorMode());
        registrarOnSceneLoaded();
        // A retry stops here, so the fallback placements do not replace the ones in force.
        if (error) co_return;
        // The first pass goes on with no document: every key its default, the fallback placements.
        (void)aplicarDocumento(std::string());
    }
    // Comes after the document or the defaults, so the orders are filled before the networks
    // start. The flag keeps a later successful retry from starting them again.
    if (!redesPreparadas_) inicializarControladoresRedes();
    registrarOnSceneLoaded();
    // Reached on the first pass even when the server failed, so true does not mean that a server
    // document was applied.
    inicializado = true;
}

} // namespace bailo
