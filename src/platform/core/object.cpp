#include "platform/core/object.h"

#include <atomic>

namespace bailo {

namespace {
std::atomic<std::uint64_t> g_nextId{1}; // ids are never reused, so a stale id can never name a new object
}

Object::Object() : anchor_(std::make_shared<detail::Anchor>()), id_(g_nextId++) { anchor_->target = this; }

Object::~Object() { anchor_->target = nullptr; }

} // namespace bailo
