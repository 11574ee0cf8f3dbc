// Test-only PNG output so that rendered frames can be looked at.
#pragma once

#include "platform/render/image.h"

#include <string>

namespace bailo::test {

// $BAILO_BINARY_DIR/test-output/render/<name>.png (or the working directory without it).
[[nodiscard]] std::string outputPath(const std::string& name);
// Writes RGB24 / RGBA32 rows top first. Returns false (and logs) on failure.
bool writePng(const std::string& path, const Image& image);
// Convenience: writePng(outputPath(name), image).
bool savePng(const std::string& name, const Image& image);

} // namespace bailo::test
