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

} // namespace bailo
