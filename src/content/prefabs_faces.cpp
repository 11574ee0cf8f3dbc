#include "content/prefabs_faces.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "content/scenes/scene_helpers.h"
#include "content/ui_kit.h"
#include "faces/cargar_caras.h"
#include "faces/face_bindings.h"
#include "faces/face_fit.h"
#include "faces/gallery_hints.h"
#include "faces/img_to_material.h"
#include "faces/manipulators.h"
#include "faces/photo_chooser.h"
#include "faces/photo_components.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/render/face_mask.h"
#include "platform/render/texture.h"
#include "ui/back_key.h"
#include "ui/list_paging.h"

namespace bailo::content {

namespace {

using kit::at;

// The editor's pictures, drawn once per engine.
struct FacePictures {
    std::shared_ptr<Sprite> oval, placeholder;
};

// Coverage of an ellipse ring (or disc, when thickness <= 0) at a pixel centre, smoothed
// over one pixel so the edge does not stair-step.
float ellipseCoverage(float x, float y, float cx, float cy, float rx, float ry, float thickness) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    // The normalised radius minus 1, scaled by the smaller radius. That is exact along the short
    // axis and too small along the long one: with radii 132 and 167, a point 5 pixels beyond the
    // tip of the long axis gives about 3.95.
    const float d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry); // pixels outside the ellipse
    // A pixel centre exactly on the edge gets 0.5; half a pixel further in gives 1, half a pixel
    // further out gives 0.
    if (thickness <= 0) return std::clamp(0.5f - d, 0.0f, 1.0f);
    // The ring lies inside the ellipse, from d = 0 down to d = -thickness. With thickness 5 the
    // middle is at d = -2.5 and is clamped to 1, both rims give 0.5, and beyond d = 0.5 or -5.5
    // nothing is left.
    return std::clamp(thickness * 0.5f + 0.5f - std::fabs(d + thickness * 0.5f), 0.0f, 1.0f);
}

const FacePictures& pictures() {
    auto& p = engine().state<FacePictures>();
    if (p.oval) return p;
    // The face outline the user fits the face into: white, tinted by the image. It is the
    // middle of the fade of the mask the face is seen through on the heads.
    constexpr int kW = 280, kH = 350;
    constexpr float kThickness = 5, kMiddle = 1 - face_mask::kFeather * 0.5f;
    Image oval(kW, kH, PixelFormat::RGBA32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) / kW, ft = (static_cast<float>(y) + 0.5f) / kH;
            // The outline's own distance is about its half-width in picture widths per unit.
            const float px = (face_mask::shapeDistance(fx, ft) - kMiddle) * face_mask::kHalfWidth * kW;
            const float a = std::clamp(kThickness * 0.5f + 0.5f - std::fabs(px), 0.0f, 1.0f);
            oval.setPixel(x, y, {255, 255, 255, static_cast<std::uint8_t>(std::lround(a * 255))});
        }
    p.oval = Sprite::whole(Texture::fromImage(oval), "face oval");
    // Before a photo is chosen: a soft head shape on grey, so the frame is not empty.
    constexpr int kP = 256;
    Image ph(kP, kP, PixelFormat::RGBA32);
    for (int y = 0; y < kP; ++y)
        for (int x = 0; x < kP; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            const float head = ellipseCoverage(fx, fy, kP / 2.0f, kP * 0.42f, kP * 0.27f, kP * 0.33f, 0);
            const float shoulders = ellipseCoverage(fx, fy, kP / 2.0f, kP * 1.05f, kP * 0.46f, kP * 0.3f, 0);
            const float s = std::max(head, shoulders);
            const auto v = static_cast<std::uint8_t>(std::lround(96 + 70 * s));
            ph.setPixel(x, y, {v, v, static_cast<std::uint8_t>(std::min(255, v + 12)), 255});
        }
    p.placeholder = Sprite::whole(Texture::fromImage(ph), "photo placeholder");
    return p;
}

struct GuideLevel {
    const char* name;
    float up;   // from the frame's bottom, of its height
    float half; // half the line's length, of the frame's width
};
// Eyes about an eighth and the mouth about seven tenths of the way from brows to chin.
std::array<GuideLevel, 4> guideLevels() {
    using namespace face_mask;
    const float span = kChinT - kBrowsT;
    return {{{"LineaCejas", 1 - kBrowsT, 0.3f},
             {"LineaOjos", 1 - (kBrowsT + 0.13f * span), 0.5f},
             {"LineaBoca", 1 - (kBrowsT + 0.70f * span), 0.3f},
             {"LineaBarbilla", 1 - kChinT, 0.12f}}};
}

