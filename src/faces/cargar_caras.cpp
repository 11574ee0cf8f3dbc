/*
 * Lists the faces folder as gallery entries and carries a chosen face from its file to the active
 * character slot. Refresh rebuilds all entries from a new listing, and each entry's buttons lead
 * to Select or AskToRemove. Selecting resolves the path, decodes and measures on the image worker,
 * and then assigns the texture and matches the skin in the completion callback. Removing goes
 * through a yes/no dialog, deletes the file and refreshes. Callbacks that may run later hold a Ref
 * and their own copies of the data, because the gallery or the entry may be gone by then.
 */
#include "faces/cargar_caras.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/keys.h"
#include "faces/face_assignment.h"
#include "faces/skin_measure.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/media/photo_sources.h"
#include "platform/prefs/prefs.h"
#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/layout_constraints.h"

namespace bailo {

namespace {

std::shared_ptr<Sprite> wholeSprite(const std::shared_ptr<Texture>& t, Vec2 pivot, float ppu) {
    return Sprite::create(t, {0, 0, static_cast<float>(t->width()), static_cast<float>(t->height())}, pivot,
                          ppu);
}

} // namespace

void CargarCaras::onEnable() {
    if (refreshWhenShown) Refresh();
}

// The height of one grid row with the gap after it. It is 0 without a content or a grid layout,
// and Refresh then gives the content no height.
float CargarCaras::rowHeight() const {
    const RectTransform* c = content.get();
    const auto* grid = c ? c->gameObject().getComponent<GridLayoutGroup>() : nullptr;
    return grid ? grid->cellSize.y + grid->spacing.y : 0;
}

void CargarCaras::Refresh() {
    GameObject* spawn = SpawnPoint.get();
    if (!spawn) {
        log::warn("CargarCaras: the gallery has no SpawnPoint for its entries");
        return;
    }
    for (int i = 0; i < spawn->childCount(); ++i) destroy(spawn->child(i));
    info = faces::listNewestFirst(faces::facesFolder());
    int n = 0;
    for (const faces::FaceFileEntry& f : info) {
        // Other files in the folder stay in `info` but get no entry; `n` advances for faces alone,
        // so the positions have no gaps.
        if (!faces::isFaceFile(f.name)) continue;
        CreateItem(f, n);
        ++n;
    }
    // Rounding up gives an odd last face its own row: 5 faces make ceil(2.5) = 3 rows, which at a
    // row height of 320 is 960.
    if (RectTransform* c = content.get()) {
        // Two entries to a row.
        c->setSize({c->size().x, std::ceil(static_cast<float>(n) * 0.5f) * rowHeight()});
    }
}

GameObject* CargarCaras::CreateItem(const faces::FaceFileEntry& file, int position) {
    GameObject* spawn = SpawnPoint.get();
    if (!spawn || !item) {
        log::warn("CargarCaras: no entry template or SpawnPoint");
        return nullptr;
    }
    const float h = content ? content->size().y : 0;
    GameObject* entry = engine().instantiate([&] { return item(spawn); });
    if (!entry) return nullptr;
    entry->setName(entry->name() + std::to_string(position)); // "Cara0" is the newest face
    entry->transform().setRotation(spawn->transform().rotation());
    // The grid layout of the content moves and sizes it into its cell right after.
    if (auto* rt = entry->getComponent<RectTransform>()) {
        rt->setSize({h, h});
        layout::setLocalPosition(*rt, {h * static_cast<float>(position) + h * 0.5f, 0, 0});
    }
    ListObjectData* data = entry->getComponentInChildren<ListObjectData>(true);
    // Without its data component the entry is still returned, but it gets neither button handlers
    // nor a picture.
    if (!data) {
        log::warn("CargarCaras: the entry template has no ListObjectData");
        return entry;
    }
    data->info = file;
    // The handlers below copy `file` instead of referring to an element of `info`, which the next
    // Refresh replaces.
    Ref<CargarCaras> self(this);
    if (Button* b = data->btn.get())
        b->onClick.add([self, file] {
            if (CargarCaras* s = self.get()) s->Select(file);
        });
    if (Button* b = data->btn_remove.get())
        b->onClick.add([self, file] {
            if (CargarCaras* s = self.get()) s->AskToRemove(file);
        });
    Ref<ListObjectData> shown(data);
    const std::string path = file.path;
    // Decoded at about the size the entry shows it: a big face file costs its entry no more.
    const int shownSize = std::clamp(static_cast<int>(std::ceil(h)), 64, 1024);
    // The first function runs on the worker and is given only a path and a number, no component.
    // The second fills in the picture and looks the entry up again through `shown`, since a
    // Refresh may have destroyed it during the decode. The requested size stays between 64 and
    // 1024, so a height of 0 still asks for 64.
    imageWorker().run<Image>([path, shownSize] { return faces::decodeFaceFile(path, shownSize); },
                             [shown, path](Image img) {
                                 ListObjectData* d = shown.get();
                                 if (!d) return;
                                 if (img.empty()) {
                                     log::warn("CargarCaras: ", path, " has no image; its entry stays empty");
                                     return;
                                 }
                                 if (UiImage* ui = d->img.get()) {
                                     ui->sprite = wholeSprite(Texture::gpuOnly(img), {0, 0}, 100);
                                     ui->color = Color::white();
                                 }
                             });
    return entry;
}

// The gallery closes at once, while the decode is still under way, and also when the file turns
// out to be unusable. The next buttons are refreshed only from the completion callback, after the
// assignment.
void CargarCaras::Select(const faces::FaceFileEntry& file) {
    takeFace(file.path, [] { faces::refreshNextButtons(); });
    gameObject().setActive(false);
}

void CargarCaras::SetCaraFromLibrary(const std::string& file) { takeFace(file, {}); }

void CargarCaras::takeFace(const std::string& file, std::function<void()> then) {
    // An empty result means the name or path was refused, so this check has to come before
    // anything is read.
    const std::string path = faces::resolveInFolder(faces::facesFolder(), file);
    if (path.empty()) {
        log::warn("CargarCaras: '", file, "' is not a face of the gallery");
        return;
    }
    Ref<CargarCaras> self(this);
    struct Decoded {
        Image image;
        std::optional<FacePoints> points;
        std::optional<skin::FaceSkin> skin; // measured where the fit puts a face: a stored face was fitted
    };
    // Decoding and skin measuring both go over the pixels, so they share one worker job and come
    // back together. An image that failed to decode is not measured and leaves `skin` unset.
    imageWorker().run<Decoded>(
        [path] {
            Decoded d;
            d.image = faces::decodeFaceFile(path, 0, &d.points);
            if (!d.image.empty()) {
                const auto eyes = faces::fittedEyes(d.image.width(), d.image.height());
                d.skin = faces::measureSkin(d.image, faces::skinSpots(eyes[0], eyes[1]));
            }
            return d;
        },
        [self, path, then = std::move(then)](Decoded decoded) {
            CargarCaras* s = self.get();
            if (!s) return;
            Image& img = decoded.image;
            if (img.empty()) {
                log::warn("CargarCaras: ", path, " has no image; the face stays as it was");
                return;
            }
            auto texture =
                Texture::fromImage(img, TextureOptions{TextureFilter::Linear, TextureWrap::Clamp, true});
            s->snapshotTexture = texture;
            // The slot is read when the decode has finished, not when the face was picked: if the
            // active slot changes in between, the face goes to the new one. With no stored value
            // it is slot 1. A number other than 1 or 2 yields no renderer, and assignFace refuses
            // it.
            const int slot = prefs().getInt(keys::kPjActivo, 1);
            Renderer3D* r = slot == 1 ? s->caraMaterial.get() : slot == 2 ? s->caraMaterial2.get() : nullptr;
            // The order matters: matchSkin writes to the slot's material, which assignFace may
            // only just have created. A refused assignment leaves the skin alone.
            if (faces::assignFace(slot, texture, r, false, decoded.points))
                faces::matchSkin(slot, r, decoded.skin);
            if (then) then();
        });
}

void CargarCaras::AskToRemove(const faces::FaceFileEntry& file) {
    DialogController* dc = DialogController::instance();
    if (!dc) {
        log::warn("CargarCaras: there is no dialog manager to confirm the removal; nothing is removed");
        return;
    }
    // The dialog may be answered after the gallery is gone; the answer then does nothing.
    Ref<CargarCaras> self(this);
    const std::string path = file.path;
    dc->ShowYesNoDialog(
        byLanguage("Borrar cara", "Remove Face"),
        byLanguage("¿Estás seguro de eliminar la cara seleccionada?",
                   "Are you sure to delete the selected face?"),
        [self, path] {
            if (CargarCaras* s = self.get()) s->RemoveImageFromFaceGallery(path);
        },
        {}, "Caras", DialogShow::REPLACE_CURRENT);
}

void CargarCaras::RemoveImageFromFaceGallery(const std::string& file) {
    // Resolved again here because this method can be called directly, without the dialog or an
    // entry.
    const std::string path = faces::resolveInFolder(faces::facesFolder(), file);
    if (path.empty()) {
        log::warn("CargarCaras: '", file, "' is not a face of the gallery; nothing is removed");
        return;
    }
    // An empty reason means the file may be deleted. On a refusal the list is rebuilt too, so that
    // it shows what the folder holds now.
    if (std::string why = faces::deletionRefusal(faces::facesFolder(), path); !why.empty()) {
        log::warn("CargarCaras: ", path, " is not removed: ", why);
        Refresh();
        return;
    }
    std::error_code ec;
    // With an error code, remove() reports failure without throwing. It also returns false when
    // the file did not exist, and then `ec` is clear, which tells the two messages apart.
    if (!std::filesystem::remove(path, ec))
        log::warn("CargarCaras: cannot remove ", path, ec ? ": " + ec.message() : ": it is gone");
    Refresh();
}

// Decodes on the calling thread and returns null when there is no image, which LoadNewSprite
// passes on as a null sprite.
std::shared_ptr<Texture> CargarCaras::LoadTexture(const std::string& path) {
    Image img = faces::decodeFaceFile(path);
    if (img.empty()) return nullptr;
    return Texture::fromImage(img);
}

std::shared_ptr<Sprite> CargarCaras::LoadNewSprite(const std::string& path, float pixelsPerUnit,
                                                   SpriteMeshType) {
    auto t = LoadTexture(path);
    return t ? wholeSprite(t, {0, 0}, pixelsPerUnit) : nullptr;
}

} // namespace bailo
