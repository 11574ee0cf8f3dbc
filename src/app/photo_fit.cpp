/*
 * Estimates where a face lies in a photo and computes the zoom and shift that place it in a frame.
 * The estimate reduces the photo to a grid of skin or non-skin cells, joins neighbouring skin
 * cells into blobs, scores them and turns the best one's box into fractions of the photo. The fit
 * functions take that region, or none, with rectangles in screen pixels, and keep no state. The
 * shift does not include the zoom, so it has to be computed from the rectangle as it stands after
 * zooming.
 */
#include "app/photo_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace bailo {

namespace {

constexpr int kGrid = 96;             // cells along the photo's longer side
constexpr float kMinBlob = 0.004f;    // of the cells: smaller is noise, or a face too far away
constexpr float kMaxBlob = 0.6f;      // of the cells: larger is a skin-toned background
constexpr float kMinFill = 0.3f;      // of its box: a face is a solid oval, not a scatter
constexpr float kCentreSigma = 0.35f; // of the photo's size: how strongly the middle is preferred
constexpr float kMaxFaceTall = 1.4f;  // height over width; below that is neck
constexpr float kMaxFaceWide = 1.2f;  // width over height; beyond that is shoulders or hands

// Converts to YCbCr and tests fixed bounds. The colour (200, 150, 120) gives about y 162, cb 105,
// cr 155 and passes; any pure grey has cb and cr at 128 and fails, however bright it is.
bool skinColoured(float r, float g, float b) {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float cb = 128 - 0.168736f * r - 0.331264f * g + 0.5f * b;
    const float cr = 128 + 0.5f * r - 0.418688f * g - 0.081312f * b;
    return y >= 40 && cb >= 77 && cb <= 127 && cr >= 133 && cr <= 173;
}

// Running totals of one blob in cell units. The starting limits are reversed so that the first
// cell sets all four; the sums divided by the area give the mean position.
struct Blob {
    int area = 0;
    int minX = std::numeric_limits<int>::max(), minY = std::numeric_limits<int>::max(), maxX = -1, maxY = -1;
    double sumX = 0, sumY = 0;
};

} // namespace

std::optional<PhotoRegion> estimateFace(const Image& photo) {
    const int w = photo.width(), h = photo.height();
    if (w < 8 || h < 8) return std::nullopt;
    // The longer side gets up to 96 cells and the other follows the proportions, never below 1:
    // 192 x 144 pixels become 96 x 72 cells, and 720 x 900 become 77 x 96.
    const int gw = w >= h ? std::min(w, kGrid)
                          : std::max(1, static_cast<int>(std::lround(1.0 * w * std::min(h, kGrid) / h)));
    const int gh = w >= h ? std::max(1, static_cast<int>(std::lround(1.0 * h * gw / w))) : std::min(h, kGrid);

    // The mean colour of each cell, from at most 4 x 4 samples.
    std::vector<std::uint8_t> skin(static_cast<std::size_t>(gw * gh));
    for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx) {
            // Integer bounds computed this way meet without gaps or overlap, and the max keeps at
            // least one pixel in a cell, so n is never 0 in the division below.
            const int x0 = gx * w / gw, x1 = std::max(x0 + 1, (gx + 1) * w / gw);
            const int y0 = gy * h / gh, y1 = std::max(y0 + 1, (gy + 1) * h / gh);
            const int sx = std::max(1, (x1 - x0) / 4), sy = std::max(1, (y1 - y0) / 4);
            float r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = y0; y < y1; y += sy)
                for (int x = x0; x < x1; x += sx) {
                    const Color32 c = photo.pixel(x, y);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++n;
                }
            const int cell = gy * gw + gx;
            skin[static_cast<std::size_t>(cell)] = skinColoured(r / n, g / n, b / n) ? 1 : 0;
        }

    // Connected blobs of skin cells (four neighbours); the best one is the face.
    std::vector<int> label(skin.size(), -1);
    std::vector<int> stack;
    const Blob* best = nullptr;
    std::vector<Blob> blobs;
    blobs.reserve(64);
    double bestScore = 0;
    const int cells = gw * gh;
    for (int start = 0; start < cells; ++start) {
        if (!skin[static_cast<std::size_t>(start)] || label[static_cast<std::size_t>(start)] >= 0) continue;
        Blob blob;
        const int id = static_cast<int>(blobs.size());
        // An explicit stack instead of recursion, since one blob may span thousands of cells.
        stack.assign(1, start);
        label[static_cast<std::size_t>(start)] = id;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % gw, y = i / gw;
            ++blob.area;
            blob.sumX += x;
            blob.sumY += y;
            blob.minX = std::min(blob.minX, x);
            blob.maxX = std::max(blob.maxX, x);
            blob.minY = std::min(blob.minY, y);
            blob.maxY = std::max(blob.maxY, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                // Without the column test, x = -1 would turn into the last cell of the row above
                // and join blobs across the photo's edges.
                if (n[0] < 0 || n[1] < 0 || n[0] >= gw || n[1] >= gh) continue;
                const int at = n[1] * gw + n[0];
                const auto j = static_cast<std::size_t>(at);
                if (!skin[j] || label[j] >= 0) continue;
                // Labelled when pushed, not when popped, so that a cell reached from two
                // neighbours is stacked and counted once.
                label[j] = id;
                stack.push_back(static_cast<int>(j));
            }
        }
        blobs.push_back(blob);
    }
    // Scoring waits until all blobs are stored, because best points into the vector and a later
    // push_back could move its elements.
    for (const Blob& b : blobs) {
        const float share = static_cast<float>(b.area) / static_cast<float>(cells);
        const int boxArea = (b.maxX - b.minX + 1) * (b.maxY - b.minY + 1);
        // On a 96 x 72 grid the smallest share means 28 cells; the floor of 6 takes over on tiny
        // grids, where 0.004 of 64 cells is less than one.
        if (share < kMinBlob || b.area < 6 || share > kMaxBlob ||
            static_cast<float>(b.area) < kMinFill * static_cast<float>(boxArea))
            continue;
        const double dx = (b.sumX / b.area + 0.5) / gw - 0.5, dy = (b.sumY / b.area + 0.5) / gh - 0.5;
        // A centred blob keeps its full area as score, while one 0.35 off centre keeps about 0.61
        // of it. So 100 cells in the middle beat 150 cells that far out, which score about 91.
        const double score = b.area * std::exp(-(dx * dx + dy * dy) / (2.0 * kCentreSigma * kCentreSigma));
        if (score > bestScore) {
            bestScore = score;
            best = &b;
        }
    }
    if (!best) return std::nullopt;

    // The box in fractions, rows from the top, then trimmed to a face's proportions (in pixels).
    float left = static_cast<float>(best->minX) / gw, right = static_cast<float>(best->maxX + 1) / gw;
    float top = static_cast<float>(best->minY) / gh, bottom = static_cast<float>(best->maxY + 1) / gh;
    const float widthPx = (right - left) * w, heightPx = (bottom - top) * h;
    // Cut from below, keeping the top: a box 100 wide and 200 tall ends 140 pixels down. At most
    // one of the two trims can apply, as a box cannot be both too tall and too wide.
    if (heightPx > kMaxFaceTall * widthPx) bottom = top + kMaxFaceTall * widthPx / h;
    if (widthPx > kMaxFaceWide * heightPx) {
        // Centred on the mean column rather than the box's middle, so a thin arm reaching to one
        // side shifts the result less.
        const float mid = static_cast<float>((best->sumX / best->area + 0.5) / gw);
        const float half = 0.5f * kMaxFaceWide * heightPx / w;
        left = std::max(0.0f, mid - half);
        right = std::min(1.0f, mid + half);
    }
    // Rows count down and v counts up, so top and bottom swap: rows 0.2 to 0.6 become v 0.4 to
    // 0.8.
    return PhotoRegion{left, 1 - bottom, right, 1 - top};
}

