// Closes full-screen ads the way a person would, for runs that nobody watches: once an ad's
// close control can be used it is tapped; an ad that offers none within a while gets the
// back key. Used by the make job, whose video must never wait on (or show) an ad.
#pragma once

#include <memory>
#include <string>

#include "platform/core/engine.h"

namespace bailo {

// The full-screen ad on screen, if any: its layer and the control that closes it.
struct OpenAd {
    std::string layer;   // empty: no full-screen ad is open
    std::string control; // the close control; empty while it cannot be used (a countdown)
    [[nodiscard]] bool open() const noexcept { return !layer.empty(); }
};
[[nodiscard]] OpenAd findOpenAd();

class AdCloser final : public EngineSystem {
public:
    void beginFrame() override;
    [[nodiscard]] int closed() const noexcept { return closed_; }

    // How long an ad may go on without a usable close control before the back key is pressed.
    static constexpr double kBackKeyAfterSeconds = 35;

private:
    std::string seen_;     // the layer of the ad being closed
    double openSince_ = 0; // game time it was first seen
    int tappedAtFrame_ = -1000;
    int closed_ = 0;
};

} // namespace bailo
