// The custom-text screen ("3b_Textos"), the dance selector ("4_Selector_Bailes") and the
// dance stages ("ESC_1" to "ESC_6"), with the selector's preview templates.
//
// Sections: dancers shared by stages and previews; the stage; the preview templates; the
// selector; the text screen.
#include "content/scenes/scene_helpers.h"
#include "content/scenes/scenes.h"

#include <algorithm>
#include <cmath>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/material_master.h"
#include "content/assets/bodies.h"
#include "content/assets/choreography.h"
#include "content/assets/dance_pictures.h"
#include "content/assets/dance_songs.h"
#include "content/assets/stage_set.h"
#include "content/prefabs_recording.h"
#include "content/ui_kit.h"
#include "platform/anim/sequence_player.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/paged_list.h"
#include "platform/ui/ui_system.h"
#include "recording/camera_render.h"
#include "shell/shell.h"
#include "stage/camera_framing.h"
#include "stage/custom_text.h"
#include "stage/dance_selector.h"
#include "stage/dancers.h"
#include "stage/music_manager.h"
#include "stage/selector_img_canvas.h"
#include "stage/stage_lights.h"
#include "ui/language.h"
#include "ui/layout_constraints.h"
#include "ui/list_paging.h"
#include "ui/screen_layout.h"

