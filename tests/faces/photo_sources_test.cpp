// Photo sources: the picker and camera stand-ins completing on the main loop, decoding at
// 1080, the editor's photo from the gallery and the camera with their failures, the loading
// dots, the window's chooser, and the screenshot face's crop and resample.
#include "faces_support.h"

#include "base/keys.h"
#include "faces/photo_chooser.h"
#include "faces/photo_components.h"
#include "platform/core/log.h"
#include "ui/notice.h"

using namespace bailo;
using bailo::testing_faces::FacesFixture;
using bailo::testing_faces::solid;

namespace {

// Fixture with one photo image, the plugin that fills it and a reference rectangle of the same
// place and size. The image and the plugin share one placeholder sprite, so a test learns whether
// a photo was loaded by comparing the sprite pointer with placeholder, with no need to look at
// pixels.
struct PhotoTest : FacesFixture {
    OpenGalleryPlugin* plugin = nullptr;
    UiImage* photo = nullptr;
    std::shared_ptr<Sprite> placeholder;
    RectTransform* reference = nullptr;

    void SetUp() override {
        FacesFixture::SetUp();
        engine->instantiate([&] {
            auto* rt = centred(canvas, "PassThroughFoto", {180, 320}, {300, 300});
            photo = rt->gameObject().addComponent<UiImage>();
            placeholder = Sprite::whole(Texture::fromImage(solid(2, 2, {50, 50, 50, 255})));
            photo->sprite = placeholder;
            reference = centred(canvas, "FotoReferencia", {180, 320}, {300, 300});
            plugin = canvas->addComponent<OpenGalleryPlugin>();
            plugin->imgNueva = photo;
            plugin->sprite = placeholder;
            plugin->rect = reference;
            return plugin;
        });
        engine->frame();
        // picture() and the tests' own writeFile() calls put their files here, so the folder has
        // to exist before a test body runs.
        std::filesystem::create_directories(dir + "/pictures");
    }
    // Writes a plain PNG of the given size and returns its full path. The content is PNG whatever
    // the name's extension says, and a name used twice is overwritten. A failed write is reported
    // but does not end the test, since EXPECT_TRUE lets the path be returned anyway.
    std::string picture(const std::string& name, int w, int h) {
        std::string p = dir + "/pictures/" + name;
        EXPECT_TRUE(writePng(solid(w, h, {200, 120, 90, 255}), p));
        return p;
    }
};

} // namespace

TEST_F(PhotoTest, ThePickerAnswersOnTheMainLoopNeverInsideTheCall) {
    std::vector<std::string> got;
    galleryPicker().getImageFromGallery([&](const std::string& p) { got.push_back(p); }, "Select a PNG image",
                                        "image/png");
    EXPECT_TRUE(galleryPicker().waiting());
    EXPECT_EQ(galleryPicker().mime(), "image/png");
    EXPECT_TRUE(galleryPicker().answer("/some/photo.png"));
    EXPECT_TRUE(got.empty()) << "not inside answer()";
    // The first answer uses up the request at once, although its callback has not run yet, so a
    // second answer in the same frame finds nothing to answer.
    EXPECT_FALSE(galleryPicker().answer("/again.png")) << "one answer per request";
    engine->frame();
    EXPECT_EQ(got, (std::vector<std::string>{"/some/photo.png"}));
    // A second request while one waits: the first hears "none".
    galleryPicker().getImageFromGallery([&](const std::string& p) { got.push_back("first:" + p); }, "", "");
    galleryPicker().getImageFromGallery([&](const std::string& p) { got.push_back("second:" + p); }, "", "");
    galleryPicker().cancel();
    engine->frame();
    // Both callbacks run in the one frame, in the order of the requests. An empty path is how a
    // callback is told "none": the first gets it because it was displaced, the second because of
    // cancel().
    EXPECT_EQ(got, (std::vector<std::string>{"/some/photo.png", "first:", "second:"}));
}

