// The landmark model is a file the user can replace, and dlib's reader trusts what it reads:
// a length field changed by one byte made it allocate gigabytes or index past its vectors
// (segfaults, use after free). The model is therefore read once, checked, and only then
// handed to dlib, from the same bytes.
//
// The check walks the model's serialised structure (dlib's shape predictor, format version 1:
// the mean shape, the cascades of regression trees, the anchor indices and offsets of each
// cascade's feature pixels) against the bytes that are there: every declared length must fit
// in what is left of the file, the file must end where the structure does, and every index
// and size must be in range for the number of points asked for (68): shapes of 2 x 68 values,
// anchors below 68, split features below the cascade's feature count, full trees with one leaf
// more than splits. The packaged default model is recognised by its SHA-256 and not walked.
//
// Any thread (the face finder loads on its worker).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dlib {
class shape_predictor;
}

namespace bailo {

// SHA-256 of the 68-point model packaged by libdlib-data (99,693,937 bytes).
inline constexpr std::string_view kDefaultLandmarkModelSha256 =
    "fbdc2cb80eb9aa7a758672cbfdda32ba6300efe9b6e6c7a299ff7e736b11b92f";

// Empty when `bytes` hold a shape predictor of `parts` points whose every length and index is
// in range; else what is wrong and where (byte offset).
[[nodiscard]] std::string landmarkModelProblem(std::span<const std::uint8_t> bytes, int parts = 68);

// Lower-case hex SHA-256 of `bytes`.
[[nodiscard]] std::string sha256Hex(std::span<const std::uint8_t> bytes);

// Reads the model at `path` (a regular file within the model size limit, opened without
// blocking), checks it unless it is the known default, and loads it into `model` from those
// same bytes. False, with `why`, when the file is refused or fails the check; `model` is then
// left empty.
[[nodiscard]] bool loadCheckedLandmarkModel(const std::string& path, dlib::shape_predictor& model,
                                            std::string& why, int parts = 68);

} // namespace bailo
