// One builder per scene of the app.
#pragma once

#include "platform/core/scene.h"

namespace bailo::content::scenes {

void buildInicio(Scene& s);
void buildSplash(Scene& s);
void buildNumJug(Scene& s);
void buildSelectorGen(Scene& s);
void buildTextos(Scene& s);
void buildSelectorBailes(Scene& s);
void buildDance(Scene& s, int n);

void registerAll(SceneLoader& sm);

} // namespace bailo::content::scenes
