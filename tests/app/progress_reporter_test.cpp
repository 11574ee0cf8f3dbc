// The main job's progress: the redrawn line on a terminal, and plain lines into a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/progress_reporter.h"

using namespace bailo;
using Step = MakeProgress::Step;

namespace {

// Fields other than these four keep their defaults. The tests pass -1 as the length while it is
// not known, and the line then shows "?" in its place.
MakeProgress at(std::string scene, Step step, double recorded, double length) {
    MakeProgress p;
    p.scene = std::move(scene);
    p.step = step;
    p.recorded = recorded;
    p.length = length;
    return p;
}

// Needs 0 <= filled <= cells: a negative count cast to size_t turns huge and the string
// constructor throws. bar(6, 15) is six '#' and nine '.' between brackets, 17 characters.
std::string bar(int filled, int cells) {
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(cells - filled), '.') + "]";
}

} // namespace

TEST(ProgressReporter, TheRedrawnLineFitsTheTerminal) {
    struct Case {
        const char* name;
        MakeProgress p;
        int columns;
        std::string want;
    };
    // The bar takes what the text leaves, up to 30 cells. At 40 columns 39 can be used: 7 for
    // "ESC_3  ", 15 for "  12.4 / 31.0 s" and 2 for the brackets leave 15 cells, and 12.4 / 31.0 =
    // 0.4 of them makes 6 filled.
    const Case cases[] = {
        {"recording, wide terminal: the bar is at its widest", at("ESC_3", Step::Recording, 12.4, 31.0), 120,
         "ESC_3  " + bar(12, 30) + "  12.4 / 31.0 s"},
        {"narrow terminal: the bar gives way", at("ESC_3", Step::Recording, 12.4, 31.0), 40,
         "ESC_3  " + bar(6, 15) + "  12.4 / 31.0 s"},
        {"too narrow for a bar: numbers only, cut to the width", at("ESC_3", Step::Recording, 12.4, 31.0), 20,
         "ESC_3  12.4 / 31.0 "},
        {"no room at all", at("ESC_3", Step::Recording, 12.4, 31.0), 0, ""},
        {"on the road the dance's length is not known yet", at("3_Selector_Gen", Step::Road, 0, -1), 60,
         "3_Selector_Gen  " + bar(0, 30) + "  0.0 / ? s"},
        {"a dance of no length divides by nothing", at("ESC_2", Step::Recording, 0, 0), 60,
         "ESC_2  " + bar(0, 30) + "  0.0 / 0.0 s"},
        {"the clock a frame past the end shows the end", at("ESC_1", Step::Recording, 31.03, 31.0), 60,
         "ESC_1  " + bar(30, 30) + "  31.0 / 31.0 s"},
        {"finishing: the whole dance is in", at("ESC_1", Step::Finishing, 31.0, 31.0), 70,
         "ESC_1  " + bar(30, 30) + "  31.0 / 31.0 s  finishing"},
        {"failed: nothing to show for it", at("ESC_1", Step::Failed, 0, 31.0), 70,
         "ESC_1  " + bar(0, 30) + "  0.0 / 31.0 s  failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = ProgressReporter::barLine(c.p, c.columns);
        EXPECT_EQ(line, c.want);
        // The last column stays free, since a terminal may wrap once it is written. The max is for
        // 0 columns, where the limit would be -1 and even an empty line would break it.
        EXPECT_LE(static_cast<int>(line.size()), std::max(0, c.columns - 1)); // never wraps
    }
}

TEST(ProgressReporter, OnATerminalOneLineIsRedrawnWhenItChangesWithNotesAboveIt) {
    std::vector<std::string> out;
    // Each write becomes its own entry, so the size of out counts the redraws, and the text is
    // copied because a string_view does not own it.
    ProgressReporter r(true, 60, [&](std::string_view t) { out.emplace_back(t); });
    r.finish(); // nothing drawn yet: nothing to end
    EXPECT_TRUE(out.empty());
    r.update(at("1_Splash", Step::Road, 0, -1));
    r.update(at("1_Splash", Step::Road, 0, -1));       // the same line
    r.update(at("ESC_3", Step::Recording, 10.01, 20)); // a new one
    r.update(at("ESC_3", Step::Recording, 10.04, 20)); // shows the same at one decimal
    // 10.26 prints as 10.3, so the line is written again although the bar stays at 15 cells (10.26
    // / 20 * 30 = 15.39).
    r.update(at("ESC_3", Step::Recording, 10.26, 20));
    r.note("[warning] a slow disk"); // above the bar, which is drawn again below it
    r.finish();
    r.finish();
    r.note("[error] after the end");
    ASSERT_EQ(out.size(), 6u);
    // "\r" goes back to the first column and "\x1b[K" clears from the cursor to the end of the
    // row, so a shorter line leaves no tail of a longer one behind.
    EXPECT_EQ(out[0], "\r1_Splash  " + bar(0, 30) + "  0.0 / ? s\x1b[K");
    EXPECT_EQ(out[1], "\rESC_3  " + bar(15, 30) + "  10.0 / 20.0 s\x1b[K");
    EXPECT_EQ(out[2], "\rESC_3  " + bar(15, 30) + "  10.3 / 20.0 s\x1b[K");
    // The note takes over the bar's row and ends it, and the bar follows on a fresh row in the
    // same write, where there is nothing to clear.
    EXPECT_EQ(out[3], "\r[warning] a slow disk\x1b[K\nESC_3  " + bar(15, 30) + "  10.3 / 20.0 s");
    EXPECT_EQ(out[4], "\n");
    EXPECT_EQ(out[5], "[error] after the end\n");
}

TEST(ProgressReporter, IntoAFileItWritesScenesAndAPlainLineEveryFiveSeconds) {
    std::string out;
    // Writes are joined into one string here, as the text matters and not how it was split.
    ProgressReporter r(false, 80, [&](std::string_view t) { out += t; });
    for (const char* scene :
         {"1_Splash", "1_Splash", "2_Select_Num_Jug", "3_Selector_Gen", "4_Selector_Bailes"})
        r.update(at(scene, Step::Road, 0, -1));
    r.update(at("ESC_3", Step::Road, 0, 12.5));
    // Frames of a 30 frames-a-second clock, the recorder's own reading of each.
    for (int frame = 0; frame * (1.0 / 30) < 12.5; ++frame)
        r.update(at("ESC_3", Step::Recording, frame * (1.0 / 30), 12.5));
    // 12.5 is no multiple of five, so the closing total comes from the change to Finishing, and
    // the repeated update adds nothing.
    r.update(at("ESC_3", Step::Finishing, 12.5, 12.5));
    r.update(at("ESC_3", Step::Finishing, 12.5, 12.5));
    r.update(at("ESC_3", Step::Done, 12.5, 12.5));
    r.finish(); // plain lines are already ended
    EXPECT_EQ(out, "bailoteo make: scene 1_Splash\n"
                   "bailoteo make: scene 2_Select_Num_Jug\n"
                   "bailoteo make: scene 3_Selector_Gen\n"
                   "bailoteo make: scene 4_Selector_Bailes\n"
                   "bailoteo make: scene ESC_3\n"
                   "bailoteo make: recording ESC_3, 0.0 / 12.5 s\n"
                   "bailoteo make: recorded 5.0 / 12.5 s\n"
                   "bailoteo make: recorded 10.0 / 12.5 s\n"
                   "bailoteo make: recorded 12.5 / 12.5 s, finishing the video\n"
                   "bailoteo make: video finished\n");

    std::string zero;
    ProgressReporter z(false, 80, [&](std::string_view t) { zero += t; });
    // 200 frames reach 6.6 s, past the first five-second mark, yet a length of 0 gives no
    // "recorded" line. The first update prints both the scene and the recording line.
    for (int frame = 0; frame < 200; ++frame) z.update(at("ESC_2", Step::Recording, frame / 30.0, 0));
    EXPECT_EQ(zero, "bailoteo make: scene ESC_2\nbailoteo make: recording ESC_2, 0.0 / 0.0 s\n");
}
