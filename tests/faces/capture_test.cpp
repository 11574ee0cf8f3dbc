// The capture: the crop frame's corners truncated into a screen rectangle, the pixels read
// back under it, the face put on the active slot (1, 2, or none), the file stored, the
// editor closed; a frame past the screen, and a screen that cannot be read.
#include "faces_support.h"

#include "base/keys.h"
#include "characters/character_slots.h"
#include "characters/material_master.h"
#include "faces/img_to_material.h"
#include "platform/core/log.h"

using namespace bailo;
using bailo::testing_faces::FacesFixture;
using bailo::testing_faces::solid;

namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};

// Sets up a photo, the editor over it and two complete slots, then drives a capture from
// confirmation to stored file. The arrays count from 0 and the slots from 1, so holderMat[0] is
// slot 1. A test that needs pixels calls openScreen before build; the others run without OpenGL.
struct CaptureTest : FacesFixture {
    GameObject* editor = nullptr;
    imgToMaterial* capture = nullptr;
    RectTransform* frame = nullptr;
    GameObject* lines = nullptr;
    std::shared_ptr<Material> holderMat[2];
    Ref<MeshRenderer> body[2];
    Ref<UiImage> thumb[2];
    Ref<Button> next;

    // The screen: red left of x = 160, blue to its right; the guide lines a green bar inside
    // the frame; two face holders, a body and a thumbnail per slot, a "next" button.
    void build(Vec2 framePos, Vec2 frameSize) {
        engine->instantiate([&] {
            GameObject* photo = &box(canvas, "Photo", {0, 0}, {kScreenW, kScreenH})->gameObject();
            box(photo, "Red", {0, 0}, {160, kScreenH})->gameObject().addComponent<UiImage>()->color =
                Color::rgb(255, 0, 0);
            box(photo, "Blue", {160, 0}, {kScreenW - 160, kScreenH})
                ->gameObject()
                .addComponent<UiImage>()
                ->color = Color::rgb(0, 0, 255);
            editor = &box(canvas, "Editor", {0, 0}, {kScreenW, kScreenH})->gameObject();
            capture = editor->addComponent<imgToMaterial>();
            frame = box(editor, "RectCara", framePos, frameSize);
            lines = &box(editor, "LineasAjuste", {100, 100}, {200, 12})->gameObject();
            lines->addComponent<UiImage>()->color = Color::rgb(0, 255, 0);
            capture->rectT = frame;
            capture->lineasAjuste = lines;
            for (int k = 0; k < 2; ++k) {
                GameObject* h = scene().create(k == 0 ? "MaterialMaster" : "MaterialMaster2");
                holderMat[k] = Material::create(ShaderKind::Unlit);
                h->addComponent<MeshRenderer>()->setSharedMaterial(holderMat[k]);
                if (k == 0)
                    h->addComponent<MaterialMaster>();
                else
                    h->addComponent<MaterialMaster2>();
                GameObject* b = scene().create("Body" + std::to_string(k + 1));
                b->setTag(k == 0 ? "Prota1" : "Prota2");
                body[k] = b->addComponent<MeshRenderer>();
                // Starts with a material different from the holder's, so that sharing the holder's
                // material later proves the face was put on.
                body[k]->setSharedMaterial(Material::create(ShaderKind::Lit));
                b->setActive(k == 0); // slot 2's body is hidden: it must get the face all the same
                auto* t = box(canvas, "Thumb" + std::to_string(k + 1), {0, 0}, {10, 10});
                t->gameObject().setTag(k == 0 ? "FotoPj" : "FotoPj2");
                thumb[k] = t->gameObject().addComponent<UiImage>();
            }
            auto* n = box(canvas, "Next", {0, 600}, {10, 10});
            next = n->gameObject().addComponent<Button>();
            auto* cc = n->gameObject().addComponent<CheckCaras>();
            cc->target = next.get();
            return editor;
        });
        engine->frame();
    }

    // TakeScreenshot only starts the capture. Its results, such as snapshotTexture and the stored
    // file, may be read only once this has returned.
    void confirm() {
        capture->TakeScreenshot();
        engine->frame(); // drawn without the lines, read back at the end of this frame
        settle();
    }