// Turns an operation name into a click handler for one component. Names and arguments are plain
// strings, so the compiler does not catch a misspelt one.
std::function<void()> op(Component* target, const std::string& name, std::vector<std::string> args = {}) {
    return bindings().bind(target, name, std::move(args));
}

// A line of the guide: a thin white bar across the frame at a fraction of its height.
void guideLine(GameObject* parent, const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 size) {
    // The caller spreads the anchors along the line and gives size 0 on that axis; the other axis
    // holds the thickness. The eye line, for example, spans the full width at 0.58 of the height,
    // 406 of 700 units, and is 4 thick.
    auto* rt = parent->createChild(name)->addComponent<RectTransform>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->pivot = {0.5f, 0.5f};
    rt->sizeDelta = size;
    auto* img = rt->gameObject().addComponent<UiImage>();
    img->color = Color{1, 1, 1, 0.55f};
    // Touches must pass through to the photo below, or a drag that starts on a line would be lost.
    img->raycastTarget = false;
}

// The shade over the photo outside the crop frame: four bands reaching off the screen.
void shade(GameObject* frame, const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot,
           Vec2 sizeDelta) {
    auto* rt = frame->createChild(name)->addComponent<RectTransform>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    // The pivot is the side that touches the frame, so the band grows outwards from there whatever
    // its size.
    rt->pivot = pivot;
    rt->sizeDelta = sizeDelta;
    auto* img = rt->gameObject().addComponent<UiImage>();
    img->color = Color{0.08f, 0.04f, 0.16f, 0.6f};
    img->raycastTarget = false;
}

// The face editor. Landscape: the frame on the left half, the words and controls on the right half.
const kit::Layout kEditorLayout{
    {"FotoReferencia", at(0.5f, 0.5f, 0, 150, 1000, 1000), at(0.5f, 0.5f, -450, -30, 1000, 1000)},
    // At most: where the words and buttons leave less room, the photo first lies in the
    // room they leave (roomForPhoto).
    {"PassThroughFoto", at(0.5f, 0.5f, 0, 150, 1000, 1000)},
    {"RectCara", at(0.5f, 0.5f, 0, 150, 560, 700), at(0.5f, 0.5f, -450, -30, 560, 700)},
    // The guide lines sit on the frame.
    {"LineasAjuste", at(0.5f, 0.5f, 0, 150, 560, 700), at(0.5f, 0.5f, -450, -30, 560, 700)},
    // What the automatic fit has to say takes the help line's place while it is shown.
    {"AvisoCara", at(0.5f, 1, 0, -330, 940, 110), at(0.5f, 1, 480, -320, 860, 110)},
    {"Titulo", at(0.5f, 1, 0, -200, 900, 130), at(0.5f, 1, 480, -190, 860, 130)},
    {"Ayuda", at(0.5f, 1, 0, -330, 940, 110), at(0.5f, 1, 480, -320, 860, 110)},
    {"CerrarButton", at(0, 1, 40, -60, 140, 140)},
    // Below the frame, bottom up: confirm, then rotate and reset, then the photo sources.
    {"Botones", at(0.5f, 0, 0, 300, 1040, 440), at(0.5f, 0, 480, 60, 900, 440)},
    {"GaleriaButton", at(0.5f, 0, -260, 310, 480, 130), at(0.5f, 0, -225, 310, 420, 130)},
    {"CamaraButton", at(0.5f, 0, 260, 310, 480, 130), at(0.5f, 0, 225, 310, 420, 130)},
    {"RotarButton", at(0.5f, 0, -260, 165, 480, 125), at(0.5f, 0, -225, 165, 420, 125)},
    {"ResetButton", at(0.5f, 0, 260, 165, 480, 125), at(0.5f, 0, 225, 165, 420, 125)},
    {"ConfirmarButton", at(0.5f, 0, 0, 0, 700, 140)},
    // Beside DONE: steps to the next face of a photo with several; shown only then.
    {"SiguienteCaraButton", at(0.5f, 0, 0, 0, 340, 140)},
};

constexpr float kPhotoLeast = 740; // canvas units: a little more than the frame's height
constexpr float kPhotoMargin = 16; // canvas units between the photo and a word or a button

bool under(const GameObject* g, const GameObject* root) {
    for (; g; g = g->parent())
        if (g == root) return true;
    return false;
}

