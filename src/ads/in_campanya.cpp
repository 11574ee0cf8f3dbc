/*
 * Turns the server's JSON into house-ad campaigns and picks their resources at random.
 * leerCampanyas builds the campaigns, whose constructor sorts resources by type; the getters then
 * draw from those lists with one generator shared through engine state.
 */
#include "ads/in_campanya.h"

#include "ads/ad_settings.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/net/json_reader.h"

namespace bailo {

namespace {
struct HouseRandom {
    bool seeded = false;
    std::mt19937 rng;
};
} // namespace

std::mt19937& houseAdsRandom() {
    auto& r = engine().state<HouseRandom>();
    if (!r.seeded) {
        // Unsigned arithmetic wraps, so any seed is accepted: 1 gives 2246822522, and 2 gives
        // 198677745 with 32-bit unsigned. Equal seeds repeat the same picks.
        r.rng.seed(adSettings().seed * 2246822519u + 3);
        r.seeded = true;
    }
    return r.rng;
}

InCampanya::InCampanya(std::string campaignId, int idApp, std::vector<InRecurso> list)
    : id(std::move(campaignId)), id_app(idApp), recursos(std::move(list)) {
    // The match is exact, including case. A resource of another type stays in recursos but no
    // getter returns it.
    for (const InRecurso& r : recursos) {
        if (r.tipo == "Banner")
            banners.push_back(r);
        else if (r.tipo == "Interstitial")
            inters.push_back(r);
        else if (r.tipo == "Nativo")
            nativos.push_back(r);
        else if (r.tipo == "Incentivado")
            incentivados.push_back(r);
    }
}

const InRecurso* InCampanya::pick(const std::vector<InRecurso>& list) {
    // Must come first: size() - 1 would wrap on an empty list. The pointer returned below refers
    // into the campaign's own list and is valid only as long as that list.
    if (list.empty()) return nullptr;
    std::uniform_int_distribution<std::size_t> d(0, list.size() - 1);
    return &list[d(houseAdsRandom())];
}

const InRecurso* InCampanya::getBanner() const { return pick(banners); }
const InRecurso* InCampanya::getInter() const { return pick(inters); }
const InRecurso* InCampanya::getNativo() const { return pick(nativos); }
const InRecurso* InCampanya::getIncentivado() const { return pick(incentivados); }

std::optional<std::vector<InCampanya>> leerCampanyas(std::string_view body) {
    using net::JsonValue;
    JsonValue doc = JsonValue::parse(body);
    if (!doc.valid()) return std::nullopt;
    std::vector<JsonValue> items = doc.isObject() ? std::vector<JsonValue>{} : doc.items();
    if (doc.isObject())
        for (const std::string& k : doc.keys()) items.push_back(doc[k]);
    // An empty array or object gives nullopt, just like invalid JSON, so callers never receive an
    // empty vector.
    if (items.empty()) return std::nullopt;
    if (items.size() > kMaxCampanyas) {
        log::warn("aaa InNuestraController-campanyas: ", items.size(), " campañas; se leen las ",
                  kMaxCampanyas, " primeras");
        items.resize(kMaxCampanyas);
    }
    std::vector<InCampanya> out;
    out.reserve(items.size());
    for (const JsonValue& c : items) {
        std::vector<InRecurso> recursos;
        for (const JsonValue& r : c["recursos"].items()) {
            // The cap counts resources of every type together, in the order received.
            if (recursos.size() == kMaxRecursos) break;
            recursos.push_back(InRecurso{r.getString("id", "", JsonValue::NullString::AsEmpty),
                                         r.getString("url", "", JsonValue::NullString::AsEmpty),
                                         r.getString("tipo", "", JsonValue::NullString::AsEmpty),
                                         r.getString("plataforma", "", JsonValue::NullString::AsEmpty)});
        }
        out.emplace_back(c.getString("_id", "0", JsonValue::NullString::AsEmpty),
                         c.isNull("id_app") ? 0 : c.getInt("id_app", -1), std::move(recursos));
    }
    return out;
}

} // namespace bailo
