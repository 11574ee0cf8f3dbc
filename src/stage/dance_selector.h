// The dance selector: the paged list of dances (panel i is dance i + 1), its markers and
// page pictures in the device language, the live preview of the panel being moved to, the
// launch and back buttons; and the 3 x 3 button page of the selector's toolkit.
//
// Dance numbers from 1 are the app's: "baile" = n, song n - 1, scene "ESC_" + n.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/ui/paged_list.h"
#include "platform/ui/widgets.h"

namespace bailo {

class LoadPreview;

// The dance index (from 0) that a stored "baile" stands for. A value that names no panel
// (0, negative, past the list, garbage from an older version) gives the first panel.
[[nodiscard]] int danceIndexFromStored(int baile, int panelCount) noexcept;

class InicializarScroll : public Component {
    BAILO_COMPONENT(InicializarScroll)
public:
    Ref<PagedSnapList> danceList;
    int lastSelectedDance = 0;
    std::vector<Ref<Graphic>> images; // marker of each panel; only the target's is enabled
    Ref<GameObject> loading;
    Ref<LoadPreview> loadPreview;

    void awake() override;
    void start() override;

    void LaunchScene();
    void BackScene();
    void ChangeSpriteOn();

private:
    void readLastSelected();
};

class ControladorPaginas : public Component {
    BAILO_COMPONENT(ControladorPaginas)
public:
    Ref<PagedSnapList> danceList;
    std::vector<Ref<UiImage>> images;
    std::vector<std::shared_ptr<Sprite>> imIngOn, imEspOn, imIngOff, imEspOff;

    void start() override;
    void onDestroy() override;
    void UpdateImage();
    void GoToPage(int i);

private:
    ListenerId listener_ = 0;
};

class LoadPreview : public Component {
    BAILO_COMPONENT(LoadPreview)
public:
    // Builds a preview copy in the scene at a place; returns its root. An entry may be empty.
    using PreviewTemplate = std::function<GameObject*(Scene& scene, Vec3 position, Quat rotation)>;
    static constexpr Vec3 kPreviewPosition{1024, 1024, -1000}; // far from the selector's own camera

    std::vector<PreviewTemplate> previewTemplates;
    Ref<PagedSnapList> danceList;
    Ref<GameObject> currentPreview;
    Ref<RawImage> rawImage;

    void StartPreview();
    void StartRendering();
    void StopRendering();
};

// A page of 3 x 3 buttons. After 0.01 s each button takes the largest scale at which it
// fits the page's first item (times 0.9 when that is above 1); after 0.05 s the rows' side
// padding and the page's top and bottom padding centre the grid, measured on the first
// button.
class Page : public Component {
    BAILO_COMPONENT(Page)
public:
    std::vector<Ref<RectTransform>> items;    // the nine cells; item 0 sets the size
    std::vector<Ref<RectTransform>> buttons;  // the button in each cell
    std::vector<Ref<LinearLayoutGroup>> rows; // three horizontal rows
    Ref<LinearLayoutGroup> column;            // the page's own vertical group
    float spacing = 0;                        // between buttons, canvas units

    void start() override;
    void ScaleButtons();
    void SetMargins();

private:
    Routine sizeLater();
};

// The live preview picture moves into the panel being moved to, so it slides in with it.
class PreviewInPanel : public Component {
    BAILO_COMPONENT(PreviewInPanel)
public:
    Ref<PagedSnapList> list;
    Ref<RawImage> image;
    std::vector<Ref<RectTransform>> slots;

    void awake() override;
    void moveTo(int panel);
};

} // namespace bailo