    // The texels are rows of three bytes each, so in a face 300 wide the texel (149, 150) starts
    // at byte (150 * 300 + 149) * 3 = 135447. Alpha is not stored and is filled with 255 to
    // compare equal to the constants above. x and y must lie inside the face.
    static Color32 faceAt(const std::shared_ptr<Texture>& t, int x, int y) {
        const auto& px = t->texels();
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(t->width()) +
                               static_cast<std::size_t>(x)) *
                              3;
        return {px[i], px[i + 1], px[i + 2], 255};
    }
    int storedFaces() {
        int n = 0;
        // With an error code, a folder that does not exist yet gives an empty walk and a count of
        // 0 instead of an exception.
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(facesDir(), ec))
            n += e.path().extension() == ".png" ? 1 : 0;
        return n;
    }
};

} // namespace

TEST(CaptureRect, CornersAreTruncatedBeforeSubtracting) {
    const std::array<Vec3, 4> corners{
        {{10.9f, 20.4f, 0}, {10.9f, 320.6f, 0}, {310.2f, 320.6f, 0}, {310.2f, 20.4f, 0}}};
    // Truncating first gives 310 - 10 = 300. Subtracting first would give 299.3 and lose a column.
    EXPECT_EQ(imgToMaterial::captureRect(corners), (CaptureRect{10, 20, 300, 300}));
    // Toward zero, also below zero; corners that are no numbers give nothing to read.
    const std::array<Vec3, 4> negative{
        {{-10.9f, -0.5f, 0}, {-10.9f, 99.9f, 0}, {89.9f, 99.9f, 0}, {89.9f, -0.5f, 0}}};
    // The left edge -10.9 becomes -10 and the right edge 89.9 becomes 89, so the width is 99.
    // Rounding down would give -11 and a width of 100.
    EXPECT_EQ(imgToMaterial::captureRect(negative), (CaptureRect{-10, 0, 99, 99}));
    // Converting a NaN to an integer is undefined in C++, so the corners have to be checked before
    // they are truncated.
    const float nan = std::nanf("");
    EXPECT_TRUE(
        imgToMaterial::captureRect({{{nan, nan, 0}, {nan, nan, 0}, {nan, nan, 0}, {nan, nan, 0}}}).empty());
}

TEST(CaptureRect, AFrameBeyondTheScreenIsCutToTheScreen) {
    // Each rectangle is left, bottom, width, height. In the second row the right edge is -50 + 500
    // = 450, cut to 360, and the top -30 + 800 = 770, cut to 640. In the third, 360 - 300 leaves
    // 60 columns and 640 - 600 leaves 40 rows. In the fourth the width stops at 0 and does not go
    // negative.
    const struct {
        CaptureRect in;
        CaptureRect out;
    } cases[] = {
        {{10, 20, 300, 300}, {10, 20, 300, 300}},   // inside
        {{-50, -30, 500, 800}, {0, 0, 360, 640}},   // larger than the screen on every side
        {{300, 600, 100, 100}, {300, 600, 60, 40}}, // past the top-right corner
        {{-100, 10, 50, 50}, {0, 10, 0, 50}},       // wholly left of it: nothing
        {{0, 0, 0, 10}, {0, 0, 0, 10}},
    };
    for (const auto& c : cases) {
        CaptureRect r = imgToMaterial::clipToScreen(c.in, 360, 640);
        EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.bottom << " " << c.in.width << "x" << c.in.height;
    }
    // One side of zero is enough to count as empty, even though the height is still 50.
    EXPECT_TRUE(imgToMaterial::clipToScreen({-100, 10, 50, 50}, 360, 640).empty());
}

