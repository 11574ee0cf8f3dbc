// The face gallery: entries newest first from the PNG files only, the content's height, a
// stored face put on the active slot, removal after the confirmation in both languages, and
// the files it refuses to touch.
#include "faces_support.h"

#include <algorithm>
#include <cmath>

#include "base/keys.h"
#include "characters/character_slots.h"
#include "characters/material_master.h"
#include "faces/cargar_caras.h"
#include "faces/face_files.h"
#include "platform/core/log.h"
#include "platform/media/image_codec.h"
#include "ui/dialogs.h"

using namespace bailo;
using bailo::testing_faces::FacesFixture;

namespace {

// Builds a working face gallery under the canvas and gives the tests a way to drive it and see
// what it changed. A test writes files into the faces folder, calls refresh() to have them listed,
// presses an entry's button or calls the gallery directly, then uses settle() to let the image
// worker deliver. Results are read from the two holder materials, the preferences, the thumbnail,
// the Next button, the captured log and the folder itself. A removal also passes through the
// dialog manager made here, whose dialog the test answers by hand.
struct GalleryTest : FacesFixture {
    GameObject* root = nullptr;
    CargarCaras* gallery = nullptr;
    RectTransform* content = nullptr;
    std::shared_ptr<Material> holderMat[2];
    Ref<UiImage> thumb;
    Ref<Button> next;
    // The grid and the expected heights share these values, so a row is 100 + 20 = 120 high
    // wherever a test computes one.
    static constexpr Vec2 kCell{100, 100}, kSpacing{10, 20};

    // The base SetUp must run first: it creates the engine and the canvas that everything below
    // hangs from.
    void SetUp() override {
        FacesFixture::SetUp();
        engine->instantiate([&] {
            root = &box(canvas, "Gallery", {0, 0}, {kScreenW, kScreenH})->gameObject();
            gallery = root->addComponent<CargarCaras>();
            // Listing is left to refresh(), so that a test decides when the folder is read; the
            // test about showing the gallery turns this back on.
            gallery->refreshWhenShown = false;
            // 220 is wide enough for two cells and their gap (100 + 10 + 100 = 210). The height
            // starts at 0 and is the gallery's to set, which is what the height test measures.
            content = box(root, "Content", {0, 0}, {220, 0});
            auto* grid = content->gameObject().addComponent<GridLayoutGroup>();
            grid->cellSize = kCell;
            grid->spacing = kSpacing;
            grid->columns = 2;
            gallery->SpawnPoint = &content->gameObject();
            gallery->content = content;
            // The gallery calls this to make an entry. ListObjectData must come back with its
            // image and both buttons wired, because the gallery and the tests reach them through
            // it. The plain name "Cara" is not final: listed entries are called "Cara0", "Cara1"
            // and so on.
            gallery->item = [](GameObject* parent) {
                GameObject* e = parent->createChild("Cara");
                e->addComponent<RectTransform>();
                auto* data = e->addComponent<ListObjectData>();
                GameObject* sel = e->createChild("SelectButton");
                sel->addComponent<RectTransform>();
                data->img = sel->addComponent<UiImage>();
                data->btn = sel->addComponent<Button>();
                GameObject* rem = e->createChild("RemoveButton");
                rem->addComponent<RectTransform>();
                rem->addComponent<UiImage>();
                data->btn_remove = rem->addComponent<Button>();
                return e;
            };
            // One holder per character slot, each with its own material, so a face put on the
            // wrong slot shows up. Index k here is slot k + 1 in the preference keys. The material
            // is set as shared and kept in holderMat, which lets a test read the very object the
            // renderer uses.
            for (int k = 0; k < 2; ++k) {
                GameObject* h = scene().create(k == 0 ? "MaterialMaster" : "MaterialMaster2");
                holderMat[k] = Material::create(ShaderKind::Unlit);
                h->addComponent<MeshRenderer>()->setSharedMaterial(holderMat[k]);
                if (k == 0)
                    h->addComponent<MaterialMaster>();
                else
                    h->addComponent<MaterialMaster2>();
            }
            // A thumbnail found by its tag; it is here to prove that choosing a stored face does
            // not change it.
            auto* t = box(canvas, "Thumb", {0, 0}, {10, 10});
            t->gameObject().setTag("FotoPj");
            thumb = t->gameObject().addComponent<UiImage>();
            auto* n = box(canvas, "Next", {0, 600}, {10, 10});
            next = n->gameObject().addComponent<Button>();
            n->gameObject().addComponent<CheckCaras>()->target = next.get();
            // A dialog manager whose yes/no dialog is just the component, answered by the test.
            auto* dc = scene().create("DialogController")->addComponent<DialogController>();
            // The title and message need real labels, since the removal test reads the question's
            // wording from them. The position and rotation are ignored, and the second dialog kind
            // is left null because no test here asks for it.
            dc->baseDialogs = {[](Scene& s, Vec3, Quat) -> Dialog* {
                                   GameObject* d = s.create("YesNoDialog");
                                   d->addComponent<RectTransform>();
                                   auto* yn = d->addComponent<YesNoDialog>();
                                   yn->title = d->createChild("Title");
                                   yn->title->addComponent<Label>();
                                   yn->message = d->createChild("Message");
                                   yn->message->addComponent<Label>();
                                   return yn;
                               },
                               nullptr};
            return root;
        });
        engine->frame();
    }

