// What the face finder sees in photos, for judging it by eye and tuning it: each file given is
// decoded as the editor decodes it (at most 1080 pixels, 8-bit, upright) and every face found
// is printed with its box, score, roll, eyes and the rung that found it.
//   face_probe [--size N] PHOTO...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/media/image_codec.h"
#include "platform/vision/face_finder.h"

using namespace bailo;

int main(int argc, char** argv) {
    int size = 1080;
    FaceFinder finder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            size = std::atoi(argv[++i]);
            continue;
        }
        const Image picture = decodeImageFile(arg, DecodeOptions{PixelFormat::RGB24, size, true});
        FaceSearchStats stats;
        const auto faces = finder.find(picture, &stats);
        std::printf("%s: %d x %d, %zu face%s, %d rungs, %.0f ms\n", arg.c_str(), picture.width(),
                    picture.height(), faces.size(), faces.size() == 1 ? "" : "s", stats.rungsTried,
                    stats.seconds * 1000);
        for (const FoundFace& f : faces)
            std::printf("  box %.0f,%.0f %.0fx%.0f  score %.2f (upright %.2f)  roll %.1f  eyes %.1f px at "
                        "%.0f,%.0f  rung %d%s\n",
                        f.box.x, f.box.y, f.box.width, f.box.height, f.confidence, f.uprightScore,
                        f.rollDegrees, f.eyeDistance(), f.eyesMiddle().x, f.eyesMiddle().y, f.rung,
                        f.landmarks ? "" : "  (from the box)");
    }
    return 0;
}
