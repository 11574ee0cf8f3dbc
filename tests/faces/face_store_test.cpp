// The faces folder: names, listing newest first, the store with the twenty-face eviction,
// the files that are not faces, and the paths the gallery refuses.
#include "faces_support.h"

#include <map>

#include "faces/face_files.h"
#include "faces/img_to_material.h"
#include "platform/core/log.h"

using namespace bailo;
using namespace bailo::faces;
using bailo::testing_faces::FacesFixture;
using bailo::testing_faces::solid;

namespace {

// Each test puts files in a faces folder, calls the listing, naming, storing, path or decoding
// functions, and checks both what they return and what is left on the disk. The dated names have
// fixed-width fields, so their alphabetical order is also their order in time, and a test decides
// which face is oldest by naming it. A store has to find a free name, write the new face and only
// then evict, and several tests fail if those steps change places. Tests that store in a loop
// empty the folder before each case, because the cases share it.
struct FaceStoreTest : FacesFixture {
    // Twenty faces a second apart, oldest "2026-05-01 10-00-00.png", with neighbours that are
    // no faces at all.
    void fillTwenty() {
        // The index is the seconds field, 00 to 19, so the folder is exactly full and the first
        // free second after the run is 10-00-20.
        for (int i = 0; i < 20; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "2026-05-01 10-00-%02d.png", i);
            writeFace(name);
        }
        // In name order '0' comes before '2' and 'c' after it, so there is a stranger at each end
        // of the faces. Code that skipped the extension check would count 22 files, or evict the
        // notes first.
        writeFile(facesDir() + "c.jpg", "not a face");
        writeFile(facesDir() + "0-notes.txt", "sorts first, is no face");
    }
    // Counts through the listing functions themselves, so other files and folders are left out and
    // a missing folder gives 0.
    int faceCount() { return static_cast<int>(onlyFaces(listNewestFirst(facesDir())).size()); }
};

} // namespace

TEST(FaceFiles, NamesFollowTheLocalDateAndTime) {
    LocalDateTime t;
    // Month 3 must come out as "03" and hour 10 as "10": without the zeros, names would no longer
    // sort by time.
    t.year = 2021, t.month = 3, t.day = 8, t.hour = 10, t.minute = 8, t.second = 12;
    EXPECT_EQ(faceFileName(t), "2021-03-08 10-08-12.png");
    t.hour = 23, t.minute = 59, t.second = 5;
    EXPECT_EQ(faceFileName(t), "2021-03-08 23-59-05.png") << "24-hour clock";
}

TEST(FaceFiles, OnlyPngInAnyCaseIsAFace) {
    const struct {
        const char* name;
        // Only the last extension counts, so "d.png.txt" is refused, and "png" without a dot has
        // no extension at all.
        bool face;
    } cases[] = {{"a.Png", true},      {"b.png", true}, {"c.PNG", true}, {"c.jpg", false},
                 {"d.png.txt", false}, {"png", false},  {"e.pn", false}};
    for (const auto& c : cases) EXPECT_EQ(isFaceFile(c.name), c.face) << c.name;
}

TEST_F(FaceStoreTest, ListingIsNewestFirstAndNeverCreatesTheFolder) {
    // This has to come before the first write, while the folder does not exist yet.
    EXPECT_TRUE(listNewestFirst(facesDir()).empty());
    EXPECT_FALSE(std::filesystem::exists(facesDir())) << "listing a missing folder must not create it";
    writeFace("a.Png");
    writeFace("b.png");
    writeFile(facesDir() + "c.jpg", "jpeg");
    std::filesystem::create_directories(facesDir() + "sub.png"); // a folder is no face either
    auto all = listNewestFirst(facesDir());
    // Four entries were made but three are listed: the listing itself drops the folder "sub.png",
    // while "c.jpg" stays until onlyFaces filters by extension.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "c.jpg");
    auto faces = onlyFaces(all);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].name, "b.png");
    EXPECT_EQ(faces[1].name, "a.Png");
    EXPECT_EQ(faces[0].path, facesDir() + "b.png");
}

