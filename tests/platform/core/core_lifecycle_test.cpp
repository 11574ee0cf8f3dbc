// Lifecycle order, end-of-frame destruction and references that empty themselves.
#include <gtest/gtest.h>

#include "platform/core/engine.h"

using namespace bailo;

namespace {

// Probes have no link to the fixture, so they report through this pointer. It is null outside a
// LifecycleTest, and hooks that run then are not recorded.
std::vector<std::string>* g_calls = nullptr;

// Records every hook it receives as "name:hook".
class Probe : public Component {
    BAILO_COMPONENT(Probe)
public:
    // Stays "p" until a test sets it, so a "p:" entry shows that the hook ran before the label was
    // assigned.
    std::string label = "p";
    void awake() override { rec("awake"); }
    void onEnable() override { rec("onEnable"); }
    void start() override { rec("start"); }
    void update() override { rec("update"); }
    void fixedUpdate() override { rec("fixed"); }
    void lateUpdate() override { rec("late"); }
    void onDisable() override { rec("onDisable"); }
    void onDestroy() override { rec("onDestroy"); }
    void rec(const char* h) {
        if (g_calls) g_calls->push_back(label + ":" + h);
    }
};

// Has no hooks of its own; it serves as the bystander that must survive when its neighbour is
// destroyed.
class Quiet : public Component {
    BAILO_COMPONENT(Quiet)
};

struct LifecycleTest : ::testing::Test {
    // Declared before the engine so that it is destroyed after it.
    std::vector<std::string> calls;
    Engine engine{std::make_unique<FixedStepClock>(1.0 / 30.0)};
    void SetUp() override {
        // Set before the engine starts, so no hook is missed.
        g_calls = &calls;
        engine.scenes().registerScene("A", [](Scene&) {});
        engine.start("A");
    }
    // Cleared before the engine member is destroyed, so hooks run by the engine's own shutdown are
    // ignored.
    void TearDown() override { g_calls = nullptr; }
    Scene& scene() { return *engine.scenes().activeScene(); }
    // Returns the calls so far and empties the list, so each check sees only what happened since
    // the previous one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

} // namespace

TEST_F(LifecycleTest, HooksRunInTheDocumentedOrder) {
    // Fields set by a builder must be visible in awake: the build scope defers it.
    engine.instantiate([&] {
        auto* p = scene().create("obj")->addComponent<Probe>();
        p->label = "built";
        EXPECT_TRUE(calls.empty());
        return p;
    });
    // Both hooks ran when the build scope closed, and already carry the label set inside it.
    EXPECT_EQ(take(), (std::vector<std::string>{"built:awake", "built:onEnable"}));

    engine.frame(); // fixed ticks come only after start, so the first frame has none
    EXPECT_EQ(take(), (std::vector<std::string>{"built:start", "built:update", "built:late"}));
    engine.frame(); // game time 2/30 s: ticks at 0.04 and 0.06 are due
    EXPECT_EQ(take(), (std::vector<std::string>{"built:fixed", "built:fixed", "built:update", "built:late"}));
}

TEST_F(LifecycleTest, FixedTicksFollowGameTime) {
    scene().create("obj")->addComponent<Probe>();
    // Fixed ticks are 0.02 s apart. The first frame ends at 1/30 s without any for the new object;
    // the next 30 cover one second, from tick 0.04 to tick 1.02, which makes 50.
    engine.runFrames(31); // one second of game time after the first (start) frame
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:fixed"), 50);
    calls.clear();
    engine.setTimeScale(0.5);
    engine.runFrames(30);
    // At half speed 30 frames advance game time by 0.5 s, which holds 25 ticks, while update still
    // runs once per frame.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:fixed"), 25);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "p:update"), 30);
}

TEST_F(LifecycleTest, DeactivationAndReactivationOfAHierarchy) {
    auto* parent = scene().create("parent");
    auto* child = parent->createChild("child");
    child->addComponent<Probe>()->label = "c";
    // Throws away awake and onEnable, which ran as "p:" before the label was set.
    take();
    parent->setActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    // Only the parent's own flag changed. The child keeps its own, which is why it comes back when
    // the parent does.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_EQ(take(), (std::vector<std::string>{"c:onDisable"}));
    engine.frame();
    EXPECT_TRUE(take().empty()) << "inactive objects get no per-frame calls";
    parent->setActive(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"c:onEnable"}));
    engine.frame();
    auto f = take();
    // No frame ran before the parent was switched off, so start was still owed and happens only
    // now.
    EXPECT_NE(std::find(f.begin(), f.end(), "c:start"), f.end());
}

TEST_F(LifecycleTest, ComponentOnInactiveObjectWakesOnlyWhenShown) {
    auto* go = scene().create("hidden");
    go->setActive(false);
    go->addComponent<Probe>()->label = "h";
    engine.frame();
    // Even awake waits while the object is inactive. This is why the label, set after
    // addComponent, already shows in the awake entry below.
    EXPECT_TRUE(take().empty());
    go->setActive(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"h:awake", "h:onEnable"}));
}