// The side of the largest square around the reference's centre, at most its full size, that
// leaves every word and button of the editor clear: on a 9:16 phone, a tablet or in a
// landscape window the photo would otherwise first lie under them. Never less than
// kPhotoLeast, so the photo still covers the frame.
float roomForPhoto(GameObject* root, const RectTransform& reference,
                   const std::vector<const GameObject*>& own) {
    const float full = kEditorLayout["PassThroughFoto"].size.y;
    const UiRect r = reference.screenRect();
    if (!(reference.sizeDelta.x > 0) || !(r.width > 0)) return full;
    const float perUnit = r.width / reference.sizeDelta.x; // pixels
    const Vec2 c{r.x + r.width / 2, r.y + r.height / 2};
    float half = full / 2 * perUnit;
    // Measured while the editor may be hidden: what would show with it counts.
    root->visit([&](const GameObject& g) {
        if (&g != root && !g.activeSelf()) return false;
        for (const GameObject* o : own)
            if (under(&g, o)) return false;
        const auto* l = g.getComponent<Label>();
        if (!g.getComponent<Selectable>() && !(l && !l->text.empty())) return true;
        const UiRect o = g.getComponent<RectTransform>()->screenRect();
        const float clear = std::max(std::fabs(c.x - (o.x + o.width / 2)) - o.width / 2,
                                     std::fabs(c.y - (o.y + o.height / 2)) - o.height / 2);
        half = std::min(half, clear - kPhotoMargin * perUnit);
        // A button's own label is inside it.
        return !g.getComponent<Selectable>();
    });
    return std::clamp(2 * half / perUnit, kPhotoLeast, full);
}

// The face gallery. Landscape: a wider, shorter window on the faces, three to a row.
const kit::Layout kGalleryLayout{
    {"Titulo", at(0.5f, 1, 0, -200, 900, 130), at(0.5f, 1, 0, -40, 900, 130)},
    {"CerrarButton", at(0, 1, 40, -60, 140, 140)},
    {"Viewport", at(0.5f, 1, 0, -300, 960, 1500), at(0.5f, 1, 0, -200, 1500, 840)},
    {"SinCaras", at(0.5f, 1, 0, -500, 860, 300), at(0.5f, 1, 0, -420, 860, 300)},
    {"Cara", at(0, 1, 0, 0, 430, 430)},
    // The delete cross sits in the cell's corner beside the face, not over it.
    {"SelectButton", at(0, 0, 12, 12, 285, 285)},
    {"RemoveButton", at(1, 1, -4, -4, 125, 125)},
};
constexpr Vec2 kGalleryCell{430, 430}, kGallerySpacing{40, 40};

} // namespace

