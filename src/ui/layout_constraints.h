// The app's own layout constraints. Screens are designed for one reference size; these
// components adapt them to the device when the screen starts: stacked panels cut by
// percentages whose content shrinks until it fits, a bar split into left, centre and right
// columns around a centre item, groups that share their smallest scale, list items fitted
// into their panel, and an image area that follows its picture's aspect.
//
// Units are canvas units. "Local position" is the Transform's position relative to the
// parent rectangle's pivot, as the rectangle sync writes it; the helpers below keep the
// anchored position in step so that the next sync does not undo a placement.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/widgets.h"

namespace bailo {

namespace layout {
// Places `rt` so that its Transform's local position becomes `local` (z as given).
void setLocalPosition(RectTransform& rt, Vec3 local);
// The same from a world (canvas) position.
void setWorldPosition(RectTransform& rt, Vec3 world);
// Sets the uniform local scale of an object.
void setUniformScale(GameObject& go, float s);
} // namespace layout

class LinkedScales;
class RescaleScroll;

class MultiPanelConstraint : public Component {
    BAILO_COMPONENT(MultiPanelConstraint)
public:
    Ref<RectTransform> baseRect;
    std::vector<Ref<GameObject>> panels; // stacking order
    std::vector<bool> rescalablePanel;   // may be shorter than panels
    std::vector<float> panelsSize;       // percent of the area per panel
    float heightRect = 0;
    float widthRect = 0;
    float x = 0;
    float y = 0;
    float marginsH = 0.8f; // largest share of a panel's height a fitted child may take
    float marginsV = 0.8f; // largest share of a panel's width a fitted child may take
    bool vertical = true;
    Ref<LinkedScales> linked;
    Ref<RectTransform> referencia; // area used instead of ours under a top cut-out
    std::vector<Ref<MultiPanelConstraint>> nested;

    void start() override;
    void Inflate();

private:
    void fitChildren(GameObject& panel, float f);
    bool inflating_ = false; // a nested list that leads back here must not recurse forever
};

class DuoPanelConstraintItem : public Component {
    BAILO_COMPONENT(DuoPanelConstraintItem)
public:
    Ref<RectTransform> baseRect;
    std::vector<Ref<GameObject>> panels; // left, centre, right column
    Ref<GameObject> item;                // centre content
    Ref<GameObject> itemLeft;            // optional side contents
    Ref<GameObject> itemRight;
    float margins = 1.05f;
    float ratioLeftRight = 0.5f; // the left column's part of the free width
    float heightRect = 0;
    float widthRect = 0;
    float x = 0;
    float widthRectItem = 0;

    void start() override;
    void RecalculateSizes();
};

class TriPanelConstraintItem : public Component {
    BAILO_COMPONENT(TriPanelConstraintItem)
public:
    Ref<RectTransform> baseRect;
    std::vector<Ref<GameObject>> panels;
    Ref<GameObject> item;
    float margins = 1.05f;
    float ratioLeftRight = 0.5f;
    float heightRect = 0;
    float widthRect = 0;
    float x = 0;
    float widthRectItem = 0;

    void start() override;
};

class LinkedScales : public Component {
    BAILO_COMPONENT(LinkedScales)
public:
    std::vector<Ref<GameObject>> items;
    std::vector<bool> hasChange; // one per item; entries are never cleared

    void awake() override;
    void RefreshChanges(GameObject* obj);
    void SetMinScale();
    void ForceMinScale();
};

class RescaleScroll : public Component {
    BAILO_COMPONENT(RescaleScroll)
public:
    std::vector<Ref<GameObject>> itemsToRescale;
    Ref<GameObject> panel;

    void Ready();
    void SetItemsPanel();
};

class RawImageAspectFit : public Component {
    BAILO_COMPONENT(RawImageAspectFit)
public:
    void update() override;

private:
    void refit(RectTransform& r, RawImage& image);
    Ref<RectTransform> rt;
    Ref<RawImage> img;
    UiRect lastBounds{};
    std::weak_ptr<Texture> lastTexture;       // weak: the fit must not keep an old picture alive
    int lastTextureW = -1, lastTextureH = -1; // a picture resized in place is a new picture
};

} // namespace bailo