TEST_F(PhotoTest, TheCameraReportsItsPermissionAndTakesItsPhoto) {
    // The photo path decides the permission: an empty one means denied, any other granted. Only
    // the path travels to the callback here, so the test creates no file at /tmp/cam.jpg.
    const struct {
        std::string photo;
        CameraPermission permission;
        const char* name;
    } cases[] = {{"", CameraPermission::Denied, "Denied"},
                 {"/tmp/cam.jpg", CameraPermission::Granted, "Granted"}};
    for (const auto& c : cases) {
        photoCamera().setPhoto(c.photo);
        // The starting value tells a callback that never ran from one that ran with an empty path,
        // which is what the denied case expects.
        std::string got = "unset";
        EXPECT_EQ(photoCamera().requestPermission(), c.permission);
        EXPECT_EQ(photoCamera().takePicture([&](const std::string& p) { got = p; }, 1080), c.permission);
        EXPECT_STREQ(cameraPermissionName(c.permission), c.name);
        EXPECT_EQ(got, "unset") << "the picture arrives later";
        engine->frame();
        EXPECT_EQ(got, c.photo) << "without a camera the callback still runs, with no picture";
    }
}

TEST_F(PhotoTest, PhotosDecodeAtMostAt1080) {
    // The longer side is brought down to 1080 and the other follows in proportion: 1600x900 is
    // scaled by 0.675, which makes 900 into 607.5, hence the tolerance of one pixel below. 640x480
    // already fits and is not enlarged.
    const struct {
        int w, h, outW, outH;
    } cases[] = {{2000, 1000, 1080, 540}, {1600, 900, 1080, 608}, {640, 480, 640, 480}};
    for (const auto& c : cases) {
        Image got;
        decodeImageFileAsync(picture("p.png", c.w, c.h), OpenGalleryPlugin::kMaxPhotoSize,
                             [&](Image i) { got = std::move(i); });
        // The callback writes into got by reference, so the decode has to finish before this turn
        // of the loop ends and got goes out of scope.
        settle();
        EXPECT_NEAR(got.width(), c.outW, 1);
        EXPECT_NEAR(got.height(), c.outH, 1);
        EXPECT_LE(std::max(got.width(), got.height()), 1080);
    }
}

TEST_F(PhotoTest, AGalleryPhotoGoesIntoThePhotoImage) {
    LogCapture logs;
    // The preview is placed relative to the main camera. With the camera at z -10, a preview 2.5
    // in front of it is expected at -7.5.
    engine->instantiate([&] {
        auto* cam = scene().create("Main Camera");
        cam->setTag("MainCamera");
        cam->transform().localPosition = {0, 0, -10};
        return cam->addComponent<Camera>();
    });
    // Hidden and nearly transparent beforehand, so the two checks after the click prove that the
    // click itself shows the image and makes it opaque white, before any picture has been chosen.
    photo->gameObject().setActive(false);
    photo->color = Color{1, 1, 1, 0.2f};
    plugin->OnClickOpenGalleryCamera(false);
    EXPECT_TRUE(photo->gameObject().activeSelf());
    EXPECT_EQ(photo->color, Color::white());
    ASSERT_TRUE(galleryPicker().waiting());
    EXPECT_EQ(galleryPicker().title(), "Select a PNG image");
    EXPECT_EQ(galleryPicker().mime(), "image/png");
    galleryPicker().answer(picture("big.png", 2160, 1440));
    settle();
    EXPECT_TRUE(logs.contains("Image path: " + dir + "/pictures/big.png"));
    ASSERT_NE(photo->sprite, placeholder);
    EXPECT_EQ(photo->sprite->texture, plugin->texture);
    // 2160x1440 is halved to fit 1080, which gives 1080x720. The preview's height further down
    // uses the same proportion, 720 / 1080.
    EXPECT_EQ(plugin->texture->width(), 1080);
    EXPECT_EQ(plugin->texture->height(), 720);
    EXPECT_TRUE(plugin->texture->options().mipmaps);
    EXPECT_EQ(photo->sprite->pivot, (Vec2{0.5f, 0.5f}));
    EXPECT_EQ(photo->sprite->pixelsPerUnit, 100);
    EXPECT_EQ(prefs().getInt(keys::kStopLoading, 0), 0) << "the gallery does not set stopLoading";
    // The photo is also shown in front of the camera, for five seconds.
    GameObject* preview = scene().find("PhotoPreview");
    ASSERT_TRUE(preview);
    EXPECT_NEAR(preview->transform().localScale.y, 720.0f / 1080.0f, 1e-5f);
    EXPECT_NEAR(preview->transform().position().z, -10 + 2.5f, 1e-4f);
    // Five seconds at 30 frames a second are 150 frames; the three extra ones leave room for the
    // removal to take effect.
    engine->runFrames(5 * 30 + 3);
    EXPECT_FALSE(scene().find("PhotoPreview"));
}

