// Sampled poses and how they reach the scene: a Pose holds, per object path, the channel
// values of one instant with a weight each; blending two poses weighs them channel by
// channel, and applying a pose moves each channel of the target object towards its value
// by its weight (weight 1 sets it). A channel that only one of two blended poses has keeps
// the object's current value as the other side, so a cross-fade never snaps.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/anim/clip.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace bailo {

class GameObject;

template <typename T>
struct PoseValue {
    T value{};
    float weight = 0; // 0: the channel is not animated
    [[nodiscard]] bool present() const noexcept { return weight > 0; }
};

struct PoseEntry {
    std::string path;
    PoseValue<Vec3> position;
    PoseValue<Quat> rotation;
    PoseValue<Vec3> scale;
    PoseValue<bool> active;
    std::vector<std::pair<std::string, PoseValue<float>>> properties;

    [[nodiscard]] PoseValue<float>& property(std::string_view name);
    [[nodiscard]] const PoseValue<float>* findProperty(std::string_view name) const;
};

class Pose {
public:
    [[nodiscard]] PoseEntry& entry(std::string_view path);
    [[nodiscard]] const PoseEntry* find(std::string_view path) const;
    [[nodiscard]] const std::vector<PoseEntry>& entries() const noexcept { return entries_; }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    void clear() noexcept { entries_.clear(); }

    // t = 0 gives a, t = 1 gives b.
    [[nodiscard]] static Pose blend(const Pose& a, const Pose& b, float t);

private:
    std::vector<PoseEntry> entries_;
};

// Finds the objects of animated paths under a root and remembers them by weak reference.
// A path that leads nowhere logs once and reads empty until such an object appears.
// Asked about another root (a track bound elsewhere), it forgets what it knew.
class PathResolver {
public:
    [[nodiscard]] GameObject* resolve(GameObject& root, const std::string& path, std::string_view owner);
    void clear() noexcept {
        cache_.clear();
        root_.reset();
    }

private:
    struct Entry {
        Ref<GameObject> object;
        bool reported = false;
    };
    std::unordered_map<std::string, Entry> cache_;
    Ref<GameObject> root_;
};

// Writes `pose` into the objects under `root`. Float properties go to the target's
// AnimatedProperties, which is added on first use.
void applyPose(GameObject& root, const Pose& pose, PathResolver& paths, std::string_view owner);

// Delivers a fired event: to the clip's callback, to `listeners`, and by name to every
// component of `root` whose class registers the operation in bindings(). A name no
// component answers logs once per name in `unanswered`.
void dispatchAnimationEvent(const AnimationEventInfo& info, Event<const AnimationEventInfo&>& listeners,
                            std::unordered_set<std::string>& unanswered);

} // namespace bailo
