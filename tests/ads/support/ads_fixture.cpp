/*
 * Registers the app's scene names and starts the engine in "0_Inicio", which the caller's builder
 * fills; bootApp passes the ad prefab as that builder.
 */
#include "ads/support/ads_fixture.h"

#include "content/prefabs.h"

namespace bailo::testing_ads {

void AdsFixture::boot(const std::function<void(Scene&)>& builder) {
    SceneLoader& sm = engine->scenes();
    sm.registerScene("0_Inicio", [builder](Scene& s) { builder(s); });
    for (const char* name : {"1_Splash", "2_Select_Num_Jug", "3_Selector_Gen", "3b_Textos",
                             "4_Selector_Bailes", "ESC_1", "ESC_2"})
        sm.registerScene(name, [](Scene&) {});
    // On failure ASSERT_TRUE leaves only boot; the calling test goes on.
    ASSERT_TRUE(engine->start("0_Inicio"));
}

void AdsFixture::bootApp() {
    boot([](Scene& s) { content::spawnPubliController(s); });
}

} // namespace bailo::testing_ads