    // The live entries in child order, which is the order shown. Destroyed children can still hang
    // under the content until the frame ends, so they are skipped; otherwise a rebuilt list would
    // be counted together with the old one.
    std::vector<ListObjectData*> entries() {
        std::vector<ListObjectData*> out;
        for (int i = 0; i < content->gameObject().childCount(); ++i) {
            GameObject* c = content->gameObject().child(i);
            if (!c->isDestroyed())
                if (auto* d = c->getComponent<ListObjectData>()) out.push_back(d);
        }
        return out;
    }
    // Null when no dialog is open or when the open one is of another kind. The manager itself must
    // exist, as its instance is dereferenced unchecked.
    YesNoDialog* dialog() { return dynamic_cast<YesNoDialog*>(DialogController::instance()->current.get()); }
    // The order matters: Refresh() starts the listing, settle() waits for the pictures, and only
    // then does a frame clear out the replaced entries.
    void refresh() {
        gallery->Refresh();
        settle();
        engine->frame(); // the old entries are gone at the end of a frame
    }
};

} // namespace

TEST_F(GalleryTest, ContentHeightIsHalfTheFacesRoundedUpTimesTheRow) {
    refresh();
    // The fixture creates the data folder but not the faces folder inside it, so this first
    // refresh meets a missing directory.
    EXPECT_EQ(content->size().y, 0) << "no faces folder: an empty gallery";
    EXPECT_FALSE(std::filesystem::exists(facesDir())) << "listing never creates the folder";
    const float row = kCell.y + kSpacing.y;
    // Rows are the count halved and rounded up: 5 faces need 3 rows, 3 * 120 = 360, the same as 6.
    // The even counts also expose a wrongly counted c.jpg, since 6 + 1 would need a fourth row.
    const struct {
        int faces;
        float height;
    } cases[] = {{0, 0}, {1, row}, {2, row}, {5, 3 * row}, {6, 3 * row}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faces);
        // Each case starts from an empty folder, or the faces of the case before would add to its
        // count.
        std::filesystem::remove_all(facesDir());
        std::filesystem::create_directories(facesDir());
        for (int i = 0; i < c.faces; ++i) writeFace("2026-05-01 10-00-0" + std::to_string(i) + ".png");
        writeFile(facesDir() + "c.jpg", "x"); // never counted
        refresh();
        EXPECT_EQ(content->size().y, c.height);
        EXPECT_EQ(static_cast<int>(entries().size()), c.faces);
        EXPECT_EQ(content->size().x, 220) << "the width is kept";
    }
}

TEST_F(GalleryTest, EntriesListTheNewestFaceFirstAndOnlyPngFiles) {
    LogCapture logs;
    writeFace("a.Png", {10, 10, 10, 255});
    writeFace("b.png", {20, 20, 20, 255});
    writeFile(facesDir() + "c.jpg", "jpeg");
    writeFile(facesDir() + "broken.png", "no longer a PNG");
    refresh();
    auto e = entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0]->info.name, "broken.png");
    EXPECT_EQ(e[1]->info.name, "b.png");
    EXPECT_EQ(e[2]->info.name, "a.Png");
    // Numbers are given to the entries, not to the listed files: c.jpg stands first in the listing
    // but uses up no number.
    EXPECT_EQ(e[0]->gameObject().name(), "Cara0");
    EXPECT_EQ(e[2]->gameObject().name(), "Cara2");
    EXPECT_EQ(gallery->info.size(), 4u) << "the listing keeps every file, newest name first";
    EXPECT_EQ(gallery->info[0].name, "c.jpg");
    // A face file that no longer decodes keeps its entry, empty, so it can still be removed.
    EXPECT_FALSE(e[0]->img->sprite);
    EXPECT_TRUE(logs.contains("broken.png has no image; its entry stays empty"));
    ASSERT_TRUE(e[1]->img->sprite);
    EXPECT_EQ(e[1]->img->sprite->pivot, (Vec2{0, 0}));
    EXPECT_EQ(e[1]->img->sprite->pixelsPerUnit, 100);
    EXPECT_EQ(e[1]->img->sprite->texture->width(), 8);
    // The grid places them two to a row.
    ui().layoutAll();
    // With two columns the third entry opens the second row: column 0, one row down. Positions go
    // negative downwards, hence y = -120.
    auto* r0 = e[0]->gameObject().getComponent<RectTransform>();
    auto* r2 = e[2]->gameObject().getComponent<RectTransform>();
    EXPECT_EQ(r0->size(), kCell);
    EXPECT_EQ(r2->anchoredPosition, (Vec2{0, -(kCell.y + kSpacing.y)}));
}

