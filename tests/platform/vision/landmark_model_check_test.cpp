// Landmark models that are not what they claim: each is refused before dlib reads it, without
// a crash or an allocation sized by a lying length field; a sound model still loads.
#include <gtest/gtest.h>

#include <dlib/image_processing/shape_predictor.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vision/landmark_model_check.h"

using namespace bailo;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPackagedModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// A small model in dlib's own format: 68 points, two cascades of two depth-1 trees over three
// feature pixels. What each piece says can be changed to build a lie.
struct TinyModel {
    long shapeValues = 136;
    unsigned long cascades = 2;
    unsigned long leavesPerTree = 2;
    long leafValues = 136;
    unsigned long anchor = 3; // the last feature's anchor point
    unsigned long splitFeature = 2;
    unsigned long anchorLists = 2;
    unsigned long deltasOfLast = 3;
    std::string tail; // bytes after the model

    [[nodiscard]] std::string bytes() const {
        std::ostringstream out;
        dlib::serialize(int(1), out);
        dlib::matrix<float, 0, 1> shape(shapeValues);
        shape = 0.25f;
        dlib::serialize(shape, out);
        std::vector<std::vector<dlib::impl::regression_tree>> forests(cascades);
        for (auto& trees : forests) {
            trees.resize(2);
            for (auto& t : trees) {
                dlib::impl::split_feature s;
                s.idx1 = 0;
                s.idx2 = splitFeature;
                s.thresh = 0.5f;
                t.splits = {s};
                dlib::matrix<float, 0, 1> leaf(leafValues);
                leaf = 0.01f;
                t.leaf_values.assign(leavesPerTree, leaf);
            }
        }
        dlib::serialize(forests, out);
        std::vector<std::vector<unsigned long>> anchors(anchorLists,
                                                        std::vector<unsigned long>{0, 30, anchor});
        dlib::serialize(anchors, out);
        std::vector<std::vector<dlib::vector<float, 2>>> deltas(cascades,
                                                                std::vector<dlib::vector<float, 2>>(3));
        if (!deltas.empty()) deltas.back().resize(deltasOfLast);
        dlib::serialize(deltas, out);
        return out.str() + tail;
    }
};