// A damaged photo used to close the picker with nothing said: the user is told, in the
// device's language, and the photo already shown stays.
TEST_F(PhotoTest, ACancelledPickOrAFileThatDoesNotDecodeLeavesThePhoto) {
    LogCapture logs;
    // This file exists but holds no image, so it fails in decoding, while missing.png in the cases
    // below fails because there is nothing to read. Both must end in the same log line and notice.
    writeFile(dir + "/pictures/broken.png", "not an image");
    const struct {
        std::string answer;
        const char* log;
        bool told;
    } cases[] = {{"", "Image path: ", false},
                 {dir + "/pictures/broken.png", "Couldn't load texture from ", true},
                 {dir + "/pictures/missing.png", "Couldn't load texture from ", true}};
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "no photo yet" : "a photo shown");
        if (!first) {
            plugin->OnClickOpenGalleryCamera(false);
            galleryPicker().answer(picture("shown.png", 300, 200));
            settle();
            ASSERT_NE(photo->sprite, placeholder);
        }
        // Taken after the good photo of the second pass has loaded, so a failed pick is held to
        // keeping that very sprite and not to falling back to the placeholder.
        const auto before = photo->sprite;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.answer);
            showNotice(""); // forgets the last one
            plugin->OnClickOpenGalleryCamera(false);
            galleryPicker().answer(c.answer);
            settle();
            EXPECT_EQ(photo->sprite, before);
            EXPECT_TRUE(logs.contains(c.log + c.answer));
            if (c.told)
                EXPECT_EQ(lastNotice(), "That photo could not be opened. Pick another one.");
            else
                EXPECT_EQ(lastNotice(), "") << "a cancel needs no notice";
        }
    }
    engine->runFrames(5 * 30 + 3);
    EXPECT_FALSE(scene().find("PhotoPreview"));
}

TEST_F(PhotoTest, TheCameraPhotoStopsTheLoadingAtOnceAndArrivesLater) {
    LogCapture logs;
    const std::string shot = picture("camera.png", 1200, 1600);
    // The denied case has to come first: the image is not reset between cases, so once the granted
    // photo is shown the sprite differs from the placeholder for good.
    const struct {
        std::string photo;
        const char* permission;
        bool shown;
    } cases[] = {{"", "Denied", false}, {shot, "Granted", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.permission);
        prefs().setInt(keys::kStopLoading, 0);
        photoCamera().setPhoto(c.photo);
        plugin->OnClickOpenGalleryCamera(true);
        // No frame has run since the click, so the flag must be set inside the call and not by the
        // picture's callback. It is set for a denied camera too, which would otherwise leave the
        // loading dots running.
        EXPECT_EQ(prefs().getInt(keys::kStopLoading, 0), 1) << "at once";
        EXPECT_TRUE(logs.contains(std::string("Permission result: ") + c.permission));
        EXPECT_EQ(photoCamera().lastMaxSize(), 1080);
        settle();
        EXPECT_EQ(photo->sprite != placeholder, c.shown);
    }
    EXPECT_EQ(prefs().getString(keys::kImagesPath), shot);
    // The shot is 1200x1600, so here the height is the side limited to 1080.
    EXPECT_EQ(plugin->texture->height(), 1080);
    EXPECT_TRUE(logs.contains("Image path: " + shot));
}

