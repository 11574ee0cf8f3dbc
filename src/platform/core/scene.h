// Scenes and the scene loader. A scene is built by a registered builder function (the
// scene's data, written as code) and owns its root objects. Besides the active scene there
// is one persistent scene for objects kept alive across loads.
//
// Loads: loadScene() replaces the active scene at the end of the current frame;
// loadSceneAsync() lets the old scene run for a few frames and switches when the new one
// is "ready". The newest request wins: a request supersedes any load still pending, and a
// superseded background load completes as failed without switching.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/game_object.h"
#include "platform/core/routine.h"

namespace bailo {

class Scene {
public:
    explicit Scene(std::string name) : name_(std::move(name)) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    GameObject* create(std::string objectName, GameObject* parent = nullptr);
    [[nodiscard]] const std::vector<std::unique_ptr<GameObject>>& roots() const noexcept { return roots_; }
    // Root by name, or a '/'-separated path starting at a root.
    [[nodiscard]] GameObject* find(std::string_view path) const;
    template <typename F>
    void visit(F&& f) const {
        for (std::size_t i = 0; i < roots_.size(); ++i) roots_[i]->visit(f);
    }
    [[nodiscard]] bool isLoaded() const noexcept { return loaded_; }

private:
    friend class GameObject;
    friend class SceneLoader;
    friend class Engine;
    friend void keepAlive(GameObject*);
    std::unique_ptr<GameObject> detachRoot(GameObject* go);
    void adoptRoot(std::unique_ptr<GameObject> go);

    std::string name_;
    bool loaded_ = false; // objects are active in hierarchy only inside a loaded scene
    std::vector<std::unique_ptr<GameObject>> roots_;
};

// Registers scene builders and loads scenes: the engine's own, reached as engine().scenes().
// (The app's `sceneManager` component, which decides where the user goes next, is another
// thing and calls this one.)
class SceneLoader {
public:
    using Builder = std::function<void(Scene&)>;

    void registerScene(const std::string& name, Builder builder);
    // Another name for a registered scene: loading `alias` loads `target` (under its own name).
    void registerAlias(const std::string& alias, const std::string& target) { aliases_[alias] = target; }
    [[nodiscard]] std::string resolve(const std::string& name) const {
        auto it = aliases_.find(name);
        return it == aliases_.end() ? name : it->second;
    }
    [[nodiscard]] bool hasScene(const std::string& name) const { return builders_.contains(resolve(name)); }
    [[nodiscard]] std::vector<std::string> sceneNames() const;

    // Unknown names log an error and leave the current scene running.
    bool loadScene(const std::string& name);
    std::shared_ptr<AsyncOperation> loadSceneAsync(const std::string& name);

    [[nodiscard]] Scene* activeScene() const noexcept { return active_.get(); }
    [[nodiscard]] Scene& persistentScene() noexcept { return persistent_; }
    [[nodiscard]] std::string activeSceneName() const { return active_ ? active_->name() : std::string(); }
    [[nodiscard]] bool loadPending() const noexcept {
        return !pendingReplace_.empty() || pendingAsync_ != nullptr;
    }

    Event<Scene&> sceneLoaded; // after the new scene's objects have woken up

    int backgroundLoadFrames = 3; // frames a background load takes before it is ready

private:
    friend class Engine;
    void applyPending(); // end of frame
    void switchTo(const std::string& name);

    std::map<std::string, Builder> builders_;
    std::map<std::string, std::string> aliases_;
    std::unique_ptr<Scene> active_;
    Scene persistent_{"DontDestroyOnLoad"};
    std::string pendingReplace_;
    struct AsyncLoad {
        std::string name;
        int framesLeft;
        std::shared_ptr<AsyncOperation> op;
    };
    std::unique_ptr<AsyncLoad> pendingAsync_;
};

} // namespace bailo
