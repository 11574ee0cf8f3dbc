// The rate-us panel prefab, the analytics sender's long-lived object, and the bindable
// operations of the layout constraints, the small widgets, the rate-us panel and the
// analytics sender.
#pragma once

#include "platform/core/scene.h"

namespace bailo::content {

// Builds the panel, hidden, under a canvas (or any full-screen rectangle) and returns its
// root, which carries RateUs. Showing it is setActive(true) on the root; it hides itself.
GameObject* buildRateUsPanel(GameObject* canvasParent);

// The analytics sender (MyAnalytic) with the social SDK start and identity collection
// (InAnaliticaController), kept for the whole run.
void spawnAnalytics(Scene& scene);

void registerLayoutRateAnalyticsBindings();

} // namespace bailo::content
