// Small helpers the renderer's files share: row order, GL's bottom-left origin and buffer
// offsets.
#pragma once

#include "platform/render/gl/gl_renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bailo::gl {

// Flips rows in place: GL's bottom-up rows to the Image's top-down, or back.
inline void flipRows(std::uint8_t* data, int stride, int height, std::vector<std::uint8_t>& tmp) {
    tmp.resize(static_cast<std::size_t>(stride));
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* b = data + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(stride);
        std::memcpy(tmp.data(), a, tmp.size());
        std::memcpy(a, b, tmp.size());
        std::memcpy(b, tmp.data(), tmp.size());
    }
}

// Pixel rectangle with a top-left origin to GL's bottom-left one.
inline GLint glY(const RectI& r, int targetHeight) noexcept { return targetHeight - r.y - r.height; }

inline const void* byteOffset(std::size_t bytes) noexcept { return reinterpret_cast<const void*>(bytes); }

} // namespace bailo::gl