std::span<const std::uint8_t> span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(LandmarkModelCheck, EveryLieInTheStructureIsRefusedBeforeDlibReadsIt) {
    const auto with = [](auto change) {
        TinyModel m;
        change(m);
        return m.bytes();
    };
    const std::string sound = TinyModel().bytes();
    const struct {
        const char* what;
        std::string bytes;
        std::string problem; // a fragment of the refusal
    } cases[] = {
        {"a mean shape of 67 points", with([](TinyModel& m) { m.shapeValues = 134; }), "not 136"},
        {"an anchor past the 68th point", with([](TinyModel& m) { m.anchor = 68; }),
         "is not one of the 68 points"},
        {"a split reading a feature that is not there", with([](TinyModel& m) { m.splitFeature = 3; }),
         "reads feature 3 of 3"},
        {"a tree with more leaves than its splits give", with([](TinyModel& m) { m.leavesPerTree = 3; }),
         "not a full tree"},
        {"a leaf of the wrong size", with([](TinyModel& m) { m.leafValues = 135; }), "not 136"},
        {"fewer anchor lists than cascades", with([](TinyModel& m) { m.anchorLists = 1; }),
         "anchor lists for"},
        {"offsets that do not match the anchors", with([](TinyModel& m) { m.deltasOfLast = 2; }),
         "offsets for"},
        {"bytes after the end", with([](TinyModel& m) { m.tail = "x"; }), "follow the model's end"},
        {"cut short", sound.substr(0, sound.size() - 1), "more than the 23 bytes left"},
        {"empty", "", "the file ends inside a number"},
        {"not a model at all", "hello, landmarks", "not valid"},
    };
    EXPECT_EQ(landmarkModelProblem(span(sound)), "");
    for (const auto& c : cases) {
        const std::string problem = landmarkModelProblem(span(c.bytes));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
}

// A length field that claims more items than the bytes left could hold: refused from the field,
// at once, before anything is allocated by it. An 827-byte file declaring a huge length once
// made the reader take 12.5 GB.
TEST(LandmarkModelCheck, ALengthFieldLargerThanTheFileIsRefusedWhereItStands) {
    std::string bytes = TinyModel().bytes();
    // The mean shape's row count: the second number, right after the version (01 01).
    ASSERT_EQ(static_cast<unsigned char>(bytes[2]), 0x81u) << "a negated one-byte count";
    std::string huge =
        bytes.substr(0, 2) + std::string("\x88\xff\xff\xff\xff\xff\xff\xff\x7f", 9) + bytes.substr(4);
    EXPECT_NE(landmarkModelProblem(span(huge)).find("more than the"), std::string::npos)
        << landmarkModelProblem(span(huge));
    // The cascade count, set to 2^40.
    TinyModel m;
    m.cascades = 0;
    m.anchorLists = 0;
    std::string noCascades = m.bytes();
    // Right after the version and the mean shape: the cascade count, 0 written as 01 00.
    std::ostringstream prefix;
    dlib::serialize(int(1), prefix);
    dlib::matrix<float, 0, 1> shape(136);
    shape = 0.25f;
    dlib::serialize(shape, prefix);
    const std::size_t at = prefix.str().size();
    ASSERT_EQ(noCascades.substr(at, 2), std::string("\x01\x00", 2));
    std::string lying =
        noCascades.substr(0, at) + std::string("\x06\x00\x00\x00\x00\x00\x01", 7) + noCascades.substr(at + 2);
    EXPECT_NE(landmarkModelProblem(span(lying)).find("the cascade list declares 1099511627776 items"),
              std::string::npos)
        << landmarkModelProblem(span(lying));
}

TEST(LandmarkModelCheck, OnlyAFileThatPassesIsLoaded) {
    char pattern[] = "/tmp/bailo-model-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    TinyModel lying;
    lying.anchor = 1000;
    fs::create_directory(dir / "folder");
    const struct {
        const char* what;
        std::string path;
        bool loads;
    } cases[] = {
        {"a sound small model", write("tiny.dat", TinyModel().bytes()), true},
        {"an anchor far out of range", write("anchor.dat", lying.bytes()), false},
        {"a folder", (dir / "folder").string(), false},
        {"a device", "/dev/zero", false},
        {"missing", (dir / "none.dat").string(), false},
    };
    for (const auto& c : cases) {
        dlib::shape_predictor model;
        std::string why;
        EXPECT_EQ(loadCheckedLandmarkModel(c.path, model, why), c.loads) << c.what << ": " << why;
        EXPECT_EQ(model.num_parts(), c.loads ? 68u : 0u) << c.what;
        EXPECT_EQ(why.empty(), c.loads) << c.what;
    }
    fs::remove_all(dir);
}

// The packaged model is recognised by its hash; the structure walk, which it skips, accepts it
// too, and one changed length field in a copy of it is refused.
TEST(LandmarkModelCheck, ThePackagedModelPassesAndACopyWithOneChangedLengthDoesNot) {
    if (!fs::exists(kPackagedModel)) GTEST_SKIP() << "libdlib-data is not installed";
    std::string bytes = readAll(kPackagedModel);
    EXPECT_EQ(sha256Hex(span(bytes)), kDefaultLandmarkModelSha256);
    EXPECT_EQ(landmarkModelProblem(span(bytes)), "");
    // The first cascade's tree count sits after the version, the shape and the cascade count;
    // right after them, the first tree's split count. Raise it by one.
    std::istringstream in(bytes);
    int version = 0;
    dlib::matrix<float, 0, 1> shape;
    unsigned long cascades = 0, trees = 0;
    dlib::deserialize(version, in);
    dlib::deserialize(shape, in);
    dlib::deserialize(cascades, in);
    dlib::deserialize(trees, in);
    const std::size_t splitsAt = static_cast<std::size_t>(in.tellg());
    ASSERT_EQ(static_cast<unsigned char>(bytes[splitsAt]), 0x01u) << "a one-byte split count";
    bytes[splitsAt + 1] = static_cast<char>(static_cast<unsigned char>(bytes[splitsAt + 1]) + 1);
    EXPECT_NE(landmarkModelProblem(span(bytes)), "");
    EXPECT_NE(sha256Hex(span(bytes)), kDefaultLandmarkModelSha256);
}
