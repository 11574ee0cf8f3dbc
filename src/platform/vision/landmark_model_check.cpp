/*
 * Checks a landmark model file before dlib parses it. loadCheckedLandmarkModel() reads the file
 * into memory once, and a file whose hash is not the known one is walked by
 * landmarkModelProblem(). That walk pulls numbers through a ModelReader, which moves forward over
 * the bytes and keeps the first problem it meets. The order of the reads is the file format
 * itself, so a step added, dropped or moved makes everything after it misread. The bytes then go
 * to dlib through MemoryBuffer, and the point count is compared once more.
 */
#include "platform/vision/landmark_model_check.h"

#include <dlib/image_processing/shape_predictor.h>
#include <openssl/evp.h>

#include <cstdio>
#include <istream>
#include <streambuf>
#include <vector>

#include "platform/core/file_io.h"
#include "platform/core/log.h"

namespace bailo {

namespace {

// dlib's integer encoding: a control byte (low four bits: how many bytes follow, 1 to the
// type's size; 0x80: negative, signed types only), then the value little-endian.
class ModelReader {
public:
    explicit ModelReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::size_t at() const noexcept { return at_; }
    [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }
    [[nodiscard]] const std::string& problem() const noexcept { return problem_; }
    [[nodiscard]] bool ok() const noexcept { return problem_.empty(); }

    // Keeps the first problem, with the position where it arose, and returns false so that a
    // caller can fail and return in one statement.
    bool fail(std::string what) {
        if (problem_.empty()) problem_ = log::cat(what, " at byte ", at_);
        return false;
    }

    // Reads one number and moves at_ past it once all its bytes are known to be there. The bytes
    // 02 34 12 give size 2 and the value 0x1234, which is 4660; with 82 as the control byte the
    // result is -4660.
    bool integer(std::int64_t& value, int maxBytes, bool isSigned) {
        if (left() < 1) return fail("the file ends inside a number");
        const std::uint8_t control = bytes_[at_];
        const bool negative = (control & 0x80) != 0;
        const int size = control & 0x0f;
        if ((control & 0x70) != 0 || size == 0 || size > maxBytes || (negative && !isSigned))
            return fail(log::cat("a number's control byte 0x", hex(control), " is not valid"));
        if (left() < 1u + static_cast<std::size_t>(size)) return fail("the file ends inside a number");
        std::uint64_t v = 0;
        // Goes from the last byte to the first, as the most significant byte is stored last. A
        // size of at most 8 keeps the shifts within 64 bits.
        for (int i = size; i >= 1; --i) v = (v << 8) | bytes_[at_ + static_cast<std::size_t>(i)];
        at_ += 1u + static_cast<std::size_t>(size);
        // Keeps the negation below from overflowing, and lets column() negate its sizes too.
        if (isSigned && v > static_cast<std::uint64_t>(INT64_MAX)) return fail("a number is out of range");
        value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
        return true;
    }
    // A value above INT64_MAX passes through the signed type and comes back unchanged, since both
    // casts keep the 64 bits.
    bool unsignedLong(std::uint64_t& value) {
        std::int64_t v = 0;
        if (!integer(v, 8, false)) return false;
        value = static_cast<std::uint64_t>(v);
        return true;
    }
    // A float: its mantissa (64-bit) and exponent (16-bit) as integers. The older text form of
    // floats is not the packaged model's and is refused.
    bool floating() {
        std::int64_t mantissa = 0, exponent = 0;
        return integer(mantissa, 8, true) && integer(exponent, 2, true);
    }
    // A vector's length, whose items take at least `minItemBytes` each: it must fit in what is
    // left, which bounds every allocation dlib makes from it by the file's size.
    bool count(std::uint64_t& n, std::size_t minItemBytes, const char* what) {
        if (!unsignedLong(n)) return false;
        // Divides instead of multiplying, because n comes from the file and n * minItemBytes could
        // wrap round. With 100 bytes left and 8 bytes an item, 12 items pass and 13 are refused.
        if (n > left() / minItemBytes)
            return fail(
                log::cat(what, " declares ", n, " items, more than the ", left(), " bytes left can hold"));
        return true;
    }
    // A column of floats (dlib's matrix<float,0,1>): rows and columns, then the values.
    bool column(std::uint64_t& rows) {
        std::int64_t nr = 0, nc = 0;
        if (!integer(nr, 8, true) || !integer(nc, 8, true)) return false;
        if (nr < 0) nr = -nr; // the newer format stores both negated
        if (nc < 0) nc = -nc;
        if (nc != 1) return fail(log::cat("a shape has ", nc, " columns, not 1"));
        // Tested before the loop, so a huge row count is refused at once. A column for 68 points
        // has 136 values, stored as -136 and -1 in the newer format.
        if (static_cast<std::uint64_t>(nr) > left() / kMinFloatBytes)
            return fail(
                log::cat("a shape declares ", nr, " values, more than the ", left(), " bytes left can hold"));
        rows = static_cast<std::uint64_t>(nr);
        for (std::uint64_t i = 0; i < rows; ++i)
            if (!floating()) return false;
        return true;
    }

