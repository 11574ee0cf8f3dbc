// Process-wide set-up of the OpenGL backend, for the program's start; no GL header needed.
// A backend without a software rasteriser has nothing of this kind.
#pragma once

namespace bailo {

// Mesa's software rasteriser (llvmpipe: what draws where there is no GPU) starts one thread
// per core it may run on. Beside the frame loop, the recorder's encoder and the workers,
// twice that many draw a recorded dance a third faster on two cores (BENCHMARKS.md); GPU
// drivers ignore it. It sets LP_NUM_THREADS unless the user did, so call it before any other
// thread starts and before the first screen. Returns the count it set, 0 when it set none.
int chooseSoftwareRasteriserThreads();

} // namespace bailo
