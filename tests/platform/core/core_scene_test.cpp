// Scene loads: replace at end of frame, background loads that keep the old scene running,
// the newest request winning, unknown names, and kept objects across reloads.
#include <gtest/gtest.h>

#include "platform/core/engine.h"

using namespace bailo;

namespace {

// Checks scene switching with three registered scenes, A, B and C, each of which builds a root
// with a Counter and an object with a Keeper. Counter shows whether a scene is still being
// updated, and Keeper moves its first copy out of the scene so that it outlives reloads. The
// fixture records sceneLoaded events and starts in A; the tests then request loads and step frames
// to see when the switch takes place.
class Counter : public Component {
    BAILO_COMPONENT(Counter)
public:
    int updates = 0;
    void update() override { ++updates; }
};

// A long-lived object in the keep-one-copy style: the first copy keeps itself, later
// copies destroy themselves.
struct KeeperState {
    // Kept in the engine's state and not in a static, so the kept object is forgotten along with
    // its engine. The reference tests false once its object is gone.
    Ref<Component> instance;
    int created = 0;
};
class Keeper : public Component {
    BAILO_COMPONENT(Keeper)
public:
    void awake() override {
        auto& st = engine().state<KeeperState>();
        // Counted before the check, so copies that destroy themselves are included.
        ++st.created;
        if (st.instance) {
            destroy(&gameObject());
            // Without this return the rejected copy would replace the recorded instance and be
            // kept alive as well.
            return;
        }
        st.instance = this;
        keepAlive(&gameObject());
    }
};

struct SceneTest : ::testing::Test {
    Engine engine;
    std::vector<std::string> loaded;
    void SetUp() override {
        for (const char* n : {"A", "B", "C"}) {
            // Captures n by value, since the builder runs long after the loop variable has gone;
            // the string literal it points to lasts for the whole program.
            engine.scenes().registerScene(n, [n](Scene& s) {
                s.create(std::string(n) + "-root")->addComponent<Counter>();
                s.create("keeper")->addComponent<Keeper>();
            });
        }
        // Added before start, so the first load is recorded too and the list begins with A.
        engine.scenes().sceneLoaded.add([this](Scene& s) { loaded.push_back(s.name()); });
        engine.start("A");
    }
    SceneLoader& sm() { return engine.scenes(); }
};

} // namespace

TEST_F(SceneTest, ReplaceLoadSwitchesAtTheEndOfTheFrame) {
    ASSERT_TRUE(sm().loadScene("B"));
    EXPECT_EQ(sm().activeSceneName(), "A");
    Ref<Counter> oldCounter = sm().activeScene()->find("A-root")->getComponent<Counter>();
    engine.frame();
    EXPECT_EQ(sm().activeSceneName(), "B");
    EXPECT_FALSE(oldCounter) << "the old scene's objects are gone";
    EXPECT_EQ(loaded, (std::vector<std::string>{"A", "B"}));
}

TEST_F(SceneTest, BackgroundLoadKeepsTheOldSceneRunningUntilReady) {
    // With 3 set here, A stays active through frames one and two and C takes over on the third.
    sm().backgroundLoadFrames = 3;
    Counter* c = sm().activeScene()->find("A-root")->getComponent<Counter>();
    auto op = sm().loadSceneAsync("C");
    engine.frame();
    engine.frame();
    EXPECT_EQ(sm().activeSceneName(), "A");
    EXPECT_FALSE(op->isDone());
    // The raw pointer is last read here, before the frame that replaces scene A and its objects.
    EXPECT_EQ(c->updates, 2) << "the old scene keeps running meanwhile";
    engine.frame();
    EXPECT_EQ(sm().activeSceneName(), "C");
    EXPECT_TRUE(op->succeeded());
}

TEST_F(SceneTest, TheNewestRequestWins) {
    struct Case {
        const char* name;
        std::function<void(SceneLoader&)> requests;
        const char* expected;
        bool asyncSucceeded;
    };
    std::shared_ptr<AsyncOperation> op;
    std::vector<Case> cases = {
        {"replace after background",
         [&](SceneLoader& m) {
             op = m.loadSceneAsync("C");
             m.loadScene("B");
         },
         "B", false},
        {"background after replace",
         [&](SceneLoader& m) {
             m.loadScene("B");
             op = m.loadSceneAsync("C");
         },
         "C", true},
        {"two backgrounds",
         [&](SceneLoader& m) {
             m.loadSceneAsync("B");
             op = m.loadSceneAsync("C");
         },
         "C", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts each case back in scene A, so that the result of the one before cannot pass for its
        // own.
        sm().loadScene("A");
        engine.frame();
        c.requests(sm());
        engine.runFrames(5);
        EXPECT_EQ(sm().activeSceneName(), c.expected);
        // A background load that lost to a newer request still finishes, reporting no success, so
        // code waiting on it is not left hanging.
        EXPECT_TRUE(op->isDone());
        EXPECT_EQ(op->succeeded(), c.asyncSucceeded);
    }
}

TEST_F(SceneTest, UnknownSceneIsLoggedAndTheCurrentOneStays) {
    LogCapture logs;
    EXPECT_FALSE(sm().loadScene("Nowhere"));
    auto op = sm().loadSceneAsync("Nowhere");
    engine.frame();
    EXPECT_EQ(sm().activeSceneName(), "A");
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->succeeded());
    EXPECT_EQ(logs.count("Scene 'Nowhere' cannot be loaded"), 2);
}

TEST_F(SceneTest, OneCopyOfAKeptObjectSurvivesReloads) {
    // The repeated A covers a scene being loaded over itself. With the A from SetUp these four
    // loads make five Keeper copies.
    for (const char* next : {"B", "A", "A", "C"}) {
        sm().loadScene(next);
        engine.frame();
    }
    engine.frame();
    auto& st = engine.state<KeeperState>();
    EXPECT_EQ(st.created, 5) << "every scene built a copy";
    ASSERT_TRUE(st.instance);
    EXPECT_EQ(st.instance->gameObject().scene(), &sm().persistentScene());
    EXPECT_EQ(sm().persistentScene().roots().size(), 1u);
    EXPECT_EQ(sm().activeScene()->find("keeper"), nullptr) << "the scene's own copy destroyed itself";
}

TEST(EngineState, ANewEngineStartsFresh) {
    {
        Engine e;
        e.state<KeeperState>().created = 7;
    }
    Engine e2;
    EXPECT_EQ(e2.state<KeeperState>().created, 0);
}
