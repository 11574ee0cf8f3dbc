// Identity and change counter shared by the CPU-side objects the GPU backend mirrors
// (meshes, textures, materials, render targets). The backend keys its caches by id and
// re-uploads when the version moves on.
#pragma once

#include <cstdint>

namespace bailo {

class ResourceStamp {
public:
    ResourceStamp() noexcept : id_(nextId()) {}
    // A copy is a different object with its own GPU copy: it never inherits the id.
    ResourceStamp(const ResourceStamp&) noexcept : id_(nextId()) {}
    ResourceStamp& operator=(const ResourceStamp&) noexcept {
        touch();
        return *this;
    }
    ~ResourceStamp() = default;

    [[nodiscard]] std::uint64_t id() const noexcept { return id_; } // unique for the process, never reused
    [[nodiscard]] std::uint64_t version() const noexcept { return version_; } // bumped on every change
    void touch() noexcept { ++version_; }

private:
    [[nodiscard]] static std::uint64_t nextId() noexcept;
    std::uint64_t id_;
    std::uint64_t version_ = 1;
};

} // namespace bailo
