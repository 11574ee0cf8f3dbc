// Writes the benchmark scene as raw RGBA to stdout, for piping into the ffmpeg command line.
// Usage: bench_media_frames [frames=900] [width=360] [height=780]
#include "synthetic_frames.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 900;
    const int w = argc > 2 ? std::atoi(argv[2]) : 360;
    const int h = argc > 3 ? std::atoi(argv[3]) : 780;
    const auto cycle = bailo::bench::syntheticCycle(w, h, 30);
    for (int k = 0; k < frames; ++k) {
        const auto& f = cycle[static_cast<std::size_t>(k % 30)];
        if (std::fwrite(f.data(), 1, f.size(), stdout) != f.size()) return 1;
    }
    return 0;
}