TEST_F(CaptureTest, TheFrameIsReadBackFromTruncatedCorners) {
    if (!openScreen()) GTEST_SKIP() << "no headless OpenGL";
    build({10.9f, 20.4f}, {299.3f, 300.2f}); // corners (10.9, 20.4), top y 320.6, right x 310.2
    confirm();
    auto face = capture->snapshotTexture;
    ASSERT_TRUE(face);
    EXPECT_EQ(face->width(), 300);
    EXPECT_EQ(face->height(), 300);
    EXPECT_EQ(face->format(), TextureFormat::RGB8);
    EXPECT_FALSE(face->options().mipmaps);
    // Read from x = 10: screen column 159 (red) is face column 149, 160 (blue) is 150.
    EXPECT_EQ(faceAt(face, 149, 150), kRed);
    EXPECT_EQ(faceAt(face, 150, 150), kBlue);
    // The bar covers screen rows 100 to 112, which are face rows 80 to 92, and face columns 90 to
    // 290. Steps of 7 land on rows 84 and 91, so a captured bar cannot slip between the samples.
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 300; x += 7)
            EXPECT_NE(faceAt(face, x, y), kGreen) << "the guide lines were captured at " << x << "," << y;
    EXPECT_TRUE(lines->activeSelf()) << "the lines come back for the next time";
    EXPECT_FALSE(editor->activeSelf()) << "the editor closes";
    EXPECT_EQ(storedFaces(), 1);
    // The fixed wall clock of the fixture makes the file name known in advance.
    Image stored = decodeImageFile(facesDir() + "2026-06-01 12-00-00.png", 0, PixelFormat::RGB24);
    EXPECT_EQ(stored.width(), 300);
    EXPECT_EQ(stored.pixel(149, 150), kRed);
}

// A toast or a dialog drawn over the frame at the moment of the capture used to end up in
// the face: taken from the photo layer, the face holds only the photo, upright and whole;
// read from the screen (no layer named), it holds what the screen shows.
struct CaptureUnderANotice : CaptureTest, ::testing::WithParamInterface<bool> {};

TEST_P(CaptureUnderANotice, WhatIsDrawnOverTheFrameStaysOutOfAFaceTakenFromThePhoto) {
    if (!openScreen()) GTEST_SKIP() << "no headless OpenGL";
    const bool fromPhoto = GetParam();
    constexpr Color32 kWhite{255, 255, 255, 255}, kYellow{255, 255, 0, 255};
    build({100, 20}, {200, 250});
    GameObject* photo = canvas->find("Photo");
    ASSERT_NE(photo, nullptr);
    // A white floor across the photo's bottom 60 rows tells up from down in the face.
    box(photo, "Floor", {0, 0}, {kScreenW, 60})->gameObject().addComponent<UiImage>()->color = Color::white();
    if (fromPhoto) capture->photoLayers = {Ref<GameObject>(photo)};
    // A notice on a canvas above, across the middle of the frame.
    engine->instantiate([&] {
        GameObject* go = scene().create("Notice");
        auto* c = go->addComponent<Canvas>();
        c->referenceResolution = {static_cast<float>(kScreenW), static_cast<float>(kScreenH)};
        c->sortingOrder = 50;
        box(go, "Toast", {0, 120}, {kScreenW, 40})->gameObject().addComponent<UiImage>()->color =
            Color::rgb(255, 255, 0);
        return go;
    });
    engine->frame();
    confirm();
    auto face = capture->snapshotTexture;
    ASSERT_TRUE(face);
    ASSERT_EQ(face->width(), 200);
    ASSERT_EQ(face->height(), 250);
    // Face rows count from the top: screen y 140 (in the notice) is row 250 - 1 - (140 - 20).
    const int noticeRow = 250 - 1 - (140 - 20);
    EXPECT_EQ(faceAt(face, 30, noticeRow), fromPhoto ? kRed : kYellow);
    EXPECT_EQ(faceAt(face, 100, noticeRow), fromPhoto ? kBlue : kYellow);
    EXPECT_EQ(faceAt(face, 30, 10), kRed) << "the top of the frame";
    EXPECT_EQ(faceAt(face, 100, 245), kWhite) << "the bottom of the frame";
    for (int y = 0; y < 250; y += 5)
        EXPECT_NE(faceAt(face, 130, y), kGreen) << "the guide lines were captured at row " << y;
}

INSTANTIATE_TEST_SUITE_P(FromPhotoOrScreen, CaptureUnderANotice, ::testing::Bool());