TEST_F(FaceStoreTest, TheTwentyFirstFaceEvictsTheOldestAndLeavesOtherFilesAlone) {
    fillTwenty();
    // The sides differ and so do the three channels, so a swap of width and height or of red and
    // blue would show when the file is read back.
    StoreReport r =
        storeFace(facesDir(), "2026-06-01 12-00-00.png", solid(30, 40, {1, 2, 3, 255}, PixelFormat::RGB24));
    EXPECT_TRUE(r.saved);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(faceCount(), 20);
    EXPECT_FALSE(std::filesystem::exists(facesDir() + "2026-05-01 10-00-00.png")) << "the oldest goes";
    EXPECT_TRUE(std::filesystem::exists(facesDir() + "2026-05-01 10-00-01.png"));
    EXPECT_TRUE(std::filesystem::exists(facesDir() + "c.jpg"));
    EXPECT_TRUE(std::filesystem::exists(facesDir() + "0-notes.txt"))
        << "sorting first does not make a file a face";
    Image back = decodeImageFile(r.path);
    EXPECT_EQ(back.width(), 30);
    EXPECT_EQ(back.height(), 40);
    EXPECT_EQ(back.pixel(5, 5), (Color32{1, 2, 3, 255}));
    // Exactly one line names the deleted file.
    int deleted = 0;
    // A find result of 0 means the line starts with the phrase; a line that merely contains it
    // further on is not counted.
    for (const auto& l : r.lines) deleted += l.find("Oldest face deleted: ") == 0 ? 1 : 0;
    EXPECT_EQ(deleted, 1);
}