TEST_F(PhotoTest, APathGivenFromOutsideIsLoadedAndEndsTheLoading) {
    LogCapture logs;
    // The missing file goes first because the sprite is not put back between cases; after the good
    // one it would no longer equal the placeholder.
    const struct {
        std::string path;
        bool shown;
    } cases[] = {{dir + "/pictures/none.png", false}, {picture("given.png", 100, 50), true}};
    for (const auto& c : cases) {
        prefs().setInt(keys::kStopLoading, 0);
        plugin->OnPhotoPick(c.path);
        // The path is stored within the call, before the load has finished, and also when the file
        // turns out not to exist.
        EXPECT_EQ(prefs().getString(keys::kImagesPath), c.path);
        settle();
        // A failed load must end the loading as well, or the dots would go on with no photo to
        // wait for.
        EXPECT_EQ(prefs().getInt(keys::kStopLoading, 0), 1);
        EXPECT_EQ(photo->sprite != placeholder, c.shown);
    }
    EXPECT_TRUE(logs.contains("Couldn't load texture from " + dir + "/pictures/none.png"));
}

TEST_F(PhotoTest, ResetPutsBackTheReferenceLayoutAndTheDefaultPicture) {
    // Sprite, scale, rotation, position and size are all moved away from the reference first, so
    // each check after the reset can only pass if that property was really restored.
    photo->sprite = Sprite::whole(Texture::fromImage(solid(4, 4, {1, 1, 1, 255})));
    auto* rt = photo->rectTransform();
    rt->transform().localScale = {3, 3, 3};
    rt->transform().localRotation = Quat::angleAxis(30, {0, 0, 1});
    rt->anchoredPosition += Vec2{40, -20};
    rt->setSize({10, 10});
    plugin->ResetRect();
    // The world position is read below, so the layout has to be worked out again from the restored
    // rectangle first.
    ui().layoutAll();
    EXPECT_EQ(photo->sprite, placeholder);
    EXPECT_EQ(rt->transform().localScale, (Vec3{1, 1, 1}));
    EXPECT_EQ(rt->size(), (Vec2{300, 300}));
    EXPECT_NEAR(rt->transform().position().x, 180, 1e-3f);
    EXPECT_NEAR(rt->transform().position().y, 320, 1e-3f);
    EXPECT_NEAR(rt->transform().localEulerAngles().z, 0, 1e-3f);
}

TEST_F(PhotoTest, TheLoadingDotsCycleUntilAPhotoSourceIsDone) {
    ImgSelectionSceneController* c = nullptr;
    Label* text = nullptr;
    // Left at 1 on purpose, as if by an earlier photo: the controller has to clear it when it
    // starts, or its dots would stop straight away.
    prefs().setInt(keys::kStopLoading, 1);
    engine->instantiate([&] {
        text = box(canvas, "LoadingText", {0, 0}, {100, 40})->gameObject().addComponent<Label>();
        text->text = "Loading";
        c = canvas->addComponent<ImgSelectionSceneController>();
        c->LoadingText = text;
        return c;
    });
    engine->frame();
    EXPECT_EQ(prefs().getInt(keys::kStopLoading, 1), 0) << "the screen starts waiting";
    const char* expected[] = {"Loading.", "Loading..", "Loading...", "Loading", "Loading."};
    for (const char* e : expected) {
        // A step of 0.25 s lasts 7.5 frames, so eight is the first whole number of frames that
        // completes it. Each round therefore sees one change: one, two, three, no dots, then one
        // again.
        engine->runFrames(8); // 0.25 s at 30 frames a second (and a little)
        EXPECT_EQ(text->text, e);
    }
    prefs().setInt(keys::kStopLoading, 1);
    engine->runFrames(8);
    EXPECT_EQ(text->text, "Loading..") << "one more step was already waiting";
    // A full second is time for about four more steps, so an unchanged text shows that the routine
    // has ended and is not just between two steps.
    engine->runFrames(30);
    EXPECT_EQ(text->text, "Loading..") << "then the dots stop";
    // Started while a source is already done: the routine ends at once, the text as it was.
    prefs().setInt(keys::kStopLoading, 1);
    c->startRoutine(c->dots());
    engine->runFrames(30);
    EXPECT_EQ(text->text, "Loading..");
    // The counter agrees with the two dots on screen, so the routine that ended at once did not
    // advance it either.
    EXPECT_EQ(c->pointActual, 2);
}

