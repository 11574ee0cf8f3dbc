/*
 * Holds jobs until their delay in unscaled frame time has run out, then hands them to the engine's
 * main-thread queue. The first deliverAfter call creates one system per engine and registers it.
 * Its beginFrame then takes out what is due, sorts it and posts it.
 */
#include "platform/sdk/sdk_delivery.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/engine.h"

namespace bailo::sdk {

namespace {

class DeliverySystem final : public EngineSystem {
public:
    struct Pending {
        double due;
        std::uint64_t order;
        std::function<void()> job;
    };
    void add(double seconds, std::function<void()> job) {
        double now = engine().time().unscaledTime;
        pending_.push_back({now + std::max(0.0, seconds), next_++, std::move(job)});
    }
    void beginFrame() override {
        // The tiny slack keeps rounding in the added delay from pushing a job back a frame.
        double now = engine().time().unscaledTime + 1e-9;
        std::vector<Pending> due;
        // Jobs may schedule more while they run (a reload after a failure): those go to
        // pending_ and wait at least for the next frame.
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        // Sorting by order as well matters because std::sort is not stable: dues 1.0 (#4), 0.5
        // (#5), 1.0 (#3) run as #5, #3, #4.
        std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        for (Pending& p : due) engine().mainQueue().post(std::move(p.job));
    }

private:
    std::vector<Pending> pending_;
    std::uint64_t next_ = 0;
};

struct DeliveryHolder {
    std::shared_ptr<DeliverySystem> system;
};

} // namespace

void deliverAfter(double seconds, std::function<void()> job) {
    auto& h = engine().state<DeliveryHolder>();
    if (!h.system) {
        h.system = std::make_shared<DeliverySystem>();
        engine().addSystem(h.system);
    }
    h.system->add(seconds, std::move(job));
}

} // namespace bailo::sdk
