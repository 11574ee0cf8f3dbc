// House-ad campaigns as the ad server describes them: a campaign with its creatives
// (resources) sorted by format, and the reader of the campaign document.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bailo {

// One creative of a campaign.
struct InRecurso {
    std::string id;         // sent back as "id_recurso"
    std::string url;        // an absolute "http..." address, or a page packaged with the app ("....html")
    std::string tipo;       // "Banner", "Interstitial", "Nativo" or "Incentivado", exactly
    std::string plataforma; // informative
};

class InCampanya {
public:
    InCampanya(std::string id, int idApp, std::vector<InRecurso> recursos);

    std::string id = "0";
    int id_app = -1; // the app the campaign promotes
    std::vector<InRecurso> recursos;
    std::vector<InRecurso> banners, inters, nativos, incentivados;

    // A resource of that format chosen uniformly at random, or none.
    [[nodiscard]] const InRecurso* getBanner() const;
    [[nodiscard]] const InRecurso* getInter() const;
    [[nodiscard]] const InRecurso* getNativo() const;
    [[nodiscard]] const InRecurso* getIncentivado() const;

private:
    [[nodiscard]] static const InRecurso* pick(const std::vector<InRecurso>& list);
};

// Reads the campaign document as it comes (no characters stripped). No campaigns (nullopt)
// when it cannot be read or has no elements. Bounded: at most kMaxCampanyas campaigns of
// kMaxRecursos resources each are kept.
inline constexpr std::size_t kMaxCampanyas = 500;
inline constexpr std::size_t kMaxRecursos = 200;
[[nodiscard]] std::optional<std::vector<InCampanya>> leerCampanyas(std::string_view body);

// The random stream the house ads choose creatives with (per engine, seeded).
[[nodiscard]] std::mt19937& houseAdsRandom();

} // namespace bailo