TEST_F(PhotoTest, BackFromThePhotoScreenGoesToTheMenu) {
    LogCapture logs;
    engine->instantiate([&] { return canvas->addComponent<ImgSelectionSceneController>(); });
    engine->frame();
    inject().key(Key::Escape);
    engine->runFrames(2);
    EXPECT_TRUE(logs.contains("Menu")) << "an unknown scene is logged and the current one stays";
    EXPECT_EQ(engine->scenes().activeSceneName(), "Faces");
}

TEST_F(PhotoTest, TheWindowsChooserShowsThePicturesAndTakesADroppedFile) {
    (void)picture("b.PNG", 10, 10);
    (void)picture("a.jpg.png", 10, 10);
    writeFile(dir + "/pictures/notes.txt", "x");
    writeFile(dir + "/pictures/c.JPEG", "x");
    // Three of the four files count. The choice goes by the extension, in upper or lower case, and
    // not by the content: c.JPEG holds just an "x" and is listed, notes.txt is not. The result is
    // in order of name, and the second argument limits its length.
    const auto listed = listPictures(dir + "/pictures", 60);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(std::filesystem::path(listed[0]).filename(), "a.jpg.png");
    EXPECT_EQ(std::filesystem::path(listed[2]).filename(), "c.JPEG");
    EXPECT_EQ(listPictures(dir + "/pictures", 2).size(), 2u);
    EXPECT_TRUE(listPictures(dir + "/nowhere", 60).empty());

    // A fixed clock means nobody watches: the chooser stays away.
    installPhotoChooser();
    plugin->OnClickOpenGalleryCamera(false);
    EXPECT_FALSE(scene().find("PhotoChooser"));
    // The click left a request waiting even though no chooser appeared; it is answered here so
    // that it does not run into the next request.
    galleryPicker().cancel();
    settle();

    // Shown, it offers every picture; a dropped file answers it and it goes.
    std::string got = "unset";
    galleryPicker().getImageFromGallery([&](const std::string& p) { got = p; }, "Select a PNG image",
                                        "image/png");
    GameObject* chooser = showPhotoChooser();
    ASSERT_TRUE(chooser);
    settle(); // thumbnails
    EXPECT_TRUE(chooser->find("Panel/Viewport/Content/Picture2"));
    inject().dropFile("/dropped/face.jpg");
    engine->runFrames(2);
    EXPECT_EQ(got, "/dropped/face.jpg");
    EXPECT_FALSE(scene().find("PhotoChooser"));

    // Going away unanswered (a scene change) answers none.
    got = "unset";
    galleryPicker().getImageFromGallery([&](const std::string& p) { got = p; }, "", "");
    // Nothing else answers this request, so got changing from "unset" to an empty path shows that
    // removing the chooser ran the callback.
    destroy(showPhotoChooser());
    engine->runFrames(2);
    EXPECT_EQ(got, "");
}