// The file is written while the gallery is hidden and Refresh() is never called here, so the
// single entry can only come from the gallery being shown.
TEST_F(GalleryTest, ShowingTheGalleryListsTheFolderAfresh) {
    gallery->refreshWhenShown = true;
    root->setActive(false);
    writeFace("2026-05-01 10-00-00.png");
    root->setActive(true);
    settle();
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(GalleryTest, SelectingAFaceGivesItToTheActiveSlotOnly) {
    writeFace("2026-05-01 10-00-00.png", {200, 100, 50, 255});
    // A changed value of 0 means that neither slot may change: an active slot of 3 has no holder
    // here.
    const struct {
        int pjActivo;
        int changed;
    } cases[] = {{1, 1}, {2, 2}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pjActivo);
        prefs().setInt(keys::kPjActivo, c.pjActivo);
        // Flags and textures are wiped for each case, as a face left by the previous one would
        // look like a change. The gallery is shown again too, because the previous selection hid
        // it.
        for (int k = 1; k <= 2; ++k) prefs().setInt(keys::materialCaraInicializada(k), 0);
        for (auto& m : holderMat) m->setMainTexture(nullptr);
        root->setActive(true);
        refresh();
        ASSERT_EQ(entries().size(), 1u);
        // The press hides the gallery at once, while the picture arrives only with settle();
        // loading therefore has to finish on a gallery that is already inactive.
        entries()[0]->btn->press();
        EXPECT_FALSE(root->activeSelf()) << "selecting hides the gallery";
        settle();
        for (int k = 1; k <= 2; ++k) {
            const bool mine = k == c.changed;
            EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(k), 0), mine ? 1 : 0) << k;
            auto tex = holderMat[k - 1]->texture("_MainTex");
            EXPECT_EQ(static_cast<bool>(tex), mine) << k;
            if (mine) {
                // The slot holds the same texture object that the gallery keeps, not an equal
                // copy.
                EXPECT_EQ(tex, gallery->snapshotTexture);
                EXPECT_EQ(tex->format(), TextureFormat::RGBA8);
                EXPECT_TRUE(tex->options().mipmaps);
            }
        }
        EXPECT_FALSE(thumb->sprite) << "a face from the gallery leaves the thumbnails alone";
        // Next depends on the first slot: a face in slot 2 alone leaves it disabled.
        EXPECT_EQ(next->interactable(), c.changed == 1);
    }
}

