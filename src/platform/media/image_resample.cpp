/*
 * Shrinks pictures by averaging areas, one source row at a time. reset() works out for each axis
 * how source pixels divide among destination pixels; pushRow() then resamples a row across, adds
 * it to the one or two destination rows it covers, and emits those that can receive nothing more.
 * Rows must come top first after a successful reset(), and take() gives the picture once the last
 * has been pushed. downscaleImage() runs that sequence on a whole Image.
 */
#include "platform/media/image_resample.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace bailo {

ImageSize fitWithin(int width, int height, int maxSize) noexcept {
    if (width <= 0 || height <= 0) return {};
    if (maxSize <= 0 || std::max(width, height) <= maxSize) return {width, height};
    // For 4000x3000 and maxSize 1000, k is 0.25 and the result 1000x750. The lower bound of 1
    // matters for thin pictures: 5000x2 at 100 would otherwise round to a height of 0.
    const double k = static_cast<double>(maxSize) / std::max(width, height);
    const int w = width >= height ? maxSize : std::max(1, static_cast<int>(std::lround(width * k)));
    const int h = height > width ? maxSize : std::max(1, static_cast<int>(std::lround(height * k)));
    return {w, h};
}

namespace {

// Coverage of each source pixel in destination units. Summing the shares per destination
// pixel (rather than assuming 'scale') keeps the edges exact despite rounding.
void buildAxis(int srcN, int dstN, std::vector<int>& first, std::vector<float>& share,
               std::vector<float>& norm) {
    first.assign(static_cast<std::size_t>(srcN), 0);
    share.assign(static_cast<std::size_t>(srcN), 1.0f);
    std::vector<double> total(static_cast<std::size_t>(dstN), 0.0);
    // With 3 source and 2 destination pixels, inv is 0.667. Source pixel 1 spans 0.667 to 1.333,
    // so half goes to destination 0 and half to 1; both totals become 1.5 and both norms 0.667.
    const double inv = static_cast<double>(dstN) / srcN;
    for (int i = 0; i < srcN; ++i) {
        const double start = i * inv;
        const double end = (i + 1) * inv;
        const int d = std::min(static_cast<int>(start), dstN - 1);
        double s = 1.0;
        // The last destination pixel has no neighbour to spill into, so there the share stays 1
        // even if rounding puts the end slightly beyond it.
        if (d + 1 < dstN && end > d + 1) s = (d + 1 - start) / (end - start);
        first[static_cast<std::size_t>(i)] = d;
        share[static_cast<std::size_t>(i)] = static_cast<float>(s);
        total[static_cast<std::size_t>(d)] += s;
        if (s < 1.0) total[static_cast<std::size_t>(d) + 1] += 1.0 - s;
    }
    norm.resize(static_cast<std::size_t>(dstN));
    for (int d = 0; d < dstN; ++d)
        norm[static_cast<std::size_t>(d)] = total[static_cast<std::size_t>(d)] > 0
                                                ? static_cast<float>(1.0 / total[static_cast<std::size_t>(d)])
                                                : 0.0f;
}

[[nodiscard]] std::uint8_t toByte(float v) noexcept {
    // Adding 0.5 before the truncating cast rounds to nearest; the clamp comes before the cast
    // because converting an out-of-range float is undefined.
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

} // namespace

bool RowScaler::reset(ImageSize src, ImageSize dst, PixelFormat format) noexcept {
    // Cleared before any check, so after a failed reset() pushRow() ignores rows and done() stays
    // false. src_ is set only once everything is allocated.
    rowsIn_ = rowsOut_ = 0;
    src_ = dst_ = {};
    out_ = Image();
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0 || dst.width > src.width ||
        dst.height > src.height) {
        log::error("RowScaler: cannot scale ", src.width, "x", src.height, " to ", dst.width, "x",
                   dst.height);
        return false;
    }
    format_ = format;
    channels_ = bytesPerPixel(format);
    identity_ = src == dst;
    try {
        out_ = Image(dst.width, dst.height, format);
        if (!identity_) {
            buildAxis(src.width, dst.width, colDst_, colShare_, colNorm_);
            buildAxis(src.height, dst.height, rowDst_, rowShare_, rowNorm_);
            const auto n = static_cast<std::size_t>(dst.width) * static_cast<std::size_t>(channels_);
            horiz_.assign(n, 0.0f);
            acc_[0].assign(n, 0.0f);
            acc_[1].assign(n, 0.0f);
        }
    } catch (const std::bad_alloc&) {
        log::error("RowScaler: out of memory for ", src.width, "x", src.height, " -> ", dst.width, "x",
                   dst.height);
        out_ = Image();
        return false;
    }
    src_ = src;
    dst_ = dst;
    return true;
}