GameObject* buildFaceEditor(GameObject* canvas) {
    const kit::Layout& L = kEditorLayout;
    return engine().instantiate([&] {
        const FacePictures& pics = pictures();
        RectTransform* rootRt = kit::stretched(canvas, "FaceEditor");
        GameObject* root = &rootRt->gameObject();
        auto* capture = root->addComponent<imgToMaterial>();
        auto* plugin = root->addComponent<OpenGalleryPlugin>();
        auto* mover = root->addComponent<MoverRotarEscalar>();
        auto* fitter = root->addComponent<PhotoFaceFit>();
        capture->faceFit = fitter;

        // Touches on the backdrop and the photo reach the gestures ("PassThrough").
        auto* back = kit::stretched(root, "PassThroughFondo")->gameObject().addComponent<UiImage>();
        back->color = kit::kBackground;

        RectTransform* reference = kit::rect(root, "FotoReferencia", L["FotoReferencia"]);
        RectTransform* photoRt = kit::rect(root, "PassThroughFoto", L["PassThroughFoto"]);
        auto* photo = photoRt->gameObject().addComponent<UiImage>();
        photo->sprite = pics.placeholder;
        photo->preserveAspect = true;

        RectTransform* frame = kit::rect(root, "RectCara", L["RectCara"]);
        L.place(frame);
        L.place(reference);
        GameObject* f = &frame->gameObject();
        shade(f, "SombraArriba", {0.5f, 1}, {0.5f, 1}, {0.5f, 0}, {6000, 4000});
        shade(f, "SombraAbajo", {0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {6000, 4000});
        shade(f, "SombraIzquierda", {0, 0}, {0, 1}, {1, 0.5f}, {4000, 0});
        shade(f, "SombraDerecha", {1, 0}, {1, 1}, {0, 0.5f}, {4000, 0});

        // The guide lines sit on the frame and are hidden while the frame is read back.
        RectTransform* lines = kit::rect(root, "LineasAjuste", L["LineasAjuste"]);
        L.place(lines);
        // The photo keeps where the user put it relative to the frame when the frame moves.
        // (The frame's last place is shared, not a copy in the listener: the event may call a
        // copy of it.)
        kit::onShape(root, [frameRef = Ref<RectTransform>(frame), photoRef = Ref<RectTransform>(photoRt),
                            refRef = Ref<RectTransform>(reference), rootRef = Ref<GameObject>(root),
                            last = std::make_shared<Vec2>(frame->anchoredPosition)](bool) {
            RectTransform* fr = frameRef.get();
            RectTransform* ph = photoRef.get();
            RectTransform* rf = refRef.get();
            GameObject* whole = rootRef.get();
            if (!fr || !ph || !rf || !whole) return;
            ph->anchoredPosition = ph->anchoredPosition + (fr->anchoredPosition - *last);
            *last = fr->anchoredPosition;
            const GameObject* photoSide = ph->gameObject().parent();
            const float side =
                roomForPhoto(whole, *rf,
                             {&fr->gameObject(), &ph->gameObject(), &rf->gameObject(),
                              photoSide == whole ? nullptr : photoSide, whole->find("LineasAjuste")});
            ph->sizeDelta = rf->sizeDelta = {side, side};
        });
        GameObject* l = &lines->gameObject();
        auto* ovalRt = kit::stretched(l, "Ovalo");
        auto* oval = ovalRt->gameObject().addComponent<UiImage>();
        oval->sprite = pics.oval;
        oval->color = Color{1, 1, 1, 0.8f};
        oval->raycastTarget = false;
        guideLine(l, "LineaCentro", {0.5f, 0}, {0.5f, 1}, {4, 0});
        // Where the automatic fit puts the brows, eyes, mouth and chin of an average face
        // (face_fit.h), as fractions of the frame's height from its bottom.
        for (const auto& [name, up, half] : guideLevels())
            guideLine(l, name, {0.5f - half, up}, {0.5f + half, up}, {0, 4});

        // What the automatic fit has to say ("no face found"), in the help line's place while
        // it is shown, so that nothing is drawn over the frame.
        Label* notice = kit::label(root, "AvisoCara", "", L["AvisoCara"], 40, true);
        L.place(notice);
        notice->gameObject().setActive(false);

        Label* heading =
            scenes::localized(root, "Titulo", "AJUSTA LA CARA", "FIT THE FACE", L["Titulo"], 76, true);
        Label* help = scenes::localized(root, "Ayuda",
                                        "Arrastra, pellizca y gira la foto hasta que la cara llene el óvalo",
                                        "Drag, pinch and turn the photo until the face fills the oval",
                                        L["Ayuda"], 42, false, kit::kMuted);
        L.place(heading);
        L.place(help);
        Button* close = kit::button(
            root, "CerrarButton", "<", L["CerrarButton"],
            [ref = Ref<GameObject>(root)] {
                if (GameObject* r = ref.get()) r->setActive(false);
            },
            kit::kPanel, 80);
        pressOnBackKey(close->gameObject(), key_rank::kPanel);

        GameObject* row = &kit::rect(root, "Botones", L["Botones"])->gameObject();
        L.place(row);
        L.place(scenes::localizedButton(row, "GaleriaButton", "GALERÍA", "GALLERY", L["GaleriaButton"],
                                        op(plugin, "OnClickOpenGalleryCamera", {"false"}), kit::kPanel));
        L.place(scenes::localizedButton(row, "CamaraButton", "CÁMARA", "CAMERA", L["CamaraButton"],
                                        op(plugin, "OnClickOpenGalleryCamera", {"true"}), kit::kPanel));
        L.place(scenes::localizedButton(row, "RotarButton", "GIRAR", "ROTATE", L["RotarButton"],
                                        op(mover, "RotateImage"), kit::kPanel));
        L.place(scenes::localizedButton(row, "ResetButton", "REINICIAR", "RESET", L["ResetButton"],
                                        op(plugin, "ResetRect"), kit::kPanel));
        scenes::localizedButton(row, "ConfirmarButton", "LISTO", "DONE", L["ConfirmarButton"],
                                op(capture, "TakeScreenshot"));
        Button* next = scenes::localizedButton(row, "SiguienteCaraButton", "OTRA CARA", "NEXT FACE",
                                               L["SiguienteCaraButton"], op(fitter, "NextFace"), kit::kPanel);
        next->gameObject().setActive(false);
        auto* sharing = root->addComponent<NoticeInHelpsPlace>();
        sharing->notice = &notice->gameObject();
        sharing->help = &help->gameObject();
        sharing->nextFace = &next->gameObject();
        sharing->done = row->find("ConfirmarButton");

        capture->lineasAjuste = l;
        capture->photoLayers = {Ref<GameObject>(&back->gameObject()),
                                Ref<GameObject>(&photoRt->gameObject())};
        capture->rectT = frame;
        plugin->imgNueva = photo;
        plugin->sprite = pics.placeholder;
        plugin->rect = reference;
        mover->Imagen = &photoRt->gameObject();
        mover->pivotFrame = frame;
        fitter->photo = photo;
        fitter->frame = frame;
        fitter->notice = notice;
        fitter->nextFace = &next->gameObject();
        root->setActive(false);
        return root;
    });
}

GameObject* buildFaceGallery(GameObject* canvas) {
    const kit::Layout& L = kGalleryLayout;
    return engine().instantiate([&] {
        RectTransform* rootRt = kit::stretched(canvas, "FaceGallery");
        GameObject* root = &rootRt->gameObject();
        auto* gallery = root->addComponent<CargarCaras>();
        auto* back = kit::stretched(root, "Fondo")->gameObject().addComponent<UiImage>();
        back->color = kit::kBackground;
        L.place(scenes::localized(root, "Titulo", "TUS CARAS", "YOUR FACES", L["Titulo"], 76, true));
        Button* close = kit::button(
            root, "CerrarButton", "<", L["CerrarButton"],
            [ref = Ref<GameObject>(root)] {
                if (GameObject* r = ref.get()) r->setActive(false);
            },
            kit::kPanel, 80);
        pressOnBackKey(close->gameObject(), key_rank::kPanel);

        auto* viewImg = kit::panel(root, "Viewport", L["Viewport"], kit::kPanel, 36);
        GameObject* view = &viewImg->gameObject();
        view->getComponent<RectTransform>()->pivot = {0.5f, 1};
        view->addComponent<RectMask2D>();
        L.place(viewImg);
        auto* contentGo = view->createChild("Content");
        auto* content = contentGo->addComponent<RectTransform>();
        content->anchorMin = {0, 1};
        content->anchorMax = {1, 1};
        content->pivot = {0, 1};
        content->anchoredPosition = {};
        content->sizeDelta = {0, 0};
        auto* grid = contentGo->addComponent<GridLayoutGroup>();
        grid->cellSize = kGalleryCell;
        grid->spacing = kGallerySpacing;
        grid->padding = {30, 30, 30, 30};
        grid->columns = 2;
        auto* scroll = view->addComponent<ScrollRect>();
        scroll->content = content;
        kit::onShape(root, [gridRef = Ref<GridLayoutGroup>(grid)](bool wide) {
            if (GridLayoutGroup* g = gridRef.get()) g->columns = wide ? 3 : 2;
        });
        // Twenty faces do not fit: the arrow keys and Page Up / Page Down page through them.
        auto* paging = view->addComponent<ListPaging>();
        paging->scroll = scroll;
        paging->rank = key_rank::kPanel;

        Label* empty = scenes::localized(root, "SinCaras",
                                         "Aún no hay caras.\nPon una foto a un bailarín y aparecerá aquí.",
                                         "No faces yet.\nPut a photo on a dancer and it will show here.",
                                         L["SinCaras"], 48, false, kit::kMuted);
        L.place(empty);
        auto* hint = root->addComponent<EmptyGalleryHint>();
        hint->entries = contentGo;
        hint->hint = &empty->gameObject();

        gallery->SpawnPoint = contentGo;
        gallery->content = content;
        gallery->item = [](GameObject* parent) -> GameObject* {
            const kit::Layout& cells = kGalleryLayout;
            auto* cell = kit::panel(parent, "Cara", cells["Cara"], kit::kBackground, 30);
            GameObject* c = &cell->gameObject();
            auto* data = c->addComponent<ListObjectData>();
            auto* faceRt = kit::rect(c, "SelectButton", cells["SelectButton"]);
            auto* face = faceRt->gameObject().addComponent<UiImage>();
            face->color = kit::kMuted; // until the face is decoded; an empty entry stays like this
            face->preserveAspect = true;
            auto* select = faceRt->gameObject().addComponent<Button>();
            select->targetGraphic = face;
            Button* remove = kit::button(c, "RemoveButton", "X", cells["RemoveButton"], {}, kit::kAccent, 56);
            data->img = face;
            data->btn = select;
            data->btn_remove = remove;
            return c;
        };
        root->setActive(false);
        return root;
    });
}

// The editor's buttons refer to operations by name, so this has to run before they are used.
void registerFaceBindings() {
    faces::registerFaceComponentBindings();
    registerFaceMasks();
    installPhotoChooser();
}

} // namespace bailo::content
