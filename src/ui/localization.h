// Components that show the Spanish or English variant of a text or picture, chosen by the
// language rule when their screen starts.
#pragma once

#include <memory>
#include <string>

#include "platform/render/material.h"
#include "platform/ui/widgets.h"

namespace bailo {

class LocalizeText : public Component {
    BAILO_COMPONENT(LocalizeText)
public:
    std::string en_text;
    std::string es_text;
    // Also when woken: a panel shown in the middle of a frame is drawn in that frame, before
    // its components start, and must not flash the other language.
    void awake() override { start(); }
    void start() override;
};

class LocalizarImagen : public Component {
    BAILO_COMPONENT(LocalizarImagen)
public:
    std::shared_ptr<Sprite> imIng;
    std::shared_ptr<Sprite> imEsp;
    void awake() override { start(); }
    void start() override;
};

// The picture drawn in the scene by this object: the main texture of its renderer's material.
class LocalizarSpriteRender : public Component {
    BAILO_COMPONENT(LocalizarSpriteRender)
public:
    std::shared_ptr<Texture> imIng;
    std::shared_ptr<Texture> imEsp;
    void start() override;
};

class LocalizarImagenConFecha : public Component {
    BAILO_COMPONENT(LocalizarImagenConFecha)
public:
    std::shared_ptr<Sprite> imIng;
    std::shared_ptr<Sprite> imEsp;
    std::shared_ptr<Sprite> imIngNavidad;
    std::shared_ptr<Sprite> imEspNavidad;
    void awake() override { start(); }
    void start() override;
};

} // namespace bailo
