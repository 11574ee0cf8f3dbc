/*
 * Holds a scene's root objects and swaps one scene for another at the end of a frame. A load
 * request changes no scene: it resolves the alias and fills one of two pending slots, emptying the
 * other. applyPending later takes the filled slot and passes its name to switchTo, which tears
 * down the old scene and runs the builder into the new one. Since hasScene was checked at the
 * request, the builder lookup there finds a registered entry.
 */
#include "platform/core/scene.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

Scene::~Scene() = default;

GameObject* Scene::create(std::string objectName, GameObject* parent) {
    if (parent) return parent->createChild(std::move(objectName));
    auto go = std::make_unique<GameObject>(std::move(objectName));
    GameObject* raw = go.get();
    adoptRoot(std::move(go));
    raw->refreshActive(loaded_);
    return raw;
}

// For "ui/menu/title" the root "ui" is matched here and "menu/title" goes to its own find. Roots
// may share a name, so a miss below one moves on to the next.
GameObject* Scene::find(std::string_view path) const {
    auto slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->isDestroyed() || r->name() != head) continue;
        if (slash == std::string_view::npos) return r.get();
        if (GameObject* g = r->find(path.substr(slash + 1))) return g;
    }
    return nullptr;
}

// Hands ownership to the caller, or gives null when the object is not a root of this scene.
std::unique_ptr<GameObject> Scene::detachRoot(GameObject* go) {
    for (auto it = roots_.begin(); it != roots_.end(); ++it)
        if (it->get() == go) {
            auto self = std::move(*it);
            roots_.erase(it);
            return self;
        }
    return nullptr;
}

void Scene::adoptRoot(std::unique_ptr<GameObject> go) {
    go->parent_ = nullptr;
    go->setSceneRecursive(this);
    roots_.push_back(std::move(go));
}

// ---- SceneLoader ----

void SceneLoader::registerScene(const std::string& name, Builder builder) {
    builders_[name] = std::move(builder);
}

std::vector<std::string> SceneLoader::sceneNames() const {
    std::vector<std::string> out;
    for (auto& [n, b] : builders_) out.push_back(n);
    return out;
}

bool SceneLoader::loadScene(const std::string& name) {
    if (!hasScene(name)) {
        log::error("Scene '", name, "' cannot be loaded: no such scene (staying in '", activeSceneName(),
                   "')");
        return false;
    }
    if (pendingAsync_) pendingAsync_->op->complete(false);
    pendingAsync_.reset();
    pendingReplace_ = resolve(name);
    return true;
}

std::shared_ptr<AsyncOperation> SceneLoader::loadSceneAsync(const std::string& name) {
    auto op = std::make_shared<AsyncOperation>();
    if (!hasScene(name)) {
        log::error("Scene '", name, "' cannot be loaded: no such scene (staying in '", activeSceneName(),
                   "')");
        op->complete(false);
        return op;
    }
    if (pendingAsync_) pendingAsync_->op->complete(false);
    pendingReplace_.clear();
    pendingAsync_ = std::make_unique<AsyncLoad>(AsyncLoad{resolve(name), backgroundLoadFrames, op});
    return op;
}

void SceneLoader::applyPending() {
    if (!pendingReplace_.empty()) {
        std::string name = std::move(pendingReplace_);
        // A moved-from string has no promised value, and loadPending reads an empty one as no
        // request.
        pendingReplace_.clear();
        switchTo(name);
        return;
    }
    if (pendingAsync_) {
        // With 3 frames the calls report 0, 0.33 and 0.67, and the third goes on to switch.
        pendingAsync_->op->setProgress(1.0f - static_cast<float>(pendingAsync_->framesLeft) /
                                                  static_cast<float>(std::max(1, backgroundLoadFrames)));
        if (--pendingAsync_->framesLeft > 0) return;
        // Taken out of the slot first, so a load requested during the switch is kept for the next
        // call.
        auto load = std::move(pendingAsync_);
        switchTo(load->name);
        load->op->complete(true);
    }
}

void SceneLoader::switchTo(const std::string& name) {
    Engine& e = engine();
    if (active_) {
        // Hooks first, for every object, then free: an onDestroy may still look at siblings.
        for (auto& r : active_->roots_) e.runDestroyHooks(*r);
        active_->loaded_ = false;
        for (auto& r : active_->roots_) e.forgetComponents(*r);
        active_.reset();
    }
    auto scene = std::make_unique<Scene>(name);
    // Set before the builder runs, because create passes it on to refreshActive.
    scene->loaded_ = true;
    active_ = std::move(scene);
    e.beginBuild();
    try {
        builders_[name](*active_);
    } catch (const std::exception& ex) { log::error("Building scene '", name, "' failed: ", ex.what()); }
    e.endBuild();
    log::info("Scene loaded: ", name);
    sceneLoaded.invoke(*active_);
}

} // namespace bailo
