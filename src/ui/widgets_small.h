// Small UI behaviours the screens share: copying a rectangle onto another picture,
// replacing a picture by a texture at its pixel size, a picture that follows the
// notifications switch, showing and hiding groups, the bar colour, and a cloud that
// restarts its animation by replacing itself. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/scene.h"
#include "platform/ui/widgets.h"

namespace bailo {

class ResetRect : public Component {
    BAILO_COMPONENT(ResetRect)
public:
    Ref<RectTransform> rect;
    Ref<UiImage> imgNueva;
    std::shared_ptr<Sprite> sprite;

    void InitRect();
};

class ChangeSprite : public Component {
    BAILO_COMPONENT(ChangeSprite)
public:
    // The size comes from the texture itself; width and height are not read.
    void ReplaceSprite(const std::shared_ptr<Texture>& texture, int width, int height);
};

class ToggleImage : public Component {
    BAILO_COMPONENT(ToggleImage)
public:
    std::shared_ptr<Sprite> imageOn;
    std::shared_ptr<Sprite> imageOff;
    Ref<UiImage> image;

    void awake() override;
    void start() override;
    void ToogleImage();
};

class ToogleVisibillity : public Component {
    BAILO_COMPONENT(ToogleVisibillity)
public:
    std::vector<Ref<GameObject>> gameObjects;
    std::vector<Ref<GameObject>> defaultVisibles;

    void Toogle();
    void Inactive();
    void Active();
};

class cambiarColorBarra : public Component {
    BAILO_COMPONENT(cambiarColorBarra)
public:
    void start() override;
};

class SpawnAndDestroy : public Component {
    BAILO_COMPONENT(SpawnAndDestroy)
public:
    // Builds one cloud under `parent` (at the scene's root when null) and returns it.
    using Template = std::function<GameObject*(Scene& scene, GameObject* parent)>;
    Template nubes;
    Ref<GameObject> parent;

    void SpawnAndDestroyEvent();
};

// A ring of dots that a bright spot runs round, one turn every `period` seconds of the
// engine's clock (wall time in a window): what tells a person that a screen which only
// waits is alive. The dots are its children's pictures, in ring order; their colour's
// alpha is set each frame, from `dim` up to 1 at the spot, with a short tail behind it.
class LoadingSign : public Component {
    BAILO_COMPONENT(LoadingSign)
public:
    std::vector<Ref<UiImage>> dots;
    float period = 1.2f; // seconds a turn
    float dim = 0.25f;   // alpha of the dots away from the spot

    void update() override;
    // The alpha of dot `i` of `n` at `seconds`: what update() sets.
    [[nodiscard]] float alphaOf(std::size_t i, std::size_t n, double seconds) const noexcept;
};

} // namespace bailo
