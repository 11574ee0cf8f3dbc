#include "platform/render/resource.h"

#include <atomic>

namespace bailo {

std::uint64_t ResourceStamp::nextId() noexcept {
    // Ids key the GPU caches; objects may be created on loader threads, hence atomic.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace bailo
