/*
 * Blends weighted poses, writes them into scene objects and delivers animation events to whoever
 * answers them. Blending matches the entries of two poses by path and merges each channel into a
 * new pose, as a value with a summed weight. Applying looks each path up through a resolver that
 * the caller passes in, then moves the object from its current value towards the pose by that
 * weight. Event delivery is independent of posing.
 */
#include "platform/anim/pose.h"

#include <exception>

#include "platform/anim/animated_properties.h"
#include "platform/core/bindings.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

// Weighted union of two samples of one channel. Weights below 1 mean "this far from the
// object's current value", so combining normalises by the summed weight.
template <typename T>
PoseValue<T> combine(const PoseValue<T>& a, const PoseValue<T>& b, float t) {
    // With a at weight 1, b at weight 0.5 and t = 0.5, wa is 0.5 and wb 0.25: the result has
    // weight 0.75 and b's share of the mix is 0.25 / 0.75, a third.
    float wa = a.weight * (1.0f - t);
    float wb = b.weight * t;
    float w = wa + wb;
    if (w <= 0) return {};
    // With one side missing, the other's value passes unmixed at its reduced weight, so the
    // default value of an absent channel never leaks in.
    if (!b.present() || wb <= 0) return {a.value, w};
    if (!a.present() || wa <= 0) return {b.value, w};
    return {detail::mixValue(a.value, b.value, wb / w), w};
}

// A flag cannot be mixed, so the side with more weight decides and a tie goes to b. The summed
// weight still matters: applyPose ignores a flag below 0.5, so one that only a has, at weight 1,
// stops counting once t passes 0.5.
PoseValue<bool> combine(const PoseValue<bool>& a, const PoseValue<bool>& b, float t) {
    float wa = a.weight * (1.0f - t);
    float wb = b.weight * t;
    float w = wa + wb;
    if (w <= 0) return {};
    return {wb >= wa ? b.value : a.value, w};
}

void combineInto(PoseEntry& out, const PoseEntry* a, const PoseEntry* b, float t) {
    static const PoseEntry none;
    const PoseEntry& ea = a ? *a : none;
    const PoseEntry& eb = b ? *b : none;
    out.position = combine(ea.position, eb.position, t);
    out.rotation = combine(ea.rotation, eb.rotation, t);
    out.scale = combine(ea.scale, eb.scale, t);
    out.active = combine(ea.active, eb.active, t);
    static const PoseValue<float> absent;
    for (auto& [name, v] : ea.properties) {
        const PoseValue<float>* other = eb.findProperty(name);
        out.property(name) = combine(v, other ? *other : absent, t);
    }
    // Names present on both sides were merged above; only b's own are left.
    for (auto& [name, v] : eb.properties)
        if (!ea.findProperty(name)) out.property(name) = combine(absent, v, t);
}

// Rounding in a blend can leave a weight just under 1; from here up the value is set outright
// instead of approached.
constexpr float kFullWeight = 0.9999f;

} // namespace

PoseValue<float>& PoseEntry::property(std::string_view name) {
    for (auto& [n, v] : properties)
        if (n == name) return v;
    properties.emplace_back(std::string(name), PoseValue<float>{});
    return properties.back().second;
}

const PoseValue<float>* PoseEntry::findProperty(std::string_view name) const {
    for (auto& [n, v] : properties)
        if (n == name) return &v;
    return nullptr;
}

// Looking first keeps paths unique and in order of first use. Adding an entry may reallocate the
// vector, so a reference from an earlier call must not be used after a new path was added.
PoseEntry& Pose::entry(std::string_view path) {
    for (auto& e : entries_)
        if (e.path == path) return e;
    entries_.emplace_back();
    entries_.back().path = std::string(path);
    return entries_.back();
}

const PoseEntry* Pose::find(std::string_view path) const {
    for (auto& e : entries_)
        if (e.path == path) return &e;
    return nullptr;
}

Pose Pose::blend(const Pose& a, const Pose& b, float t) {
    t = clamp01(t);
    Pose out;
    for (const PoseEntry& ea : a.entries_) combineInto(out.entry(ea.path), &ea, b.find(ea.path), t);
    for (const PoseEntry& eb : b.entries_)
        if (!a.find(eb.path)) combineInto(out.entry(eb.path), nullptr, &eb, t);
    return out;
}