void RowScaler::pushRow(const std::uint8_t* row) noexcept {
    if (rowsIn_ >= src_.height || row == nullptr) return;
    if (identity_) {
        std::memcpy(out_.row(rowsIn_), row, static_cast<std::size_t>(out_.stride()));
        ++rowsIn_;
        return;
    }
    float* h = horiz_.data(); // every pixel is stored once per row
    if (channels_ == 4)
        resampleRow<4>(row, h);
    else
        resampleRow<3>(row, h);
    const int dy = rowDst_[static_cast<std::size_t>(rowsIn_)];
    const float s = rowShare_[static_cast<std::size_t>(rowsIn_)];
    // A source row touches at most two adjacent destination rows, which differ in parity, so two
    // buffers are enough.
    float* a0 = acc_[dy & 1].data();
    float* a1 = acc_[(dy + 1) & 1].data();
    const std::size_t n = acc_[0].size();
    for (std::size_t i = 0; i < n; ++i) a0[i] += h[i] * s;
    if (s < 1.0f)
        for (std::size_t i = 0; i < n; ++i) a1[i] += h[i] * (1.0f - s);
    ++rowsIn_;
    // Rows above the next source row's first destination row get nothing more.
    const int complete = rowsIn_ < src_.height ? rowDst_[static_cast<std::size_t>(rowsIn_)] : dst_.height;
    // Going from 3 rows to 2, source row 1 is split between both; the next row starts in
    // destination 1, so row 0 is emitted now. After the last source row everything left is
    // emitted.
    while (rowsOut_ < complete) {
        emitRow(rowsOut_);
        // The same buffer serves destination row rowsOut_ + 2 and has to start from zero.
        std::fill(acc_[rowsOut_ & 1].begin(), acc_[rowsOut_ & 1].end(), 0.0f);
        ++rowsOut_;
    }
}

template <int Ch>
void RowScaler::resampleRow(const std::uint8_t* row, float* h) const noexcept {
    const int* first = colDst_.data();
    const float* share = colShare_.data();
    // Runs of source pixels share a destination pixel: sum them in registers and store
    // once per destination. A pixel straddling a boundary starts the next sum with its
    // spill. Plain scalars, not arrays: mixing scalar stores and vector loads of a small
    // array stalls store forwarding and cost 3x here.
    float r = 0, g = 0, b = 0, a = 0, sr = 0, sg = 0, sb = 0, sa = 0;
    int current = first[0];
    for (int x = 0; x < src_.width; ++x, row += Ch) {
        // Destination indices rise by at most one per source pixel, since dst never exceeds src,
        // so no destination pixel is skipped.
        if (first[x] != current) {
            float* o = h + static_cast<std::size_t>(current) * Ch;
            o[0] = r, o[1] = g, o[2] = b;
            if constexpr (Ch == 4) o[3] = a;
            r = sr, g = sg, b = sb, a = sa;
            sr = sg = sb = sa = 0;
            current = first[x];
        }
        float vr = row[0], vg = row[1], vb = row[2], va = 0;
        if constexpr (Ch == 4) {
            va = row[3];
            // Colour is weighted by alpha before summing; an opaque pixel keeps its values and a
            // fully transparent one adds nothing.
            const float k = va * (1.0f / 255.0f);
            vr *= k, vg *= k, vb *= k;
        }
        const float s = share[x];
        r += vr * s, g += vg * s, b += vb * s, a += va * s;
        if (s < 1.0f) {
            const float t = 1.0f - s;
            sr += vr * t, sg += vg * t, sb += vb * t, sa += va * t;
        }
    }
    // No later pixel triggers the store of the last destination pixel, so it happens here.
    float* o = h + static_cast<std::size_t>(current) * Ch;
    o[0] = r, o[1] = g, o[2] = b;
    if constexpr (Ch == 4) o[3] = a;
}

// Turns accumulated sums into bytes. Averaging an opaque red pixel with a transparent one gives
// red 255 and alpha 255 as sums: k is 1, so red stays 255, while alpha times 0.5 rounds to 128.
void RowScaler::emitRow(int dy) noexcept {
    const float* a = acc_[dy & 1].data();
    std::uint8_t* o = out_.row(dy);
    const float ny = rowNorm_[static_cast<std::size_t>(dy)];
    const int ch = channels_;
    for (int x = 0; x < dst_.width; ++x, a += ch, o += ch) {
        const float n = colNorm_[static_cast<std::size_t>(x)] * ny;
        if (ch == 4) {
            // The coverage norms cancel in colour / alpha.
            const float k = a[3] > 0.0f ? 255.0f / a[3] : 0.0f;
            o[0] = toByte(a[0] * k);
            o[1] = toByte(a[1] * k);
            o[2] = toByte(a[2] * k);
            o[3] = toByte(a[3] * n);
        } else {
            o[0] = toByte(a[0] * n);
            o[1] = toByte(a[1] * n);
            o[2] = toByte(a[2] * n);
        }
    }
}

Image RowScaler::take() noexcept {
    if (!done()) return {};
    // Makes done() false, so a second take() returns an empty Image and further rows are ignored
    // until the next reset().
    rowsIn_ = 0;
    src_ = {};
    return std::move(out_);
}

Image downscaleImage(const Image& src, ImageSize dst) {
    RowScaler scaler;
    if (src.empty() || !scaler.reset({src.width(), src.height()}, dst, src.format())) return {};
    for (int y = 0; y < src.height(); ++y) scaler.pushRow(src.row(y));
    return scaler.take();
}

} // namespace bailo