TEST_F(CaptureTest, AFrameLargerThanTheScreenCapturesTheScreen) {
    if (!openScreen()) GTEST_SKIP() << "no headless OpenGL";
    LogCapture logs;
    // The frame sticks out on all four sides, so the face must have the size of the screen, with
    // its first texel red and its last one blue.
    build({-50, -30}, {500, 800});
    confirm();
    ASSERT_TRUE(capture->snapshotTexture);
    EXPECT_EQ(capture->snapshotTexture->width(), kScreenW);
    EXPECT_EQ(capture->snapshotTexture->height(), kScreenH);
    EXPECT_EQ(faceAt(capture->snapshotTexture, 0, 0), kRed);
    EXPECT_EQ(faceAt(capture->snapshotTexture, kScreenW - 1, kScreenH - 1), kBlue);
    EXPECT_TRUE(logs.contains("reaches past the 360 x 640 screen"));
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(1), 0), 1);
}

TEST_F(CaptureTest, TheActiveSlotTakesTheFace) {
    if (!openScreen()) GTEST_SKIP() << "no headless OpenGL";
    build({20, 20}, {200, 250});
    // Slot 3 has no holder here: the face is still taken and stored, but neither dancer gets it.
    const struct {
        int pjActivo;
        int changed; // 0: none
    } cases[] = {{1, 1}, {2, 2}, {3, 0}};
    int stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pjActivo);
        prefs().setInt(keys::kPjActivo, c.pjActivo);
        // All rounds share one scene, so flags, textures, thumbnails and body materials are
        // cleared first. Otherwise a face left by the round before could pass for this one's.
        for (int k = 1; k <= 2; ++k) prefs().setInt(keys::materialCaraInicializada(k), 0);
        for (auto& m : holderMat) m->setMainTexture(nullptr);
        for (auto& t : thumb) t->sprite = nullptr;
        for (auto& b : body) b->setSharedMaterial(Material::create(ShaderKind::Lit));
        // The previous capture closed the editor, and it has to be open to confirm again.
        editor->setActive(true);
        // Names go down to the second, so without the step two rounds would share one file and the
        // count would fall behind. The cast to a reference throws if the engine runs on another
        // kind of clock.
        dynamic_cast<FixedWallClock&>(engine->wallClock()).advance(1); // a file name of its own
        confirm();
        ++stored;
        const auto face = capture->snapshotTexture;
        ASSERT_TRUE(face);
        for (int k = 1; k <= 2; ++k) {
            // Comparing against this flag checks both directions at once: the active slot took the
            // face, and the other one was left alone.
            const bool mine = k == c.changed;
            SCOPED_TRACE(k);
            EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(k), 0), mine ? 1 : 0);
            EXPECT_EQ(holderMat[k - 1]->texture("_MainTex") == face, mine);
            // The face goes in as a texture of the existing material; the material itself is not
            // replaced.
            EXPECT_EQ(faceHolder(k)->getMaterial(), holderMat[k - 1])
                << "the holder keeps the slot's material";
            EXPECT_EQ(body[k - 1]->sharedMaterial() == holderMat[k - 1], mine);
            EXPECT_EQ(thumb[k - 1]->sprite && thumb[k - 1]->sprite->texture == face, mine);
            if (mine) {
                EXPECT_EQ(thumb[k - 1]->sprite->pivot, (Vec2{0.5f, 0.5f}));
                EXPECT_EQ(thumb[k - 1]->sprite->rect, (UiRect{0, 0, 200, 250}));
            }
        }
        EXPECT_FALSE(editor->activeSelf()) << "the editor closes whatever the slot";
        EXPECT_EQ(storedFaces(), stored) << "the face is stored whatever the slot";
        EXPECT_EQ(next->interactable(), c.changed == 1) << "one dancer: ready once slot 1 has a face";
    }
}

TEST_F(CaptureTest, NoReadableScreenTakesNoFaceAndKeepsTheEditorOpen) {
    LogCapture logs;
    build({20, 20}, {200, 250}); // no OpenGL screen: nothing can be read back
    auto before = holderMat[0]->texture("_MainTex");
    capture->TakeScreenshot();
    // The lines disappear within the call itself, before the frame is drawn.
    EXPECT_FALSE(lines->activeSelf());
    engine->frame();
    settle();
    EXPECT_TRUE(logs.contains("imgToMaterial: the screen could not be read back; no face was taken"));
    EXPECT_EQ(prefs().getInt(keys::materialCaraInicializada(1), 0), 0);
    EXPECT_EQ(holderMat[0]->texture("_MainTex"), before);
    EXPECT_TRUE(lines->activeSelf());
    EXPECT_TRUE(editor->activeSelf());
    EXPECT_EQ(storedFaces(), 0);
    // A flag left set after the failure would block every later attempt.
    EXPECT_FALSE(capture->capturing()) << "the next confirmation is accepted";
}

