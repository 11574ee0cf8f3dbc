// Small helpers shared by the scene builders.
#pragma once

#include <functional>
#include <string>

#include "content/ui_kit.h"
#include "platform/render/scene_renderer.h"
#include "ui/localization.h"

namespace bailo::content::scenes {

using kit::at;

// Builds the pieces that scene builders share: a camera, bilingual labels and buttons, and click
// callbacks. The text helpers create the widget with its English text, then attach a LocalizeText
// holding both languages. The callbacks from call go in as onClick and look their target up again
// at each press.
inline GameObject* mainCamera(Scene& s, Color background = kit::kBackground) {
    GameObject* cam = s.create("Main Camera");
    cam->setTag("MainCamera");
    auto* c = cam->addComponent<Camera>();
    c->backgroundColor = background;
    cam->transform().localPosition = {0, 1, -10};
    return cam;
}

// A label whose text follows the language rule when its screen starts.
inline Label* localized(GameObject* parent, const std::string& name, const char* es, const char* en,
                        const kit::Place& place, int size, bool bold = false, Color color = kit::kText) {
    Label* l = kit::label(parent, name, en, place, size, bold, color);
    auto* loc = l->gameObject().addComponent<LocalizeText>();
    loc->es_text = es;
    loc->en_text = en;
    return l;
}

inline Button* localizedButton(GameObject* parent, const std::string& name, const char* es, const char* en,
                               const kit::Place& place, std::function<void()> onClick,
                               Color color = kit::kAccent) {
    Button* b = kit::button(parent, name, en, place, std::move(onClick), color);
    // A button without a "Text" child is still returned, but it keeps the text it was built with
    // and gets no LocalizeText.
    if (GameObject* t = b->gameObject().find("Text")) {
        auto* loc = t->addComponent<LocalizeText>();
        loc->es_text = es;
        loc->en_text = en;
    }
    return b;
}

template <typename T>
std::function<void()> call(T* target, void (T::*fn)()) {
    Ref<T> ref(target);
    // The lambda holds the Ref, not the raw pointer, so a press does nothing once get() returns
    // null.
    return [ref, fn] {
        if (T* t = ref.get()) (t->*fn)();
    };
}

// A is deduced from both fn and arg, so the types must match exactly: for a method taking float,
// 1.0f compiles and 1 does not. The argument is copied now and reused for each press.
template <typename T, typename A>
std::function<void()> call(T* target, void (T::*fn)(A), A arg) {
    Ref<T> ref(target);
    return [ref, fn, arg] {
        if (T* t = ref.get()) (t->*fn)(arg);
    };
}

// Where a screen's title goes in portrait, under the top bar.
inline constexpr kit::Place kTitlePlace = at(0.5f, 1, 0, -230, 900, 160);

inline GameObject* title(GameObject* canvas, const char* es, const char* en,
                         const kit::Place& place = kTitlePlace) {
    return &localized(canvas, "Title", es, en, place, 84, true)->gameObject();
}

} // namespace bailo::content::scenes