TEST_F(FaceStoreTest, EvictionRemovesOneFilePerStoreHoweverManyThereAre) {
    const struct {
        int before;
        int after;
    } cases[] = {{0, 1}, {19, 20}, {20, 20}, {25, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        std::filesystem::remove_all(facesDir());
        for (int i = 0; i < c.before; ++i) {
            char name[64];
            // The index is in the minutes here, so the largest case, 25 faces, still gives valid
            // times up to 10-24-00.
            std::snprintf(name, sizeof name, "2026-05-01 10-%02d-00.png", i);
            writeFace(name);
        }
        StoreReport r =
            storeFace(facesDir(), "2026-06-01 12-00-00.png", solid(4, 4, {9, 9, 9, 255}, PixelFormat::RGB24));
        EXPECT_TRUE(r.saved);
        EXPECT_EQ(faceCount(), c.after);
    }
}

TEST(FaceFiles, TheNextNameIsASecondLaterAcrossEveryBoundary) {
    // The rows carry a second into the minute, the day, the year and a leap day. An empty result
    // means the name does not have the store's exact form; a store whose name is taken then has no
    // other name to try.
    const struct {
        const char* name;
        const char* next; // empty: not a name the store makes
    } cases[] = {
        {"2026-06-01 12-00-00.png", "2026-06-01 12-00-01.png"},
        {"2026-06-01 12-00-59.png", "2026-06-01 12-01-00.png"},
        {"2026-06-01 23-59-59.png", "2026-06-02 00-00-00.png"},
        {"2026-12-31 23-59-59.png", "2027-01-01 00-00-00.png"},
        {"2028-02-28 23-59-59.png", "2028-02-29 00-00-00.png"},
        {"face.png", ""},
        {"2026-06-01 12-00-00.png.txt", ""},
        {"2026-6-1 12-0-0.png", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nextFaceFileName(c.name), c.next) << c.name;
}

TEST_F(FaceStoreTest, ATakenNameGivesTheNextFreeSecondAndNoFaceIsWrittenOver) {
    // In the third case 10-00-00 to 10-00-03 exist and 10-00-01 is asked for: 01, 02 and 03 are
    // taken, so the face lands at 04. In the last, all twenty seconds are taken and it lands at
    // 20, making 21 faces, and then 00 goes. Evicting first would free 00, and the new face would
    // take the oldest name and be the next to go.
    const struct {
        const char* what;
        int before;          // faces 10-00-00, 10-00-01, ... already there
        const char* asked;   // the name of the store's moment
        const char* savedAs; // where the new face must land
        const char* evicted; // empty: none
    } cases[] = {
        {"a free name", 3, "2026-05-01 10-00-05.png", "2026-05-01 10-00-05.png", ""},
        {"two stores in one second", 1, "2026-05-01 10-00-00.png", "2026-05-01 10-00-01.png", ""},
        {"a run of taken seconds", 4, "2026-05-01 10-00-01.png", "2026-05-01 10-00-04.png", ""},
        // A clock set back names the oldest face: the new one still lands after the others,
        // and the eviction takes the true oldest, never the face just stored.
        {"the oldest's name, folder full", 20, "2026-05-01 10-00-00.png", "2026-05-01 10-00-20.png",
         "2026-05-01 10-00-00.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(facesDir());
        // Sizes are noted before the store, to compare with the files that should survive it.
        std::map<std::string, std::uintmax_t> sizes;
        for (int i = 0; i < c.before; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "2026-05-01 10-00-%02d.png", i);
            writeFace(name);
            sizes[name] = std::filesystem::file_size(facesDir() + name);
        }
        StoreReport r = storeFace(facesDir(), c.asked, solid(6, 6, {50, 60, 70, 255}, PixelFormat::RGB24));
        ASSERT_TRUE(r.saved) << (r.errors.empty() ? "" : r.errors[0]);
        EXPECT_EQ(r.path, facesDir() + c.savedAs);
        EXPECT_EQ(decodeImageFile(r.path).pixel(0, 0), (Color32{50, 60, 70, 255}));
        for (const auto& [name, size] : sizes) {
            if (name == c.evicted) {
                EXPECT_FALSE(std::filesystem::exists(facesDir() + name)) << name;
                continue;
            }
            ASSERT_TRUE(std::filesystem::exists(facesDir() + name)) << name << " is lost";
            EXPECT_EQ(std::filesystem::file_size(facesDir() + name), size) << name << " was written over";
        }
        EXPECT_EQ(faceCount(), std::min(c.before + 1, kMaxFaces));
    }
}

TEST_F(FaceStoreTest, ADiskThatRefusesTheWriteCostsNoStoredFace) {
    fillTwenty();
    // A name that is taken and has no "next second" (not one the store makes): no free name.
    std::filesystem::create_directories(facesDir() + "face.png/x");
    StoreReport r = storeFace(facesDir(), "face.png", solid(4, 4, {1, 1, 1, 255}, PixelFormat::RGB24));
    EXPECT_FALSE(r.saved);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("Cannot save the face as "), std::string::npos);
    // The folder was full before this store, so an eviction done ahead of the write would leave 19
    // here.
    EXPECT_EQ(faceCount(), 20) << "nothing is evicted for a face that was not written";
    EXPECT_TRUE(std::filesystem::exists(facesDir() + "2026-05-01 10-00-00.png"));
    for (const auto& name : folderNames())
        EXPECT_TRUE(name.find(".tmp-") == std::string::npos && !name.ends_with(".part"))
            << "no temporary file is left: " << name;

    // The data folder's "faces" is a file: there is no folder to store into.
    std::filesystem::remove_all(facesDir());
    // The path has no trailing slash, because this makes a plain file where the folder would be.
    writeFile(dir + "/faces", "a file, not a folder");
    r = storeFace(facesDir(), "2026-06-01 12-00-00.png", solid(4, 4, {1, 1, 1, 255}, PixelFormat::RGB24));
    EXPECT_FALSE(r.saved);
    EXPECT_FALSE(r.errors.empty());
}

TEST_F(FaceStoreTest, SaveTextureAsPngWritesOnTheWorkerAndLogsTheSize) {
    // The capture must be in place before the store starts, since the line it looks for is logged
    // along the way.
    LogCapture logs;
    Image face = solid(64, 64, {10, 200, 30, 255}, PixelFormat::RGB24);
    imgToMaterial::SaveTextureAsPNG(face);
    EXPECT_EQ(imageWorker().outstanding(), 1) << "the store reports back through the main loop";
    // The file and the log line are checked only after this, once the worker's job has finished
    // and reported back.
    settle();
    const std::string path = facesDir() + "2026-06-01 12-00-00.png";
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto bytes = std::filesystem::file_size(path);
    // The size is in whole kilobytes, rounded down: 1500 bytes would be logged as 1Kb.
    EXPECT_TRUE(logs.contains(std::to_string(bytes / 1024) + "Kb was saved as: " + path));
    EXPECT_EQ(decodeImageFile(path).pixel(10, 10), (Color32{10, 200, 30, 255}));
}

TEST_F(FaceStoreTest, TheGalleryOnlyReachesFilesInsideItsFolder) {
    writeFace("2026-06-01 12-00-00.png");
    writeFile(dir + "/outside.png", "x");
    std::filesystem::create_symlink(dir + "/outside.png", facesDir() + "link.png");
    // The expected path is resolved too, so the comparison holds even if the test's own folder is
    // reached through a link.
    const std::string inside =
        std::filesystem::weakly_canonical(facesDir() + "2026-06-01 12-00-00.png").string();
    // The first three rows are the same file as a bare name, a full path and a path that leaves
    // the folder and comes back. "outside.png" really exists, so its refusal is due to its place
    // and not to a missing file.
    const struct {
        std::string given;
        std::string resolved;
    } cases[] = {
        {"2026-06-01 12-00-00.png", inside},
        {facesDir() + "2026-06-01 12-00-00.png", inside},
        {facesDir() + "../faces/2026-06-01 12-00-00.png", inside},
        {"../outside.png", ""},
        {facesDir() + "../outside.png", ""},
        {dir + "/outside.png", ""},
        {"link.png", ""}, // a link that leads out of the folder
        {"/etc/passwd", ""},
        {"prefs.dat", ""}, // not a face file
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveInFolder(facesDir(), c.given), c.resolved) << c.given;
}

// Eviction and removal never follow a link out of the faces folder: a "faces" that is a link
// to the user's pictures once lost the oldest picture there at every store.
TEST_F(FaceStoreTest, AFacesFolderThatIsALinkElsewhereLosesNothingThere) {
    const std::string elsewhere = dir + "/elsewhere/";
    std::filesystem::create_directories(elsewhere);
    for (int i = 0; i < 20; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2026-05-01 10-00-%02d.png", i);
        writeFile(elsewhere + name, "someone's picture");
    }
    // The link can only be made while nothing is called "faces", so this test never creates that
    // folder itself. With twenty pictures behind the link, the store is due to evict one.
    std::filesystem::create_directory_symlink(elsewhere, dir + "/faces");
    const StoreReport r =
        storeFace(facesDir(), "2026-06-01 12-00-00.png", solid(4, 4, {1, 1, 1, 255}, PixelFormat::RGB24));
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "2026-05-01 10-00-00.png")) << "the oldest is kept";
    // Declining to evict is reported as a warning, not as an error.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("is a link to"), std::string::npos) << r.warnings[0];
    EXPECT_TRUE(r.errors.empty());
}