// A live cached object is returned at once; a missing or destroyed one is searched for again on
// every call, which is how a late object gets picked up. The reported flag outlives a successful
// lookup, so a path warns once until clear() or a change of root.
GameObject* PathResolver::resolve(GameObject& root, const std::string& path, std::string_view owner) {
    if (path.empty()) return &root;
    if (root_ != &root) {
        cache_.clear();
        root_ = &root;
    }
    Entry& e = cache_[path];
    if (GameObject* go = e.object.get(); go && !go->isDestroyed()) return go;
    GameObject* found = root.find(path);
    e.object = found;
    if (!found && !e.reported) {
        e.reported = true;
        log::warn(owner, ": no object at path '", path, "' under '", root.name(), "'; that curve is skipped");
    }
    return found;
}

void applyPose(GameObject& root, const Pose& pose, PathResolver& paths, std::string_view owner) {
    for (const PoseEntry& e : pose.entries()) {
        GameObject* go = paths.resolve(root, e.path, owner);
        if (!go) continue;
        Transform& tr = go->transform();
        if (e.position.present())
            tr.localPosition = e.position.weight >= kFullWeight
                                   ? e.position.value
                                   : lerp(tr.localPosition, e.position.value, e.position.weight);
        if (e.rotation.present())
            tr.localRotation =
                e.rotation.weight >= kFullWeight
                    ? e.rotation.value
                    : slerp(tr.localRotation, e.rotation.value, e.rotation.weight).normalized();
        if (e.scale.present())
            tr.localScale = e.scale.weight >= kFullWeight
                                ? e.scale.value
                                : lerp(tr.localScale, e.scale.value, e.scale.weight);
        if (!e.properties.empty()) {
            AnimatedProperties* props = go->getComponent<AnimatedProperties>();
            for (auto& [name, v] : e.properties) {
                if (!v.present()) continue;
                if (!props) props = go->addComponent<AnimatedProperties>();
                // A property with no stored value starts from the pose's own, so even a low weight
                // writes it whole: 3 at weight 0.25 gives 3.
                float now = props->find(name).value_or(v.value);
                props->set(name, v.weight >= kFullWeight ? v.value : lerp(now, v.value, v.weight));
            }
        }
        // Last: deactivating an object runs its onDisable hooks, which may touch anything.
        if (e.active.present() && e.active.weight >= 0.5f) go->setActive(e.active.value);
    }
}

void dispatchAnimationEvent(const AnimationEventInfo& info, Event<const AnimationEventInfo&>& listeners,
                            std::unordered_set<std::string>& unanswered) {
    const ClipEvent& ev = info.event;
    // Each receiver runs in its own guard, so one that throws is logged and the others still get
    // the event.
    auto guarded = [&](const char* what, auto&& f) {
        try {
            f();
        } catch (const std::exception& ex) {
            log::error("Animation event ", what, " of clip '", info.clip.name(), "' on '", info.root.name(),
                       "' failed: ", ex.what());
        } catch (...) {
            log::error("Animation event ", what, " of clip '", info.clip.name(), "' on '", info.root.name(),
                       "' failed");
        }
    };
    if (ev.callback) guarded("callback", [&] { ev.callback(info); });
    guarded("listener", [&] { listeners.invoke(info); });
    if (ev.function.empty()) return;

    // Receivers are taken first: an operation may add or destroy components.
    std::vector<Ref<Component>> receivers;
    for (auto& c : info.root.components())
        if (!c->isDestroyed() && bindings().find(c->typeName(), ev.function)) receivers.emplace_back(c.get());
    if (receivers.empty()) {
        if (unanswered.insert(ev.function).second)
            log::warn("Animation event '", ev.function, "' of clip '", info.clip.name(),
                      "' has no receiver on '", info.root.name(), "'");
        return;
    }
    for (auto& r : receivers) {
        // An earlier receiver may have destroyed this component; the weak reference then reads
        // null.
        Component* c = r.get();
        if (!c) continue;
        const Bindings::Operation* op = bindings().find(c->typeName(), ev.function);
        if (!op) continue;
        std::vector<std::string> args;
        // Only an operation of arity 1 gets the event's argument; others are called with an empty
        // list.
        if (op->arity == 1) args.push_back(ev.argument);
        std::string err;
        guarded(ev.function.c_str(), [&] { err = op->invoke(*c, args); });
        if (!err.empty()) log::error("Animation event ", c->typeName(), ".", ev.function, ": ", err);
    }
}

} // namespace bailo