// The picture is scaled by the larger of the two ratios of target to source, so it fills the
// target, and what sticks out is cut equally on both sides. For 1080x1920 to 540x540 the factor is
// 0.5, the part used is 1080 high, and (1920 - 1080) / 2 = 420 is skipped at the bottom.
TEST(ResampleAndCrop, APortraitScreenshotIsCroppedAboutItsMiddle) {
    // Every pixel says where it is (y counted from the bottom), so a sample names its source.
    auto coded = [](int w, int h) {
        // Red and green hold the low bytes of x and y, and blue holds both high parts, four bits
        // each, which is enough below 4096. Pixel (1078, 1498) becomes red 54, green 218 and blue
        // 4 * 16 + 5 = 69; source() turns that back into the position.
        Image img(w, h, PixelFormat::RGB24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, h - 1 - y,
                             {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
                              static_cast<std::uint8_t>(x / 256 * 16 + y / 256)});
        return img;
    };
    auto source = [](Color32 c) {
        return Vec2{static_cast<float>((c.b / 16) * 256 + c.r), static_cast<float>((c.b % 16) * 256 + c.g)};
    };
    // w and h are the source's size, tw and th the result's. target is a pixel of the result and
    // from the source pixel expected there, both with y counted from the bottom.
    const struct {
        int w, h, tw, th;
        Vec2 target;
        Vec2 from;
    } cases[] = {
        {1080, 1920, 540, 540, {0, 0}, {0, 420}}, // factor 0.5, y offset 420, x offset 0
        {1080, 1920, 540, 540, {1, 0}, {2, 420}},  {1080, 1920, 540, 540, {539, 539}, {1078, 1498}},
        {1920, 1080, 540, 540, {0, 0}, {420, 0}},  // the same across: x offset 420
        {300, 100, 100, 100, {10, 20}, {110, 20}}, // factor 1: a plain crop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.tw));
        Image out = ImagesController::ResampleAndCrop(coded(c.w, c.h), c.tw, c.th);
        ASSERT_EQ(out.width(), c.tw);
        ASSERT_EQ(out.height(), c.th);
        EXPECT_EQ(out.format(), PixelFormat::RGBA32);
        // Image rows run from the top while the cases count y from the bottom, hence the flip.
        const Color32 px = out.pixel(static_cast<int>(c.target.x), c.th - 1 - static_cast<int>(c.target.y));
        // Exact equality works because these factors, 0.5 and 1, make every sample fall on a whole
        // source pixel. A blend of neighbours would mix the coded bytes into a position that means
        // nothing.
        EXPECT_EQ(source(px), c.from);
        EXPECT_EQ(px.a, 255);
    }
    // Between pixels the four neighbours blend; halves round to even.
    Image two(2, 1, PixelFormat::RGB24); // black, then (3, 255, 100)
    const std::uint8_t right[3] = {3, 255, 100};
    // Three bytes per pixel, so offset 3 is the start of the second pixel; the first keeps its
    // zeros.
    std::copy(right, right + 3, two.bytes().begin() + 3);
    Image wide =
        ImagesController::ResampleAndCrop(two, 4, 2); // factor 2: samples at 0, 0.5, 1 and 1.5 (kept at 1)
    EXPECT_EQ(wide.pixel(0, 0).g, 0);
    // The sample at 0.5 lies halfway between the two pixels: green is 127.5 before rounding, hence
    // the tolerance, and blue is exactly 50.
    EXPECT_NEAR(wide.pixel(1, 0).g, 128, 1);
    EXPECT_EQ(wide.pixel(1, 0).b, 50);
    EXPECT_EQ(wide.pixel(2, 0).g, 255);
    EXPECT_EQ(wide.pixel(3, 0).r, 3);
    // An empty source has no size to scale from, so it gives back an empty image and not a 10x10
    // one.
    EXPECT_TRUE(ImagesController::ResampleAndCrop(Image(), 10, 10).empty());
}