TEST_F(GalleryTest, RemovalDeletesOnlyAfterYes) {
    // A language other than Spanish gets the English wording, which the French case shows. Both
    // answers are tried in Spanish, so the outcome is seen not to hang on the language.
    const struct {
        const char* language;
        bool yes;
        const char* title;
        const char* text;
    } cases[] = {
        {"Spanish", true, "Borrar cara", "¿Estás seguro de eliminar la cara seleccionada?"},
        {"English", false, "Remove Face", "Are you sure to delete the selected face?"},
        {"French", true, "Remove Face", "Are you sure to delete the selected face?"},
        {"Spanish", false, "Borrar cara", "¿Estás seguro de eliminar la cara seleccionada?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.yes ? " yes" : " no"));
        device().systemLanguage = c.language;
        std::filesystem::remove_all(facesDir());
        writeFace("2026-05-01 10-00-00.png");
        writeFace("2026-05-01 10-00-01.png");
        refresh();
        ASSERT_EQ(entries().size(), 2u);
        // The first entry is the newest name, 10-00-01, so that file must go on a yes and 10-00-00
        // must stay either way.
        entries()[0]->btn_remove->press();
        YesNoDialog* d = dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->senderString, "Caras");
        EXPECT_EQ(d->title->getComponent<Label>()->text, c.title);
        EXPECT_EQ(d->message->getComponent<Label>()->text, c.text);
        EXPECT_TRUE(std::filesystem::exists(facesDir() + "2026-05-01 10-00-01.png"))
            << "nothing is deleted before the answer";
        if (c.yes)
            d->OnYesClick();
        else
            d->OnNoClick();
        // No refresh() is called here: the shorter list must come from the removal itself, with
        // the frame dropping the old entries.
        settle();
        engine->frame();
        EXPECT_EQ(std::filesystem::exists(facesDir() + "2026-05-01 10-00-01.png"), !c.yes);
        EXPECT_TRUE(std::filesystem::exists(facesDir() + "2026-05-01 10-00-00.png"));
        EXPECT_EQ(entries().size(), c.yes ? 1u : 2u) << "a removal rebuilds the list at once";
        // The answered dialog is forgotten, so that the next case's dialog() cannot return it in
        // place of a new one.
        DialogController::instance()->current.reset();
        DialogController::instance()->dialogs.clear();
    }
}

TEST_F(GalleryTest, TheGalleryTouchesNoFileOutsideItsFolder) {
    LogCapture logs;
    writeFace("2026-05-01 10-00-00.png", {1, 2, 3, 255});
    writeFile(dir + "/prefs.png", "someone else's file");
    writeFile(dir + "/keep.txt", "x");
    // The names cover a PNG one level up, an absolute path, a file that is not a PNG, and a bare
    // name that exists only outside the faces folder.
    for (const char* given : {"../prefs.png", "/etc/hosts", "../keep.txt", "prefs.png"}) {
        SCOPED_TRACE(given);
        gallery->RemoveImageFromFaceGallery(given);
        gallery->SetCaraFromLibrary(given);
        settle();
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/prefs.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/keep.txt"));
    EXPECT_TRUE(logs.contains("is not a face of the gallery; nothing is removed"));
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(1), 0), 0);
    // By name, a stored face is found in the folder.
    gallery->SetCaraFromLibrary("2026-05-01 10-00-00.png");
    settle();
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(1), 0), 1);
}