namespace fit {

float zoom(const RectF& photo, const RectF& frame, const std::optional<PhotoRegion>& face) {
    // Written as negated comparisons so that NaN sizes also end here, with a zoom of 1.
    if (!(photo.width > 0) || !(photo.height > 0) || !(frame.width > 0) || !(frame.height > 0)) return 1;
    const float cover = std::max(frame.width / photo.width, frame.height / photo.height);
    if (!face || !(face->width() > 0) || !(face->height() > 0)) return cover;
    // The smaller ratio wins, so that neither limit is passed. In a 200 x 200 frame, a face drawn
    // 100 x 120 gets min(170 / 120, 180 / 100), about 1.42.
    const float fill = std::min(kFillHeight * frame.height / (face->height() * photo.height),
                                kFillWidth * frame.width / (face->width() * photo.width));
    float k = std::max(cover, fill);
    // With the face centred, each side of the photo must still reach the frame's edge.
    const Vec2 c = face->center();
    // The zoom at which the part of the photo on one side of the face centre spans half the frame.
    // A centre practically on the edge gives infinity, which the cap below turns into a finite
    // zoom.
    auto reach = [](float half, float part, float size) {
        return part > 1e-4f ? half / (part * size) : std::numeric_limits<float>::infinity();
    };
    const float centred = std::max(
        {reach(frame.width / 2, c.x, photo.width), reach(frame.width / 2, 1 - c.x, photo.width),
         reach(frame.height / 2, c.y, photo.height), reach(frame.height / 2, 1 - c.y, photo.height)});
    // With k at 1.42, a needed 1.67 is granted in full, but 2.5 is cut to 1.5 times k, about 2.13.
    if (centred > k) k = std::min(centred, k * kMaxExtraZoom);
    return k;
}

Vec2 move(const RectF& photo, const RectF& frame, const std::optional<PhotoRegion>& face) {
    const Vec2 c = face ? face->center() : Vec2{0.5f, 0.5f};
    const Vec2 at{photo.x + c.x * photo.width, photo.y + c.y * photo.height};
    Vec2 d = frame.center() - at;
    auto keepCovered = [](float want, float lo, float hi, float centring) {
        return lo <= hi ? std::clamp(want, lo, hi) : centring;
    };
    // The limits are the shifts at which the photo's edges meet the frame's. For a photo from 0 to
    // 300 and a frame from 50 to 250 they are -50 and 50, so a face at 60, wanting 90, gets 50.
    // They cross when the photo is the smaller one.
    d.x =
        keepCovered(d.x, frame.xMax() - photo.xMax(), frame.x - photo.x, frame.center().x - photo.center().x);
    d.y =
        keepCovered(d.y, frame.yMax() - photo.yMax(), frame.y - photo.y, frame.center().y - photo.center().y);
    return d;
}

bool covers(const RectF& photo, const RectF& frame, float slack) {
    return photo.x <= frame.x + slack && photo.xMax() >= frame.xMax() - slack && photo.y <= frame.y + slack &&
           photo.yMax() >= frame.yMax() - slack;
}

} // namespace fit

} // namespace bailo
