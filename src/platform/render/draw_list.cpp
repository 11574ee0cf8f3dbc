/*
 * Builds the corner points and texture coordinates of 2D quads, keeping corners and uvs in the
 * same order so that each corner gets its matching texel.
 */
#include "platform/render/draw_list.h"

namespace bailo {

UiQuad UiQuad::rect(float x, float y, float width, float height, Vec4 color,
                    std::shared_ptr<const Texture> texture) {
    UiQuad q;
    q.texture = std::move(texture);
    q.color = color;
    q.corners = {{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}};
    return q;
}

UiQuad UiQuad::rotated(Vec2 center, Vec2 size, float degrees, Vec4 color,
                       std::shared_ptr<const Texture> texture) {
    // rect() only fills in colour and texture here; the loop replaces all four corners.
    UiQuad q = rect(0, 0, 0, 0, color, std::move(texture));
    // With y pointing down this standard rotation turns clockwise as seen on screen.
    const float c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
    // For size 4 by 2 at the origin and 90 degrees, the top-left corner (-2, -1) lands on (1, -2).
    const Vec2 h = size * 0.5f;
    const Vec2 local[4] = {{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}};
    for (int i = 0; i < 4; ++i)
        q.corners[static_cast<std::size_t>(i)] = {center.x + local[i].x * c - local[i].y * s,
                                                  center.y + local[i].x * s + local[i].y * c};
    return q;
}

UiQuad& UiQuad::setSourceRect(int textureWidth, int textureHeight, float x, float y, float w,
                              float h) noexcept {
    if (textureWidth <= 0 || textureHeight <= 0) return *this;
    const float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
    // Image rows run top-down while v runs bottom-up.
    const float u0 = x / tw, u1 = (x + w) / tw;
    // In a texture 128 high, y = 0 and h = 32 give vTop = 1 and vBottom = 0.75.
    const float vTop = 1 - y / th, vBottom = 1 - (y + h) / th;
    uvs = {{{u0, vTop}, {u1, vTop}, {u1, vBottom}, {u0, vBottom}}};
    return *this;
}

} // namespace bailo
