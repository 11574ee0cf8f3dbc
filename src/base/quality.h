// The device quality tier, measured once per launch: it caps recorded videos' shorter side
// and picks render-target sizes.
#pragma once

#include "platform/device/device.h"

namespace bailo {

// Sizes in megabytes, frequency in megahertz, as the platform reports them.
[[nodiscard]] constexpr int qualityTier(int graphicsMemoryMB, int processorCount, int processorFrequencyMHz,
                                        int systemMemoryMB) noexcept {
    if (graphicsMemoryMB < 1024) return 360;
    if (static_cast<long long>(processorCount) * processorFrequencyMHz <= 12000) return 360;
    if (systemMemoryMB <= 3000) return 480;
    if (graphicsMemoryMB > 1024) return 540;
    return 480;
}

[[nodiscard]] inline int qualityTier(const DeviceInfo& d) noexcept {
    return qualityTier(d.graphicsMemoryMB, d.processorCount, d.processorFrequencyMHz, d.systemMemoryMB);
}

} // namespace bailo