TEST_F(FaceStoreTest, OnlyAFaceWhoseRealPlaceIsTheFacesFolderMayBeDeleted) {
    std::filesystem::create_directories(facesDir());
    std::filesystem::create_directories(dir + "/other");
    writeFile(facesDir() + "a.png", "face");
    writeFile(dir + "/other/b.png", "not a face of ours");
    std::filesystem::create_symlink(dir + "/other/b.png", facesDir() + "link.png");
    std::filesystem::create_directory_symlink(dir + "/other", dir + "/linked-faces");
    // In the last row the file does lie directly in the folder as written, so comparing the two
    // paths as text would allow it; the folder has to be resolved as well.
    const struct {
        const char* what;
        std::string folder, file;
        bool allowed;
    } cases[] = {
        {"a face in the folder", facesDir(), facesDir() + "a.png", true},
        {"the folder named without its slash", dir + "/faces", facesDir() + "a.png", true},
        {"a face that is a link out", facesDir(), facesDir() + "link.png", false},
        {"a path climbing out", facesDir(), facesDir() + "../other/b.png", false},
        {"a folder that is a link elsewhere", dir + "/linked-faces/", dir + "/linked-faces/b.png", false},
    };
    // An empty refusal means the file may be deleted; otherwise the text gives the reason.
    for (const auto& c : cases)
        EXPECT_EQ(deletionRefusal(c.folder, c.file).empty(), c.allowed)
            << c.what << ": " << deletionRefusal(c.folder, c.file);
}

// A face file declaring a huge picture is no face of ours: refused from its header. A
// 10000 x 10000 PNG in the faces folder once made the gallery peak at 1 GB and taking it 2.4 GB.
TEST_F(FaceStoreTest, AFaceFileDeclaringMoreThanAFaceCanBeIsNotDecoded) {
    std::filesystem::create_directories(facesDir());
    // Builds just the start of a PNG, the signature and the header chunk, with no pixel data after
    // it. The chunk length 13 is four bytes each for width and height plus the five that follow.
    const auto declaring = [](std::uint32_t w, std::uint32_t h) {
        std::string b = "\x89PNG\r\n\x1a\n";
        const auto put32 = [&b](std::uint32_t v) {
            // Highest byte first, as PNG stores numbers: 10000 is 0x2710 and becomes 00 00 27 10.
            for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
        };
        put32(13);
        b += "IHDR";
        put32(w);
        put32(h);
        // The length is given because the literal contains zero bytes; without it the string would
        // end at the first of them, after two bytes.
        b += std::string("\x08\x02\x00\x00\x00", 5);
        put32(0); // no valid CRC: the size alone must refuse it
        return b;
    };
    const struct {
        const char* name;
        std::uint32_t w, h;
    } cases[] = {{"wide.png", 10000, 100}, {"tall.png", 100, 4097}, {"huge.png", 10000, 10000}};
    LogCapture logs;
    for (const auto& c : cases) {
        writeFile(facesDir() + c.name, declaring(c.w, c.h));
        EXPECT_TRUE(decodeFaceFile(facesDir() + c.name).empty()) << c.name;
        // An empty image could also come from failing on the cut-off data; this line shows that
        // the declared size was the reason.
        EXPECT_TRUE(logs.contains(std::string(c.name) + " declares ")) << c.name;
    }
    writeFace("2026-05-01 10-00-00.png", {1, 2, 3, 255}, 64);
    EXPECT_EQ(decodeFaceFile(facesDir() + "2026-05-01 10-00-00.png").width(), 64) << "a face keeps its size";
    EXPECT_EQ(decodeFaceFile(facesDir() + "2026-05-01 10-00-00.png", 16).width(), 16)
        << "a thumbnail is smaller";
    // A folder with a face's name must give an empty image too.
    std::filesystem::create_directory(facesDir() + "folder.png");
    EXPECT_TRUE(decodeFaceFile(facesDir() + "folder.png").empty());
}