namespace bailo::content::scenes {

namespace {

// ---- dancers shared by stages and previews ----

// Appearance position (1 to 6) of dancer p in a group of g.
int appearancePosition(int g, int p) { return g == 1 ? 1 : g == 2 ? 1 + p : 3 + p; }

std::shared_ptr<Material> skinFor(bool boy, int position) {
    return resources().material(position <= 3 ? appearance::skinPath(boy, position)
                                              : appearance::groupOfThreeSkinPath(boy, position));
}

int storedKey(int position, const char* suffix, int fallback) {
    const int v = prefs().getInt(appearance::key(position, suffix), fallback);
    return v;
}

struct Dancers {
    std::array<GameObject*, dancers::kBodies> body{};
};

float screenAspect() {
    const float w = static_cast<float>(std::max(1, ui().screenWidth())),
                h = static_cast<float>(std::max(1, ui().screenHeight()));
    return w / h;
}

// The twelve bodies of a stage, each on its place, already wearing the stored costume and
// accessory (the stage's applier dresses them again; a preview has only this), with a
// sequence track that plays the dance on it.
Dancers buildDancers(Scene& s, GameObject* parent, int dance, Sequence& seq, Vec3 origin, bool tall) {
    Dancers d;
    // Only the bodies that will stay get a track: the others go at the end of the first frame.
    const std::vector<int> kept = dancers::keptBodiesFromPrefs();
    for (int g = 1; g <= 3; ++g)
        for (int p = 1; p <= g; ++p) {
            const int position = appearancePosition(g, p);
            for (bool boy : {true, false}) {
                BodyOptions o;
                o.name = std::string(boy ? "chico" : "chica") + "Pj" + std::to_string(p) + "Gpr" +
                         std::to_string(g);
                o.faceTag = p == 1 ? "Prota1" : p == 2 ? "Prota2" : "";
                o.skin = skinFor(boy, position);
                o.costume = std::clamp(storedKey(position, keys::kMat, 0), 0, appearance::kCostumes - 1);
                GameObject* b = buildBody(s, boy ? BodyKind::Boy : BodyKind::Girl, parent, o);
                const auto acc = appearance::accessoriesOf(b);
                const int c = storedKey(position, keys::kComp, 0);
                if (c >= 0 && c < static_cast<int>(acc.size()))
                    if (GameObject* a = acc[static_cast<std::size_t>(c)].get()) a->setActive(true);
                const Vec3 home = dance::homeOf(g, p, tall);
                b->transform().localPosition = home;
                // The follow spot and the look-at helpers aim at the lead dancer's chest.
                if (p == 1)
                    if (GameObject* chest = b->find(bones::kChest)) chest->setTag("Prota");
                setLayerRecursive(b, kDancerLayer);
                const int index = dancers::bodyIndex(g, p, boy);
                d.body[static_cast<std::size_t>(index)] = b;
                if (std::find(kept.begin(), kept.end(), index) == kept.end()) continue;
                auto& track = seq.addAnimationTrack(o.name);
                track.bindTo(b->getComponent<Animator>());
                track.setOffsets(origin + home, Quat::identity());
                track.addClip(dance::dancerClip(dance, g, p), 0);
            }
        }
    return d;
}

void fillBodies(DancerBodies& m, const Dancers& d) {
    const auto fields = m.bodies();
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = d.body[i];
}

Color scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

GameObject* keyLight(Scene& s, GameObject* parent, Color c) {
    GameObject* l = s.create("Luz", parent);
    auto* light = l->addComponent<Light>();
    light->color = c;
    light->intensity = 1.05f;
    l->transform().localPosition = {2.5f, 5.5f, 6};
    l->transform().lookAt({0, 0.8f, 0});
    return l;
}

// The framed height of a body at scale 1 (feet to the top of the face, as the framing
// rule measures it): with scaleInCamera = this ÷ (2 × half-height) the dancers keep about
// their own size on a stage framed for their group.
constexpr float kFramedHeight = 1.6f;

// What the chosen dancers reach over the dance, seen from the stage's origin `origin`: the
// sequence is stepped once through their poses, before it has a camera or a sound.
framing::Reach measureDancers(SequencePlayer& player, const std::shared_ptr<Sequence>& seq, const Dancers& d,
                              Vec3 origin, double step) {
    std::vector<GameObject*> kept;
    for (int i : dancers::keptBodiesFromPrefs()) kept.push_back(d.body[static_cast<std::size_t>(i)]);
    player.setSequence(seq);
    framing::Reach reach = framing::measureReach(player, kept, step);
    for (Aabb& b : reach.at)
        if (b.valid()) b.min -= origin, b.max -= origin;
    return reach;
}

// The dance's camera fitted to `reach` in a picture of `aspect`, or its fixed frame when
// nothing could be measured.
std::shared_ptr<const AnimationClip> fittedCamera(int n, int group, float aspect,
                                                  const framing::Reach& reach) {
    if (std::any_of(reach.at.begin(), reach.at.end(), [](const Aabb& b) { return b.valid(); }))
        return dance::cameraClip(n, aspect, reach);
    log::error("The dancers of dance ", n, " reach nowhere; the camera keeps a fixed frame");
    return dance::cameraClip(n, group);
}

// ---- the stage ----

// The 3D lettering stands between the dancers and the backdrop, just over the highest they
// reach, and well inside the closest shot at its depth (a turning camera moves it sideways
// against the dancers): there perspective leaves room over the heads even when the dancers
// fill the picture.
struct Lettering {
    Vec3 position;
    float height, maxWidth;
};
Lettering letteringFor(const framing::Reach& reach, float aspect) {
    constexpr float kDepth = 1.5f; // behind the dancers
    const Aabb all = reach.over(0, 1e9);
    if (!all.valid()) return {{0, 2.3f, -kDepth}, 0.3f, 1.2f};
    // The narrowest picture the camera frames: each pose needs its width, or its height
    // at the video's shape, whichever is more.
    float narrowest = 1e9f;
    for (const Aabb& b : reach.at)
        if (b.valid()) narrowest = std::min(narrowest, std::max(b.size().x, b.size().y * aspect));
    const float distance = narrowest / aspect / 2 / std::tan(radians(dance::kStageFieldOfView / 2));
    const float width = narrowest * (distance + kDepth) / distance * 0.72f;
    const float height = std::min(0.45f, width * 0.3f);
    return {{all.center().x, all.max.y + 0.12f + height / 2, all.center().z - kDepth}, height, width};
}

// The dance's sequence player and what it drives.
struct Stage {
    SequencePlayer* player = nullptr;
    std::shared_ptr<Sequence> seq;
};

Stage addDirector(Scene& s, GameObject* parent, int n, bool preview) {
    GameObject* dir = s.create("Director", parent);
    Stage st;
    st.player = dir->addComponent<SequencePlayer>();
    st.player->playOnAwake = true;
    st.player->wrapMode = WrapMode::Hold;
    dir->addComponent<SequenceAudio>();
    if (!preview) dir->addComponent<DisableAudioTracks>();
    st.seq = std::make_shared<Sequence>("Baile" + std::to_string(n));
    st.seq->setDuration(danceSeconds(n));
    return st;
}

} // namespace

namespace {

// The stage's screen: navigation, the cue words, and the close-up monitor. The cue words sit
// at the foot of the picture, over the dancers' feet and the floor, not across them.
const kit::Layout kStageLayout{
    {"HomeButton", at(1, 1, -40, -60, 260, 130)},
    {"Letrero", at(0.5f, 0, 130, 120, 760, 150), at(0.5f, 0, 130, 40, 760, 150)},
    {"Monitor", at(0, 0, 40, 170, 232, 314)},
    {"Pantalla", at(0.5f, 0.5f, 0, 0, 220, 302)},
    {"EnVivo", at(0, 1, 10, -10, 120, 44)},
    {"EnVivoText", at(0.5f, 0.5f, 0, 0, 110, 40)},
};

} // namespace

void buildDance(Scene& s, int n) {
    const kit::Layout& L = kStageLayout;
    if (n < 1 || n > dance::kDances) {
        log::error("buildDance: there is no dance ", n, "; an empty stage is built");
        mainCamera(s);
        return;
    }
    const dance::DanceLook& look = dance::look(n);
    const int group = dancers::groupSize(prefs().getInt(keys::kNumCharacters, 1));
    const dance::GroupFrame frame = dance::groupFrame(group);
    const bool spanish = deviceIsSpanish();

    GameObject* camObj = mainCamera(s, scaled(look.backdropBottom, 0.5f));
    auto* cam = camObj->getComponent<Camera>();
    cam->fieldOfView = dance::kStageFieldOfView;
    cam->farClipPlane = 100;
    // A perspective camera: its orthographic size is kept as the half-height of its view at
    // the dancers' plane, which is what the framing rule scales the dancers against.
    cam->orthographicSize = frame.halfHeight;
    camObj->transform().localPosition = frame.target + Vec3{0, 0, frame.distance};
    camObj->transform().localRotation = Quat::euler(0, 180, 0);

    GameObject* root = s.create("Stage");
    auto* sm = root->addComponent<sceneManager>();
    keyLight(s, nullptr, look.light);
    s.create("Ambiente")->addComponent<StageAmbient>()->ambient = look.ambient;

    Stage st = addDirector(s, nullptr, n, false);
    buildStageSet(s, nullptr,
                  {.dance = n, .group = group, .player = st.player, .preview = false, .camera = cam});

    GameObject* dancersRoot = s.create("Bailarines");
    const Dancers d = buildDancers(s, dancersRoot, n, *st.seq, {}, screenAspect() < 1);
    auto* gb = dancersRoot->addComponent<GestorBailarines>();
    fillBodies(*gb, d);
    dancersRoot->addComponent<SongSync>()->player = st.player;
    GameObject* managers = s.create("GestorMateriales");
    auto* dress = managers->addComponent<GestorMateriales>();
    for (int g = 1; g <= 3; ++g)
        for (int p = 1; p <= g; ++p)
            for (bool boy : {true, false}) {
                const int position = appearancePosition(g, p);
                *dress->body(position, boy) = d.body[static_cast<std::size_t>(dancers::bodyIndex(g, p, boy))];
                // The applier loads positions 1 to 3 itself; the scene gives the group of three its shared skins.
                if (position > 3) *dress->skin(position, boy) = skinFor(boy, position);
            }

    // The camera's moves are fitted to what the chosen dancers do, in the video's shape.
    const framing::Reach reach = measureDancers(*st.player, st.seq, d, {}, 0.1);
    auto& camTrack = st.seq->addAnimationTrack("Camara");
    camTrack.bindTo(camObj);
    camTrack.setOffsets({}, Quat::identity());
    camTrack.addClip(fittedCamera(n, group, screenAspect(), reach), 0);

    // The 3D lettering over the dancers, turned to the camera as it moves.
    GameObject* text3d = s.create("Texto3D");
    auto* letters = text3d->addComponent<StageText>();
    letters->text = spanish ? look.nameEs : look.nameEn;
    letters->color = look.letters;
    const Lettering place = letteringFor(reach, screenAspect());
    letters->height = place.height;
    letters->maxWidth = place.maxWidth;
    text3d->addComponent<TextInitializer>();
    text3d->addComponent<FuncionRotacion>();
    text3d->transform().localPosition = place.position;

    // The screen: navigation, the cue words, and the close-up monitor.
    GameObject* c = kit::canvas(s, "Canvas", 0, Color::clear());
    kit::backButton(c, call(sm, &sceneManager::goToDanceSelect));
    localizedButton(c, "HomeButton", "INICIO", "HOME", L["HomeButton"], call(sm, &sceneManager::goToSplash),
                    kit::kPanel);
    Label* cue = kit::label(c, "Letrero", "", L["Letrero"], 96, true, kit::kAccent2);
    L.place(cue);
    cue->gameObject().addComponent<AnimateText>();
    auto& cueTrack = st.seq->addAnimationTrack("Letrero");
    cueTrack.bindTo(&cue->gameObject());
    cueTrack.addClip(dance::cueClip(n, spanish), 0);

    UiImage* frameImg = kit::panel(c, "Monitor", L["Monitor"], kit::kAccent2, 18);
    frameImg->raycastTarget = false;
    auto* screen =
        kit::rect(&frameImg->gameObject(), "Pantalla", L["Pantalla"])->gameObject().addComponent<RawImage>();
    screen->raycastTarget = false;
    UiImage* live = kit::panel(&frameImg->gameObject(), "EnVivo", L["EnVivo"], Color::rgb(230, 30, 60), 12);
    live->raycastTarget = false;
    kit::label(&live->gameObject(), "Text", spanish ? "EN VIVO" : "LIVE", L["EnVivoText"], 28, true);

    // The close-up camera, framed on the dancers that stay.
    GameObject* faceCamObj = s.create("CamaraCaras");
    auto* faceCam = faceCamObj->addComponent<Camera>();
    faceCam->orthographic = true;
    faceCam->orthographicSize = frame.faceCamSize;
    // Dancers only: the backdrop's big quads cost more pixel work than the close-up is worth.
    faceCam->cullingMask = 1 << kDancerLayer;
    faceCam->backgroundColor = look.backdropBottom;
    faceCam->nearClipPlane = 0.1f;
    faceCam->farClipPlane = 40;
    faceCam->setEnabled(false); // until the framing gives it its target
    // Looks back at the dancers, tipped down a little so the faces sit mid-picture.
    faceCamObj->transform().localRotation = Quat::euler(1.5f, 180, 0);
    GameObject* framingObj = s.create("Encuadre");
    auto* framing = framingObj->addComponent<ScaleWithCamera>();
    framing->camera = faceCam;
    for (int i : dancers::keptBodiesFromPrefs()) {
        GameObject* b = d.body[static_cast<std::size_t>(i)];
        framing->toScale.emplace_back(b);
        framing->bodyRenderers.emplace_back(appearance::bodyRendererOf(b));
        GameObject* face = b->find(bones::kFace);
        framing->faceRenderers.emplace_back(face ? face->getComponent<MeshRenderer>() : nullptr);
    }
    framing->scaleInCamera = kFramedHeight / (2 * frame.halfHeight);
    framing->rawImages.emplace_back(screen);

    st.seq->addAudioTrack("Cancion", danceSongKey(n), 0);
    st.player->setSequence(st.seq);

    // The cue words are part of the performance: the video shows them too, nothing else of the screen.
    addRecorder(s, c, st.player)->videoOverlays.emplace_back(&cue->gameObject());
}

// ---- the preview templates ----

namespace {

GameObject* buildPreview(Scene& s, int n, Vec3 position, Quat rotation) {
    const dance::DanceLook& look = dance::look(n);
    const int group = dancers::groupSize(prefs().getInt(keys::kNumCharacters, 1));
    GameObject* root = s.create("Preview" + std::to_string(n));
    root->transform().localPosition = position;
    root->transform().localRotation = rotation;
    Stage st = addDirector(s, root, n, true);
    keyLight(s, root, look.light);
    root->addComponent<StageAmbient>()->ambient = look.ambient;
    buildStageSet(s, root, {.dance = n, .group = group, .player = st.player, .preview = true});
    const Dancers d = buildDancers(s, root, n, *st.seq, position, true); // the card is tall

    GameObject* camObj = s.create("CamaraPreview", root);
    auto* cam = camObj->addComponent<Camera>();
    cam->fieldOfView = dance::kStageFieldOfView;
    cam->farClipPlane = 100;
    cam->backgroundColor = look.backdropBottom;
    cam->cullingMask = 1 << kPreviewLayer;
    auto* render = camObj->addComponent<CreateCameraRender>();
    render->camera = cam;
    // Fitted in the card's shape, measured at a coarser step: a preview is built while the
    // list moves.
    const framing::Reach reach = measureDancers(*st.player, st.seq, d, position, 0.2);
    auto& camTrack = st.seq->addAnimationTrack("Camara");
    camTrack.bindTo(camObj);
    camTrack.setOffsets(position, Quat::identity());
    camTrack.addClip(fittedCamera(n, group, render->aspectRatio, reach), 0);

    st.seq->addAudioTrack("Cancion", danceSongKey(n), 0);
    st.player->setSequence(st.seq);
    auto* gp = root->addComponent<GestorPreview>();
    fillBodies(*gp, d);
    gp->sequencePlayer = st.player;
    gp->timeToStart = look.previewStart;
    gp->timeToReset = look.previewLength;
    setLayerRecursive(root, kPreviewLayer);
    return root;
}

} // namespace

// ---- the selector ----

namespace {

// Portrait: stacked bands laid out by their constraint (title, the list, the page pictures,
// the launch button, and at the bottom the room the banner of this scene takes, so that it
// never covers the button). Landscape: the list on the left, the title, the page pictures
// (two rows of three) and the launch button on the right, each band at its place.
const kit::Layout kSelectorLayout{
    {"Cabecera", at(0.5f, 0.5f, 0, 0, 1080, 200), kit::area(0.58f, 0.84f, 1, 1)},
    {"Lista", at(0.5f, 0.5f, 0, 0, 1080, 200), kit::area(0, 0, 0.58f, 1)},
    {"Paginas", at(0.5f, 0.5f, 0, 0, 1080, 200), kit::area(0.58f, 0.34f, 1, 0.84f)},
    {"Botones", at(0.5f, 0.5f, 0, 0, 1080, 200), kit::area(0.58f, 0.1f, 1, 0.34f)},
    {"Anuncio", at(0.5f, 0.5f, 0, 0, 1080, 200), kit::area(0.58f, 0, 1, 0.1f)},
    {"Title", at(0.5f, 0.5f, 30, -10, 760, 130), at(0.5f, 0.5f, 80, -10, 580, 130)},
    {"BackButton", at(0, 0.5f, 40, 0, 140, 140), at(0, 0.5f, 20, 0, 140, 140)},
    // The list's content and its panels; a card is kCardHeight units high and shrinks to
    // fit a shorter list.
    {"Content", at(0, 0.5f, 0, 0, 1080, 1200)},
    {"Panel", at(0, 0.5f, 0, 0, 1080, 1200)},
    {"Marcador", at(0.5f, 0.5f, 0, 0, 0.55f * 1060 + 24, 1170)},
    {"Dance", at(0.5f, 0.5f, 0, 0, 0.55f * 1060 + 8, 1154)},
    {"Hueco", at(0.5f, 0.5f, 0, -30, 0.55f * 1060 - 24, 1060 - 44)},
    {"Nombre", at(0.5f, 1, 0, -8, 520, 70)},
    // The page pictures: in portrait one row, kPageStep apart; in landscape two rows of
    // three, kPageGrid apart.
    {"Fila", at(0.5f, 0.5f, 0, 0, 960, 150), at(0.5f, 0.5f, 0, 0, 560, 380)},
    {"Pagina", at(0.5f, 0.5f, 0, 0, 146, 146), at(0.5f, 0.5f, 0, 0, 170, 170)},
    {"LaunchButton", at(0.5f, 0.5f, 0, 0, 640, 170)},
    {"Loading", at(0.5f, 0.5f, 0, 0, 3000, 4000)},
    {"LoadingText", at(0.5f, 0.5f, 0, 0, 800, 140)},
};
constexpr float kCardHeight = 1154;
constexpr float kPageStep = 156;
constexpr Vec2 kPageGrid{180, 190};

} // namespace

void buildSelectorBailes(Scene& s) {
    const kit::Layout& L = kSelectorLayout;
    GameObject* camObj = mainCamera(s);
    camObj->getComponent<Camera>()->cullingMask = ~(1 << kPreviewLayer);
    const bool spanish = deviceIsSpanish();
    GameObject* root = s.create("Selector");
    auto* sel = root->addComponent<SelectorImgCanvas>();
    GameObject* c = kit::canvas(s);

    auto* layoutRt = kit::stretched(c, "Bandas");
    auto* bands = layoutRt->gameObject().addComponent<MultiPanelConstraint>();
    bands->baseRect = layoutRt;
    const char* bandNames[5] = {"Cabecera", "Lista", "Paginas", "Botones", "Anuncio"};
    std::array<GameObject*, 5> band{};
    for (int i = 0; i < 5; ++i) {
        band[static_cast<std::size_t>(i)] =
            &kit::rect(&layoutRt->gameObject(), bandNames[i], L[bandNames[i]])->gameObject();
        bands->panels.emplace_back(band[static_cast<std::size_t>(i)]);
    }
    // A 320x50 banner across the width is 169 of the design's 1920 units high (9 %).
    bands->panelsSize = {9, 59, 11, 12, 9};
    bands->rescalablePanel = {false, false, true, true, false};
    bands->marginsV = 0.92f;
    // Under a top cut-out the bands share the screen below it.
    RectTransform* belowCutOut = kit::stretched(c, "DebajoDelCorte");
    bands->referencia = belowCutOut;

    localized(band[0], "Title", "ELIGE UN BAILE", "PICK A DANCE", L["Title"], 76, true);
    auto* scroll = root->addComponent<InicializarScroll>();
    {
        const kit::Place& back = L["BackButton"];
        kit::backButton(band[0], call(scroll, &InicializarScroll::BackScene))
            ->gameObject()
            .getComponent<RectTransform>()
            ->anchorAt(back.anchor, back.pos, back.size);
    }

    // The paged list: one card per dance.
    auto* listRt = kit::stretched(band[1], "ListaBailes");
    auto* list = listRt->gameObject().addComponent<PagedSnapList>();
    auto* content = kit::rect(&listRt->gameObject(), "Content", L["Content"]);
    list->content = content;
    listRt->gameObject().addComponent<RectMask2D>();
    auto* hit = listRt->gameObject().addComponent<UiImage>(); // the list takes drags anywhere on it
    hit->color = Color::clear();
    auto* paging = listRt->gameObject().addComponent<ListPaging>(); // and the arrow keys
    paging->snap = list;

    auto* pages = root->addComponent<ControladorPaginas>();
    pages->danceList = list;
    auto* preview = root->addComponent<LoadPreview>();
    preview->danceList = list;
    auto* mover = root->addComponent<PreviewInPanel>();
    mover->list = list;
    scroll->danceList = list;
    scroll->loadPreview = preview;

    for (int n = 1; n <= dance::kDances; ++n) {
        const dance::DanceLook& look = dance::look(n);
        GameObject* panel =
            &kit::rect(&content->gameObject(), "Panel" + std::to_string(n), L["Panel"])->gameObject();
        auto* marker = kit::panel(panel, "Marcador", L["Marcador"], kit::kAccent2, 44);
        marker->raycastTarget = false;
        marker->setEnabled(false);
        scroll->images.emplace_back(marker);
        // A tap on a card dances it; a drag that starts there moves the list.
        auto* card = kit::panel(panel, "Dance" + std::to_string(n), L["Dance"], kit::kPanel, 36);
        auto* cardButton = card->gameObject().addComponent<Button>();
        cardButton->targetGraphic = card;
        cardButton->onClick.add(call(sel, &SelectorImgCanvas::SetBaile, n));
        auto* slot = kit::rect(&card->gameObject(), "Hueco", L["Hueco"]);
        auto* poster = slot->gameObject().addComponent<UiImage>();
        poster->sprite = pictures::dancePoster(n, spanish);
        poster->raycastTarget = false;
        mover->slots.emplace_back(slot);
        localized(&card->gameObject(), "Nombre", look.nameEs, look.nameEn, L["Nombre"], 52, true,
                  kit::kAccent2);
        preview->previewTemplates.emplace_back(
            [n](Scene& sc, Vec3 p, Quat q) { return buildPreview(sc, n, p, q); });
    }
    // One live picture, in the card of the panel being moved to (the list's panels are the
    // content's children, so it never sits there itself).
    auto* live = kit::rect(&mover->slots.front()->gameObject(), "Vista", at(0.5f, 0.5f, 0, 0, 100, 100))
                     ->gameObject()
                     .addComponent<RawImage>();
    live->gameObject().getComponent<RectTransform>()->stretch();
    live->raycastTarget = false;
    preview->rawImage = live;
    mover->image = live;

    // The page pictures, one per dance; a tap moves the list there.
    GameObject* row = &kit::rect(band[2], "Fila", L["Fila"])->gameObject();
    L.place(row);
    for (int n = 1; n <= dance::kDances; ++n) {
        auto* img = kit::rect(row, "Pagina" + std::to_string(n),
                              L("Pagina", {(static_cast<float>(n) - 3.5f) * kPageStep, 0}))
                        ->gameObject()
                        .addComponent<UiImage>();
        L.place(
            img, "Pagina",
            {static_cast<float>((n - 1) % 3 - 1) * kPageGrid.x, n <= 3 ? kPageGrid.y / 2 : -kPageGrid.y / 2});
        img->preserveAspect = true;
        auto* b = img->gameObject().addComponent<Button>();
        b->targetGraphic = img;
        b->onClick.add(call(pages, &ControladorPaginas::GoToPage, n - 1));
        pages->images.emplace_back(img);
        pages->imIngOn.push_back(pictures::dancePage(n, true, false));
        pages->imEspOn.push_back(pictures::dancePage(n, true, true));
        pages->imIngOff.push_back(pictures::dancePage(n, false, false));
        pages->imEspOff.push_back(pictures::dancePage(n, false, true));
    }

    localizedButton(band[3], "LaunchButton", "¡A BAILAR!", "DANCE!", L["LaunchButton"],
                    call(scroll, &InicializarScroll::LaunchScene));

    // Each card is fitted to the list's height in landscape.
    if (ShapeLayout* shapes = ShapeLayout::of(c)) {
        for (GameObject* b : band) L.place(b);
        L.place(band[0]->find("Title"));
        L.place(band[0]->find("BackButton"));
        bands->setEnabled(false);
        Ref<MultiPanelConstraint> bandsRef(bands);
        Ref<RectTransform> contentRef(content), listRef(listRt);
        Ref<RectTransform> cutRef(belowCutOut), bandsRt(layoutRt);
        Ref<ShapeLayout> shapesRef(shapes);
        shapes->onShape([bandsRef, contentRef, listRef, cutRef, bandsRt, shapesRef](ScreenShape shape) {
            MultiPanelConstraint* b = bandsRef.get();
            RectTransform* cont = contentRef.get();
            RectTransform* lr = listRef.get();
            RectTransform* cut = cutRef.get();
            RectTransform* whole = bandsRt.get();
            if (!b || !cont || !lr || !cut || !whole || !shapesRef) return;
            const bool wide = shape == ScreenShape::Landscape;
            const float inset = shapesRef->topInsetUnits();
            cut->sizeDelta = {0, -inset};
            cut->anchoredPosition = {0, -inset / 2};
            whole->stretch(); // the constraint takes the reference's place under a cut-out
            if (!wide)
                b->Inflate();
            else
                for (std::size_t i = 2; i < 4 && i < b->panels.size(); ++i)
                    kit::fitChildren(b->panels[i].get(), 0.95f);
            // In a shorter list a card shrinks to fit.
            const float k = std::min(1.0f, 0.97f * lr->size().y / kCardHeight);
            for (int i = 0; i < cont->gameObject().childCount(); ++i)
                if (GameObject* panel = cont->gameObject().child(i))
                    for (int j = 0; j < panel->childCount(); ++j)
                        panel->child(j)->transform().localScale = {k, k, 1};
        });
    }

    UiImage* loading = kit::panel(c, "Loading", L["Loading"], Color{0, 0, 0, 0.7f}, 0);
    localized(&loading->gameObject(), "Text", "Cargando…", "Loading…", L["LoadingText"], 70, true);
    loading->gameObject().setActive(false);
    scroll->loading = &loading->gameObject();

    // Whoever hears about the panel: the pictures (subscribed at their start), the preview and its place.
    Ref<LoadPreview> pv(preview);
    list->onPanelChanged.add([pv](int) {
        if (LoadPreview* p = pv.get()) p->StartPreview();
    });
    Ref<InicializarScroll> sc(scroll);
    list->onPanelChanged.add([sc](int) {
        if (InicializarScroll* x = sc.get()) x->ChangeSpriteOn();
    });
}

// ---- the text screen ----

namespace {

// Landscape: dancer 1 and the speech bubble on the left half, the words on the right.
const kit::Layout kTextosLayout{
    {"Title", kTitlePlace, at(0.75f, 1, 0, -30, 860, 150)},
    {"Instrucciones", at(0.5f, 1, 0, -395, 900, 90), at(0.75f, 1, 0, -190, 860, 90)},
    {"InputField", at(0.5f, 1, 0, -520, 920, 150), at(0.75f, 1, 0, -300, 900, 150)},
    {"Text", at(0.5f, 0.5f, 0, 0, 860, 120)},
    {"Placeholder", at(0.5f, 0.5f, 0, 0, 860, 120)},
    {"Contador", at(0.5f, 1, 360, -675, 200, 60), at(0.75f, 1, 360, -455, 200, 60)},
    {"MensajeButton", at(0.5f, 1, 0, -740, 600, 125), at(0.75f, 1, 0, -530, 600, 125)},
    {"NextButton", at(0.5f, 0, 0, 150, 480, 192), at(0.75f, 0, 0, 60, 480, 192)},
    // Above the forward arrow even on the shortest portrait screens (9:16 and tablets).
    {"MarcoBailarin", at(0.5f, 1, 0, -1020, 400, 540), at(0.25f, 0.5f, 0, 40, 460, 620)},
    {"Imagen", at(0.5f, 0.5f, 0, 0, 444, 604)},
    {"Bocadillo", at(0.5f, 1, 0, -880, 900, 130), at(0.25f, 0.5f, 0, -400, 820, 130)},
    {"BocadilloText", at(0.5f, 0.5f, 0, 0, 860, 120)},
};

} // namespace

void buildTextos(Scene& s) {
    const kit::Layout& L = kTextosLayout;
    GameObject* camObj = mainCamera(s);
    camObj->getComponent<Camera>()->cullingMask = ~(1 << kDancerLayer);
    const bool spanish = deviceIsSpanish();
    GameObject* root = s.create("Textos");
    auto* ctl = root->addComponent<ControladorSceneTextos>();
    GameObject* c = kit::canvas(s);
    L.place(title(c, "TU TEXTO", "YOUR TEXT", L["Title"]));
    kit::backButton(c, call(ctl, &ControladorSceneTextos::BackStage));
    L.place(localized(c, "Instrucciones", "Escribe un mensaje para tu baile",
                      "Write a message for your dance", L["Instrucciones"], 50, false, kit::kMuted));

    UiImage* box = kit::panel(c, "InputField", L["InputField"], Color::rgb(250, 246, 255), 30);
    L.place(box);
    auto* field = box->gameObject().addComponent<InputField>();
    field->targetGraphic = box;
    field->characterLimit = kTextCharacterLimit;
    Label* typed = kit::label(&box->gameObject(), "Text", "", L["Text"], 64, true, kit::kBackground);
    field->textComponent = typed;
    Label* hint = kit::label(&box->gameObject(), "Placeholder", spanish ? "Escribe aquí…" : "Type here…",
                             L["Placeholder"], 56, false, Color::rgb(150, 140, 170));
    field->placeholder = hint;
    Label* counter = kit::label(c, "Contador", "0/20", L["Contador"], 44, true, kit::kMuted);
    L.place(counter);

    auto* msg = root->addComponent<PredefinedMessage>();
    msg->message_es = "¡FELIZ CUMPLEAÑOS!";
    msg->message_en = "HAPPY BIRTHDAY!";
    msg->textField = field;
    L.place(localizedButton(c, "MensajeButton", "MENSAJE LISTO", "READY MESSAGE", L["MensajeButton"],
                            call(msg, &PredefinedMessage::setLocalizedMessage), kit::kPanel));

    auto* count = root->addComponent<TextCounter>();
    count->mainInputField = field;
    count->text = counter;
    count->spriteOn = pictures::nextArrow(true);
    count->spriteOff = pictures::nextArrow(false);
    auto* nextImg = kit::rect(c, "NextButton", L["NextButton"])->gameObject().addComponent<UiImage>();
    L.place(nextImg);
    nextImg->sprite = count->spriteOff;
    auto* next = nextImg->gameObject().addComponent<Button>();
    next->targetGraphic = nextImg;
    count->next = next;
    Ref<TextCounter> cr(count);
    Ref<ControladorSceneTextos> ctr(ctl);
    next->onClick.add([cr, ctr] {
        if (TextCounter* t = cr.get()) t->SetFinalText();
        if (ControladorSceneTextos* x = ctr.get()) x->NextStage();
    });

    // Dancer 1 saying the text: both bodies at one spot, framed by their own camera.
    GameObject* stand = s.create("Bailarin");
    // Dancer 1's place in the chosen group (its own appearance keys and skin tint): with two
    // dancers it is not the one-dancer group's place.
    const std::vector<int> places = appearance::positionsOfGroup(prefs().getInt(keys::kNumCharacters, 1));
    const int first = places.empty() ? 1 : places.front();
    BodyOptions o;
    o.faceTag = "Prota1";
    o.name = "chicoTexto";
    o.skin = skinFor(true, first);
    o.costume = std::clamp(storedKey(first, keys::kMat, 0), 0, appearance::kCostumes - 1);
    GameObject* boy = buildBody(s, BodyKind::Boy, stand, o);
    o.name = "chicaTexto";
    o.skin = skinFor(false, first);
    GameObject* girl = buildBody(s, BodyKind::Girl, stand, o);
    girl->transform().localPosition = {0.6f, 0, 0}; // the framing brings it to the boy's spot
    for (GameObject* b : {boy, girl}) {
        const auto acc = appearance::accessoriesOf(b);
        const int k = storedKey(first, keys::kComp, 0);
        if (k >= 0 && k < static_cast<int>(acc.size()))
            if (GameObject* a = acc[static_cast<std::size_t>(k)].get()) a->setActive(true);
        setLayerRecursive(b, kDancerLayer);
    }
    auto* td = stand->addComponent<TextDancer>();
    td->boy = boy;
    td->girl = girl;
    keyLight(s, nullptr, Color::rgb(255, 244, 235));

    GameObject* camDancer = s.create("CamaraBailarin");
    auto* dc = camDancer->addComponent<Camera>();
    dc->orthographic = true;
    dc->orthographicSize = 1.0f;
    dc->cullingMask = 1 << kDancerLayer;
    dc->backgroundColor = Color::rgb(66, 44, 110);
    dc->nearClipPlane = 0.1f;
    dc->farClipPlane = 80;
    dc->setEnabled(false);
    // Looks back at the dancer and down, so that the picture holds the whole body.
    camDancer->transform().localRotation = Quat::euler(1.2f, 180, 0);

    UiImage* picFrame = kit::panel(c, "MarcoBailarin", L["MarcoBailarin"], kit::kAccent2, 30);
    picFrame->raycastTarget = false;
    L.place(picFrame);
    auto* pic =
        kit::rect(&picFrame->gameObject(), "Imagen", L["Imagen"])->gameObject().addComponent<RawImage>();
    pic->raycastTarget = false;
    {
        // The picture follows its frame in every arrangement, a thin border inside it.
        RectTransform* pr = pic->rectTransform();
        pr->stretch();
        pr->sizeDelta = {-16, -16};
    }
    auto* framing = stand->addComponent<ScaleWithCameraBoyGirl>();
    framing->camera = dc;
    for (GameObject* b : {boy, girl}) {
        framing->toScale.emplace_back(b);
        framing->bodyRenderers.emplace_back(appearance::bodyRendererOf(b));
        GameObject* face = b->find(bones::kFace);
        framing->faceRenderers.emplace_back(face ? face->getComponent<MeshRenderer>() : nullptr);
    }
    framing->scaleInCamera = 0.7f;
    framing->rawImages.emplace_back(pic);

    UiImage* bubble = kit::panel(c, "Bocadillo", L["Bocadillo"], Color::white(), 60);
    bubble->raycastTarget = false;
    L.place(bubble);
    Label* said =
        kit::label(&bubble->gameObject(), "Text", "", L["BocadilloText"], 60, true, kit::kBackground);
    auto* echo = bubble->gameObject().addComponent<Bubble>();
    echo->field = field;
    echo->label = said;
    echo->empty = "…"; // the same in both languages
}

} // namespace bailo::content::scenes