TEST_F(PhotoTest, AScreenshotFaceIsTheScreensMiddleSquare) {
    if (!openScreen()) GTEST_SKIP() << "no headless OpenGL";
    LogCapture logs;
    ImagesController* shot = nullptr;
    Ref<UiImage> frame;
    RectTransform *top = nullptr, *down = nullptr;
    auto material = Material::create(ShaderKind::Unlit);
    engine->instantiate([&] {
        // Green above the screen's middle, red below; the face frame is hidden for the shot.
        box(canvas, "Upper", {0, 320}, {360, 320})->gameObject().addComponent<UiImage>()->color =
            Color::rgb(0, 255, 0);
        box(canvas, "Lower", {0, 0}, {360, 320})->gameObject().addComponent<UiImage>()->color =
            Color::rgb(255, 0, 0);
        auto* own = box(canvas, "Shot", {0, 0}, {360, 640});
        // Placed off centre and not square, so that the checks after the first frame mean
        // something: the width of 200 stays and the height grows from 120 to match it.
        auto* f = centred(&own->gameObject(), "Marco", {100, 500}, {200, 120});
        frame = f->gameObject().addComponent<UiImage>();
        frame->color = Color::rgb(0, 0, 255);
        top = box(&own->gameObject(), "Top", {0, 500}, {360, 10});
        down = box(&own->gameObject(), "Down", {0, 0}, {300, 10});
        shot = own->gameObject().addComponent<ImagesController>();
        shot->marcoCara = frame.get();
        shot->marcoCaraGO = &f->gameObject();
        shot->Top = top;
        shot->Down = down;
        shot->faceMaterial = material;
        return shot;
    });
    engine->frame();
    EXPECT_EQ(frame->rectTransform()->size(), (Vec2{200, 200})) << "the frame is made square";
    EXPECT_EQ(frame->transform().localPosition, (Vec3{0, 0, 0})) << "and centred";
    EXPECT_EQ(shot->screenX, 360);
    EXPECT_EQ(shot->screenY, 640);
    // Both bands keep their own widths, 360 and 300; only their height changes, from 10 to 440,
    // which here equals the screen's 640 less the frame's 200.
    EXPECT_EQ(top->size(), (Vec2{360, 440}));
    EXPECT_EQ(down->size(), (Vec2{300, 440}));

    shot->TakeScreenShot();
    // Checked before the next frame is drawn: the frame has to be off by then, or its blue would
    // be part of the picture.
    EXPECT_FALSE(frame->gameObject().activeSelf());
    engine->frame();
    settle();
    engine->runFrames(2);
    const std::string path = dir + "/photoName.png";
    EXPECT_TRUE(logs.contains("Screenshot (" + path + ") saved!"));
    Image file = decodeImageFile(path);
    // The saved file is the whole screen, 360x640, while the material's texture below is only the
    // square cut from its middle, starting (640 - 360) / 2 = 140 rows up.
    EXPECT_EQ(file.width(), 360);
    EXPECT_EQ(file.height(), 640);
    auto face = material->texture("_MainTex");
    ASSERT_TRUE(face);
    EXPECT_EQ(face, shot->texture);
    EXPECT_EQ(face->width(), 360);
    EXPECT_EQ(face->height(), 360);
    EXPECT_TRUE(face->options().mipmaps);
    // Rows 140..500 of the screen (y up): the top of the face is green, its bottom red, no blue.
    const auto& px = face->texels();
    // Reads one texel of the 360 wide face, four bytes each, with row 0 at the top. Alpha is
    // filled in as 255, so the comparisons are about colour alone. Row 5 lies near screen height
    // 495, in the green half, and row 354 near 145, in the red one; the colours meet at row 180.
    auto at = [&](int x, int row) {
        return Color32{px[(row * 360 + x) * 4], px[(row * 360 + x) * 4 + 1], px[(row * 360 + x) * 4 + 2],
                       255};
    };
    EXPECT_EQ(at(10, 5), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(at(10, 354), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(at(100, 20).b, 0);
    EXPECT_TRUE(logs.contains("MainScene")) << "then the face scene is asked for";
}