TEST_F(GalleryTest, AStoredFacesPointsComeBackWithItAndAnOlderFileKeepsStill) {
    // The points of a face stored from a photo make the gallery's face sing too; a file from
    // before (no chunk) or with a damaged chunk is a still face, and clears the last one's.
    FacePoints p;
    p.mouthLeft = {0.40f, 0.72f};
    p.mouthRight = {0.60f, 0.72f};
    // The lips share one point, which describes a closed mouth.
    p.lipTop = p.lipBottom = {0.5f, 0.72f};
    p.lowerLipBottom = {0.5f, 0.76f};
    p.nose = {0.5f, 0.6f};
    p.chin = {0.5f, 0.9f};
    p.jawLeft = {0.26f, 0.7f};
    p.jawRight = {0.74f, 0.7f};
    p.eyeLeft = {{0.32f, 0.42f}, {0.44f, 0.42f}, {0.38f, 0.405f}, {0.38f, 0.435f}};
    p.eyeRight = {{0.68f, 0.42f}, {0.56f, 0.42f}, {0.62f, 0.405f}, {0.62f, 0.435f}};
    p.browLeft = {{0.30f, 0.35f}, {0.38f, 0.33f}, {0.45f, 0.35f}};
    p.browRight = {{0.70f, 0.35f}, {0.62f, 0.33f}, {0.55f, 0.35f}};
    const Image face = bailo::testing_faces::solid(40, 50, {200, 150, 120, 255}, PixelFormat::RGB24);
    // Three files with the same picture: one with points, one stored without any, and below, one
    // whose points are damaged.
    ASSERT_TRUE(faces::storeFace(facesDir(), "2026-05-01 10-00-00.png", face, p).saved);
    ASSERT_TRUE(faces::storeFace(facesDir(), "2026-05-01 10-00-01.png", face).saved);
    // The chunk's text with one digit changed: its CRC no longer matches.
    auto bytes = encodePng(face, 6, std::vector<PngText>{{kPngKeyword, facePointsText(p)}});
    const std::string digits = facePointsText(p).substr(10, 6);
    // The search works because the points' text lies uncompressed in the file. Swapping '1' for
    // '2', or anything else for '1', is certain to alter the byte, while the chunk's length stays
    // the same.
    const auto at = std::search(bytes.begin(), bytes.end(), digits.begin(), digits.end());
    ASSERT_NE(at, bytes.end());
    *at = *at == '1' ? '2' : '1';
    writeFile(facesDir() + "2026-05-01 10-00-02.png", std::string(bytes.begin(), bytes.end()));

    std::optional<FacePoints> read;
    EXPECT_FALSE(faces::decodeFaceFile(facesDir() + "2026-05-01 10-00-00.png", 0, &read).empty());
    ASSERT_TRUE(read.has_value());
    // Comparing the text forms asks for equality only to the precision that the text keeps.
    EXPECT_EQ(facePointsText(*read), facePointsText(p));
    // Each still face comes right after a singing one, so points left on the material from the
    // face before would be noticed.
    const struct {
        const char* file;
        bool sings;
    } cases[] = {{"2026-05-01 10-00-00.png", true},
                 {"2026-05-01 10-00-01.png", false},
                 {"2026-05-01 10-00-00.png", true},
                 {"2026-05-01 10-00-02.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        gallery->SetCaraFromLibrary(c.file);
        settle();
        ASSERT_NE(holderMat[0]->texture("_MainTex"), nullptr);
        EXPECT_EQ(hasFacePoints(*holderMat[0]), c.sings);
    }
    // The file is still the plain face a picture viewer opens.
    EXPECT_EQ(decodeImageFile(facesDir() + "2026-05-01 10-00-00.png", 0, PixelFormat::RGB24).bytes(),
              face.bytes());
}

TEST_F(GalleryTest, AFaceThatNoLongerDecodesLeavesTheSlotsFaceAsItWas) {
    LogCapture logs;
    // A distinct texture object to compare by identity: even an equal picture loaded anew would
    // fail the checks below.
    auto before = Texture::fromImage(bailo::testing_faces::solid(2, 2, {9, 9, 9, 255}));
    holderMat[0]->setMainTexture(before);
    prefs().setInt(keys::materialCaraInicializada(1), 1);
    // writeFace() goes first because it creates the folder, which writeFile() does not; the second
    // write then replaces the PNG's contents under the same name.
    writeFace("2026-05-01 10-00-00.png");
    writeFile(facesDir() + "2026-05-01 10-00-00.png", "damaged");
    gallery->SetCaraFromLibrary("2026-05-01 10-00-00.png");
    settle();
    EXPECT_EQ(holderMat[0]->texture("_MainTex"), before);
    EXPECT_TRUE(logs.contains("has no image; the face stays as it was"));
    // Gone meanwhile: the same.
    gallery->SetCaraFromLibrary("2026-01-01 00-00-00.png");
    settle();
    EXPECT_EQ(holderMat[0]->texture("_MainTex"), before);
}

TEST_F(GalleryTest, WithoutADialogManagerNothingIsRemoved) {
    LogCapture logs;
    destroy(&DialogController::instance()->gameObject());
    // The destroyed manager is gone only once a frame has ended, so this must run before the
    // button is pressed.
    engine->frame();
    writeFace("2026-05-01 10-00-00.png");
    refresh();
    ASSERT_EQ(entries().size(), 1u);
    entries()[0]->btn_remove->press();
    EXPECT_TRUE(std::filesystem::exists(facesDir() + "2026-05-01 10-00-00.png"));
    EXPECT_TRUE(logs.contains("no dialog manager to confirm the removal"));
}

TEST_F(GalleryTest, LoadingAFaceFileDirectly) {
    writeFace("2026-05-01 10-00-00.png", {1, 2, 3, 255}, 12);
    // The static loaders work without a gallery refresh and return their result directly, so no
    // settle() is needed. The rectangle covers the whole 12 by 12 picture, and a missing or
    // undecodable file gives null.
    auto sprite =
        CargarCaras::LoadNewSprite(facesDir() + "2026-05-01 10-00-00.png", 100, SpriteMeshType::Tight);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->rect, (UiRect{0, 0, 12, 12}));
    EXPECT_EQ(sprite->pivot, (Vec2{0, 0}));
    EXPECT_EQ(sprite->pixelsPerUnit, 100);
    EXPECT_FALSE(CargarCaras::LoadTexture(facesDir() + "missing.png"));
    writeFile(facesDir() + "bad.png", "bad");
    EXPECT_FALSE(CargarCaras::LoadNewSprite(facesDir() + "bad.png"));
}
