// The face gallery: the stored faces of the faces folder as a grid, newest first, two to a
// row. An entry's select button makes its face the active slot's face; its remove button
// asks for confirmation and deletes the file.
//
// Entries show their face as soon as the image worker has decoded it; a face file that no
// longer decodes keeps its entry, empty, so that it can still be removed. Operations that
// take a file accept a name in the faces folder or a path into it, and refuse anything else:
// the gallery never reads or deletes a file outside its folder.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faces/face_files.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/widgets.h"

namespace bailo {

enum class SpriteMeshType { FullRect, Tight }; // the UI draws every picture as its rectangle

// The data of one gallery entry.
class ListObjectData : public Component {
    BAILO_COMPONENT(ListObjectData)
public:
    Ref<UiImage> img;       // the face
    Ref<Button> btn;        // select
    Ref<Button> btn_remove; // remove
    faces::FaceFileEntry info;
};

class CargarCaras : public Component {
    BAILO_COMPONENT(CargarCaras)
public:
    // Builds one entry under `parent` and returns its root, which carries a ListObjectData.
    using Template = std::function<GameObject*(GameObject* parent)>;

    Ref<GameObject> SpawnPoint;   // parent of the entries
    Template item;                // the entry template
    Ref<RectTransform> content;   // the scrolled content, with its grid layout
    Ref<Renderer3D> caraMaterial; // slot 1's face renderer (else the holder's material is used)
    Ref<Renderer3D> caraMaterial2;
    std::vector<faces::FaceFileEntry> info; // the last listing, newest first
    std::shared_ptr<Texture> snapshotTexture;
    bool refreshWhenShown = true; // showing the gallery lists the folder afresh

    void onEnable() override;

    void Refresh();
    GameObject* CreateItem(const faces::FaceFileEntry& file, int position);
    // Makes a stored face the face of the active slot, once decoded (on the image worker).
    void SetCaraFromLibrary(const std::string& file);
    void RemoveImageFromFaceGallery(const std::string& file);

    // Blocking decodes for a caller that cannot wait (the entries use the worker instead).
    [[nodiscard]] static std::shared_ptr<Sprite>
    LoadNewSprite(const std::string& path, float pixelsPerUnit = 100,
                  SpriteMeshType meshType = SpriteMeshType::Tight);
    [[nodiscard]] static std::shared_ptr<Texture> LoadTexture(const std::string& path);

    // What the select and remove buttons of an entry do.
    void Select(const faces::FaceFileEntry& file);
    void AskToRemove(const faces::FaceFileEntry& file);

private:
    void takeFace(const std::string& file, std::function<void()> then);
    [[nodiscard]] float rowHeight() const;
};

} // namespace bailo