    static constexpr std::size_t kMinFloatBytes = 4; // two integers of at least two bytes

private:
    static std::string hex(std::uint8_t b) {
        char s[3];
        std::snprintf(s, sizeof s, "%02x", b);
        return s;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string problem_;
};

// Subtracting one flips the lowest set bit and those below it: 16 & 15 is 0, while 12 & 11 is 8.
// Zero would pass that test, so it is excluded first.
[[nodiscard]] bool powerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A streambuf reading a block of memory, so that dlib reads the very bytes that were checked.
struct MemoryBuffer : std::streambuf {
    MemoryBuffer(const char* begin, std::size_t size) {
        char* b = const_cast<char*>(begin); // read only: the get area is never written
        setg(b, b, b + size);
    }
};

} // namespace

// Returns the reader's problem when a read fails, and a message of its own when a number reads
// well but does not fit the model.
std::string landmarkModelProblem(std::span<const std::uint8_t> bytes, int parts) {
    ModelReader r(bytes);
    const std::uint64_t values = 2u * static_cast<std::uint64_t>(parts);
    std::int64_t version = 0;
    if (!r.integer(version, 4, true)) return r.problem();
    if (version != 1) return log::cat("format version ", version, ", not 1");
    std::uint64_t shape = 0;
    if (!r.column(shape)) return r.problem();
    if (shape != values)
        return log::cat("the mean shape has ", shape, " values, not ", values, " (", parts, " points)");

    // Trees first: their split features are checked against each cascade's feature count, which
    // comes later in the file.
    std::uint64_t cascades = 0;
    if (!r.count(cascades, 1, "the cascade list")) return r.problem();
    // Sized by a number from the file, which is acceptable here because count() has just bounded
    // it by the bytes left.
    std::vector<std::uint64_t> highestFeature(cascades, 0);
    // Tells a cascade without splits from one whose highest feature is 0. Trees of a single leaf
    // read no feature, so such a cascade may have an empty anchor list.
    std::vector<bool> anySplit(cascades, false);
    for (std::uint64_t c = 0; c < cascades; ++c) {
        std::uint64_t trees = 0;
        if (!r.count(trees, 2, "a cascade")) return r.problem();
        for (std::uint64_t t = 0; t < trees; ++t) {
            std::uint64_t splits = 0, leaves = 0;
            // A split is two feature indices of at least two bytes each and a float threshold, so
            // at least 8 bytes.
            if (!r.count(splits, 2 + 2 + ModelReader::kMinFloatBytes, "a tree's splits")) return r.problem();
            for (std::uint64_t s = 0; s < splits; ++s) {
                std::uint64_t a = 0, b = 0;
                if (!r.unsignedLong(a) || !r.unsignedLong(b) || !r.floating()) return r.problem();
                highestFeature[c] = std::max({highestFeature[c], a, b});
                anySplit[c] = true;
            }
            if (!r.count(leaves, 4, "a tree's leaves")) return r.problem();
            // dlib steps from split i to 2i+1 or 2i+2 until it is past the splits, then takes the
            // rest as the leaf index. With one leaf more than splits that index stays in range. 15
            // splits with 16 leaves pass, 11 with 12 do not, and a lone leaf without splits does.
            if (leaves != splits + 1 || !powerOfTwo(leaves))
                return log::cat("a tree of cascade ", c, " has ", splits, " splits and ", leaves,
                                " leaves, not a full tree (at byte ", r.at(), ")");
            for (std::uint64_t l = 0; l < leaves; ++l) {
                std::uint64_t n = 0;
                if (!r.column(n)) return r.problem();
                if (n != values)
                    return log::cat("a leaf has ", n, " values, not ", values, " (at byte ", r.at(), ")");
            }
        }
    }
    std::uint64_t anchorLists = 0;
    if (!r.count(anchorLists, 1, "the anchor lists")) return r.problem();
    // The lists are matched to cascades by position, so the counts must agree before features[c]
    // is filled and compared.
    if (anchorLists != cascades) return log::cat(anchorLists, " anchor lists for ", cascades, " cascades");
    std::vector<std::uint64_t> features(cascades, 0);
    for (std::uint64_t c = 0; c < cascades; ++c) {
        if (!r.count(features[c], 2, "an anchor list")) return r.problem();
        for (std::uint64_t i = 0; i < features[c]; ++i) {
            std::uint64_t anchor = 0;
            if (!r.unsignedLong(anchor)) return r.problem();
            if (anchor >= static_cast<std::uint64_t>(parts))
                return log::cat("anchor ", anchor, " of cascade ", c, " is not one of the ", parts,
                                " points (at byte ", r.at(), ")");
        }
        // Can be tested now that the anchor count is known. With 400 anchors a split may read
        // feature 399 but not 400.
        if (anySplit[c] && highestFeature[c] >= features[c])
            return log::cat("a split of cascade ", c, " reads feature ", highestFeature[c], " of ",
                            features[c]);
    }
    std::uint64_t deltaLists = 0;
    if (!r.count(deltaLists, 1, "the offset lists")) return r.problem();
    if (deltaLists != cascades) return log::cat(deltaLists, " offset lists for ", cascades, " cascades");
    for (std::uint64_t c = 0; c < cascades; ++c) {
        std::uint64_t n = 0;
        if (!r.count(n, 2 * ModelReader::kMinFloatBytes, "an offset list")) return r.problem();
        if (n != features[c])
            return log::cat("cascade ", c, " has ", n, " offsets for ", features[c], " anchors");
        // Each offset is a pair of floats, hence twice n. The bound from count() keeps that
        // product from overflowing.
        for (std::uint64_t i = 0; i < 2 * n; ++i)
            if (!r.floating()) return r.problem();
    }
    // Leftover bytes mean the file is not the structure just walked, even though each part of it
    // read well.
    if (r.left() != 0) return log::cat(r.left(), " bytes follow the model's end at byte ", r.at());
    return {};
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, which does not match the known hash, so the loader
    // falls back to the full walk.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    std::string out;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

bool loadCheckedLandmarkModel(const std::string& path, dlib::shape_predictor& model, std::string& why,
                              int parts) {
    // Emptied first, so that the early returns below leave no earlier model behind.
    model = dlib::shape_predictor();
    std::string bytes;
    if (!readInputFile(path, kModelFileKind, bytes, why)) return false;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    // The known hash belongs to a 68-point model, so for another point count the file is walked
    // without being hashed.
    if (!(parts == 68 && sha256Hex(data) == kDefaultLandmarkModelSha256)) {
        why = landmarkModelProblem(data, parts);
        if (!why.empty()) return false;
    }
    // dlib reports a bad stream by throwing. The model may be half filled by then, so it is
    // replaced with an empty one.
    try {
        MemoryBuffer buffer(bytes.data(), bytes.size());
        std::istream in(&buffer);
        dlib::deserialize(model, in);
    } catch (const std::exception& e) {
        why = e.what();
        model = dlib::shape_predictor();
        return false;
    }
    // Also covers the file accepted by its hash, which did not go through the walk.
    if (model.num_parts() != static_cast<unsigned long>(parts)) {
        why = log::cat(model.num_parts(), " points, not ", parts);
        model = dlib::shape_predictor();
        return false;
    }
    return true;
}

} // namespace bailo
