// Who hears the back key, Enter and the arrows: the topmost open layer only, as noted at the
// start of the frame, so that a layer closing on a press never passes the same press down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/input/key_layers.h"

using namespace bailo;

namespace {

// A layer that closes itself when the back key is for it, and notes who acted.
class Layer : public Component {
    BAILO_COMPONENT(Layer)
public:
    int rank = key_rank::kScreen;
    std::string name;
    std::vector<std::string>* calls = nullptr;
    void awake() override { keyLayers().add(*this, rank); }
    void update() override {
        if (!keyLayers().backFor(rank)) return;
        calls->push_back(name);
        if (rank > key_rank::kScreen) gameObject().setActive(false);
    }
};

struct KeyLayersTest : ::testing::Test {
    Engine engine;
    std::vector<std::string> calls;
    void SetUp() override {
        engine.addSystem(std::make_shared<InputSystem>());
        engine.scenes().registerScene("S", [](Scene&) {});
        ASSERT_TRUE(engine.start("S"));
    }
    Layer* layer(const std::string& name, int rank) {
        return engine.instantiate([&] {
            auto* l = engine.scenes().activeScene()->create(name)->addComponent<Layer>();
            l->rank = rank;
            l->name = name;
            l->calls = &calls;
            return l;
        });
    }
    void back() {
        inject().key(Key::Escape);
        engine.runFrames(2);
    }
};

} // namespace

TEST_F(KeyLayersTest, EachPressReachesTheTopmostOpenLayerOnly) {
    layer("screen", key_rank::kScreen);
    layer("panel", key_rank::kPanel);
    layer("dialog", key_rank::kModal);
    layer("over the dialog", key_rank::kModal);
    engine.frame();
    back();
    EXPECT_EQ(calls, (std::vector<std::string>{"dialog", "over the dialog"})) << "one press, both dialogs";
    back();
    back();
    EXPECT_EQ(calls, (std::vector<std::string>{"dialog", "over the dialog", "panel", "screen"}));
}

TEST_F(KeyLayersTest, ALayerThatIsGoneOrClosedNoLongerHoldsTheKey) {
    layer("screen", key_rank::kScreen);
    Layer* ad = layer("ad", key_rank::kOverlay);
    Layer* hidden = layer("hidden panel", key_rank::kPanel);
    hidden->gameObject().setActive(false);
    // An open test of its own: the layer is open while its page is up, not while it is active.
    bool pageUp = false;
    Layer* page = layer("page", key_rank::kOverlay);
    keyLayers().add(*page, key_rank::kOverlay, [&] { return pageUp; });
    engine.frame();
    destroy(&ad->gameObject());
    engine.frame();
    back();
    EXPECT_EQ(calls, (std::vector<std::string>{"screen"}))
        << "neither the gone ad, the hidden panel nor the page";
    calls.clear();
    pageUp = true;
    back();
    EXPECT_EQ(calls, (std::vector<std::string>{"page"}));
    pageUp = false;
    engine.frame();
    EXPECT_EQ(keyLayers().topRank(), key_rank::kScreen);
}

TEST_F(KeyLayersTest, OtherKeysFollowTheSameLayers) {
    layer("screen", key_rank::kScreen);
    layer("dialog", key_rank::kModal);
    engine.frame();
    inject().key(Key::Enter);
    engine.frame();
    EXPECT_TRUE(keyLayers().keyFor(Key::Enter, key_rank::kModal));
    EXPECT_FALSE(keyLayers().keyFor(Key::Enter, key_rank::kScreen));
    EXPECT_FALSE(keyLayers().keyFor(Key::Escape, key_rank::kModal));
    engine.frame();
    EXPECT_FALSE(keyLayers().keyFor(Key::Enter, key_rank::kModal)) << "a press lasts one frame";
}