TEST_F(LifecycleTest, DestructionHappensAtEndOfFrameWithChildren) {
    auto* parent = scene().create("parent");
    auto* child = parent->createChild("child");
    Ref<Probe> pp = parent->addComponent<Probe>();
    pp->label = "parent";
    Ref<Probe> cp = child->addComponent<Probe>();
    cp->label = "child";
    Ref<GameObject> childRef = child;
    // Gets awake, onEnable and start out of the way, so that what follows is due to the
    // destruction.
    engine.frame();
    take();

    // Only marks the parent and its child. The raw pointers stay usable until the next frame ends,
    // and no hook runs yet.
    destroy(parent);
    EXPECT_TRUE(pp) << "still there until the end of the frame";
    EXPECT_TRUE(childRef);
    EXPECT_TRUE(parent->isDestroyed());
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_TRUE(take().empty());

    engine.frame();
    auto f = take();
    EXPECT_EQ(std::count(f.begin(), f.end(), "parent:update"), 0) << "marked objects are skipped";
    // Teardown comes last in the frame. Each component gets both of its hooks before the next one
    // is touched, parent before child.
    EXPECT_EQ((std::vector<std::string>(f.end() - 4, f.end())),
              (std::vector<std::string>{"parent:onDisable", "parent:onDestroy", "child:onDisable",
                                        "child:onDestroy"}));
    EXPECT_FALSE(pp);
    EXPECT_FALSE(cp);
    EXPECT_FALSE(childRef);
    // An emptied Ref also compares equal to nullptr, not just false.
    EXPECT_EQ(childRef, nullptr);
    EXPECT_TRUE(scene().roots().empty());
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesItsObject) {
    auto* go = scene().create("obj");
    Ref<Probe> p = go->addComponent<Probe>();
    go->addComponent<Quiet>();
    destroy(p.get());
    // Lookup skips the component as soon as it is marked, though it is removed only at the end of
    // the frame.
    EXPECT_EQ(go->getComponent<Probe>(), nullptr) << "a marked component is no longer found";
    engine.frame();
    EXPECT_FALSE(p);
    EXPECT_NE(go->getComponent<Quiet>(), nullptr);
    EXPECT_EQ(go->components().size(), 1u);
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Spawner : Component {
        BAILO_COMPONENT(Spawner)
        bool done = false;
        void update() override {
            if (done) return;
            // Without this flag each update would add one more Probe, and the second frame would
            // show extra calls.
            done = true;
            gameObject().addComponent<Probe>()->label = "late";
        }
    };
    scene().create("s")->addComponent<Spawner>();
    engine.frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"p:awake", "p:onEnable"}))
        << "awake at once, before the label is set (not in a build scope); nothing else in the frame it was "
           "added";
    engine.frame();
    EXPECT_EQ(take(), (std::vector<std::string>{"late:start", "late:update", "late:late"}));
}

TEST_F(LifecycleTest, ExceptionInAHookIsLoggedAndTheFrameGoesOn) {
    struct Thrower : Component {
        BAILO_COMPONENT(Thrower)
        void update() override { throw std::runtime_error("boom"); }
    };
    LogCapture logs;
    scene().create("t")->addComponent<Thrower>();
    scene().create("p")->addComponent<Probe>();
    engine.frame();
    // The log names the component type and the hook, which is all there is to locate the failing
    // code.
    EXPECT_TRUE(logs.contains("Exception in Thrower.update"));
    // Each hook call is guarded separately, so one that throws does not cost another object its
    // update.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "p:update"), calls.end());
}

TEST(Hierarchy, ChildOrderIsStableAndSearchesAreDepthFirst) {
    Engine e;
    e.scenes().registerScene("S", [](Scene& s) {
        auto* root = s.create("root");
        auto* a = root->createChild("a");
        a->createChild("a1")->setTag("T");
        root->createChild("b")->setTag("T");
        // Created after b on purpose: it must still be visited before b, since a's whole subtree
        // comes first.
        a->createChild("a2");
    });
    e.start("S");
    auto* root = e.scenes().activeScene()->find("root");
    ASSERT_NE(root, nullptr);
    std::vector<std::string> order;
    root->visit([&](const GameObject& g) {
        order.push_back(g.name());
        return true;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"root", "a", "a1", "a2", "b"}));
    EXPECT_EQ(e.scenes().activeScene()->find("root/a/a2")->name(), "a2");
    // A path whose last part is missing gives null, not the deepest object that did match.
    EXPECT_EQ(root->find("a/zz"), nullptr);

    // Re-parenting keeps the world position when asked.
    auto* b = root->find("b");
    root->find("a")->transform().localPosition = {10, 0, 0};
    b->transform().localPosition = {1, 2, 3};
    // The second argument keeps the world position. With a at x = 10 and b at world x = 1, the new
    // local x is 1 - 10 = -9.
    b->setParent(root->find("a"), true);
    EXPECT_NEAR(b->transform().position().x, 1, 1e-5);
    EXPECT_NEAR(b->transform().localPosition.x, -9, 1e-5);
    b->setParent(root->find("a")->find("a1"));
    EXPECT_EQ(b->parent()->name(), "a1");
    // By now b sits below a1, which is below a, so this would make a its own ancestor. The call
    // leaves the parent as it was.
    root->find("a")->setParent(b); // a cycle: refused
    EXPECT_EQ(root->find("a")->parent(), root);
}
