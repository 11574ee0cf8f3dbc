// The text screen's dancer wears what was chosen for dancer 1 of the group: it used to read
// the one-dancer group's keys, so with two dancers it always wore the first costume.
#include <gtest/gtest.h>

#include "base/keys.h"
#include "characters/appearance.h"
#include "content/content.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui_system.h"
#include "shell/shell.h"

using namespace bailo;

TEST(TextScreen, TheDancerWearsTheCostumeAndAccessoryOfDancerOne) {
    struct Case {
        int dancers;
        int position; // dancer 1's place in that group
    };
    for (Case c : {Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.dancers << " dancer(s)");
        Engine engine;
        content::install(engine);
        prefs().setInt(keys::kNumCharacters, c.dancers);
        prefs().setInt(appearance::key(c.position, keys::kMat), 5);
        prefs().setInt(appearance::key(c.position, keys::kComp), 7);
        ASSERT_TRUE(engine.start(bailo::scenes::kTextos));
        engine.runFrames(2);
        for (const char* name : {"chicoTexto", "chicaTexto"}) {
            SCOPED_TRACE(name);
            GameObject* body = findObject(name, true);
            ASSERT_NE(body, nullptr);
            auto* r = appearance::bodyRendererOf(body);
            ASSERT_TRUE(r && !r->materials.empty() && r->materials[0]);
            EXPECT_NE(r->materials[0]->name.find("/06"), std::string::npos) << r->materials[0]->name;
            const auto acc = appearance::accessoriesOf(body);
            ASSERT_GT(acc.size(), 7u);
            for (std::size_t k = 0; k < acc.size(); ++k) {
                if (GameObject* a = acc[k].get()) { EXPECT_EQ(a->activeSelf(), k == 7) << "accessory " << k; }
            }
        }
    }
}