TEST_F(CaptureTest, ClosingTheEditorBeforeTheReadBackBringsTheLinesBack) {
    build({20, 20}, {200, 250});
    capture->TakeScreenshot();
    // The capture is now pending with its lines hidden. Closing has to undo both, or the editor
    // would reopen without guide lines and refuse to capture.
    editor->setActive(false); // closed in the same frame, before its end
    engine->frame();
    EXPECT_TRUE(lines->activeSelf());
    EXPECT_FALSE(capture->capturing());
}

TEST_F(CaptureTest, TheSkinToneEstimateSamplesSixPointsAndPicksTheNearestLevel) {
    build({20, 20}, {200, 250});
    // The masks are named 1 to 7 while the levels count from 0, hence the level + 1 further down.
    // The loader keeps its own copy of the image, as m ends with each turn of the loop.
    for (int i = 1; i <= 7; ++i) {
        Image m = solid(1, 1, {static_cast<std::uint8_t>(i), 0, 0, 255});
        resources().registerTexture("4_ImageEdit/Mascaras/" + std::to_string(i),
                                    [m] { return Texture::fromImage(m); });
    }
    LogCapture logs;
    // The level is the one nearest to the sum of the three channels. For {204, 153, 128} that is
    // 0.8 + 0.6 + 0.502 = 1.902, nearest to 1.9, index 2. White sums to 3, above the whole scale,
    // and takes the first level; black sums to 0 and takes the last.
    const struct {
        Color32 colour;
        int level; // index 0..6 of 2.3, 2.1, ..., 1.1
    } cases[] = {{{255, 255, 255, 255}, 0},
                 {{0, 0, 0, 255}, 6},
                 {{204, 153, 128, 255}, 2},
                 {{128, 128, 128, 255}, 4},
                 {{230, 170, 140, 255}, 1}};
    for (const auto& c : cases) {
        // The image has one colour throughout, so the average equals that colour wherever the six
        // points fall.
        auto mask = capture->colorToTexture(solid(100, 80, c.colour, PixelFormat::RGB24));
        EXPECT_EQ(mask, resources().texture("4_ImageEdit/Mascaras/" + std::to_string(c.level + 1)))
            << int(c.colour.r);
        EXPECT_NEAR(capture->colorCara.r, c.colour.r / 255.f, 1e-5f);
        EXPECT_EQ(capture->colorCara.a, 1);
    }
    EXPECT_TRUE(logs.contains("El valor mas cercano a 3 es: 0"));
    // Width 5: W * 0.5 = 2.5 rounds to 2 (halves to even), as do 5 / 2.5 and 5 / 2.83; the
    // other two samples fall in column 3. Column 2 white, column 3 grey: 4 whites, 2 greys.
    Image probe = solid(5, 100, {255, 0, 0, 255}, PixelFormat::RGB24);
    // The rest of the picture is pure red with no green in it, so a sample taken from any other
    // column would pull the green average below the expected 4.8 / 6 = 0.8.
    for (int y = 0; y < 100; ++y) {
        probe.setPixel(2, y, {255, 255, 255, 255});
        probe.setPixel(3, y, {102, 102, 102, 255});
    }
    (void)capture->colorToTexture(probe);
    EXPECT_NEAR(capture->colorCara.g, (4 * 1.0f + 2 * 0.4f) / 6, 1e-5f);
    // Ties go to the first level.
    EXPECT_EQ(imgToMaterial::nearestLevel(5.0f), 0);
    EXPECT_EQ(imgToMaterial::nearestLevel(-1.0f), 6);
    // 1.62 is 0.08 away from 1.7 and 0.12 from 1.5, so index 3 wins.
    EXPECT_EQ(imgToMaterial::nearestLevel(1.62f), 3);
}
