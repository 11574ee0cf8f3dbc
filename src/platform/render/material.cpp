/*
 * Keeps a material's named properties and render state, and touches its stamp when a setter
 * changes something, which is how the backend learns to read it again. Setters skip the stamp for
 * an equal value, so repeating them each frame costs no refresh. setKind is the exception and
 * always touches it.
 */
#include "platform/render/material.h"

#include "platform/render/texture.h"

#include <algorithm>

namespace bailo {

namespace {

// A linear search for an exact name, giving end() when it is absent.
template <typename T>
auto findEntry(std::vector<std::pair<std::string, T>>& list, std::string_view name) {
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == name; });
}
template <typename T>
auto findEntry(const std::vector<std::pair<std::string, T>>& list, std::string_view name) {
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == name; });
}

// Returns true when the stored value changed.
template <typename T>
bool store(std::vector<std::pair<std::string, T>>& list, std::string_view name, T value) {
    auto it = findEntry(list, name);
    if (it == list.end()) {
        list.emplace_back(std::string(name), std::move(value));
        return true;
    }
    // Textures compare by pointer, so setting the same texture object again counts as no change.
    if (it->second == value) return false;
    it->second = std::move(value);
    return true;
}

} // namespace

Material::Material(ShaderKind kind) : kind_(kind) { setKind(kind); }

// Discards any queue, blend, cull or depth set by hand, so such overrides must come after it.
// Named properties stay.
void Material::setKind(ShaderKind kind) {
    kind_ = kind;
    cull_ = CullMode::Back;
    depthTest_ = true;
    depthWrite_ = true;
    switch (kind) {
    case ShaderKind::Unlit:
    case ShaderKind::Lit:
        queue_ = kQueueOpaque;
        blend_ = BlendMode::Opaque;
        break;
    // Depth is still tested, so opaque surfaces hide the item, but not written, so it cannot hide
    // what is drawn after it.
    case ShaderKind::UnlitTransparent:
        queue_ = kQueueTransparent;
        blend_ = BlendMode::Alpha;
        depthWrite_ = false;
        break;
    case ShaderKind::Face:
        // The head behind shows through the mask's edge; the face's hidden corners must not
        // hide what is drawn after it.
        queue_ = kQueueFace;
        blend_ = BlendMode::Alpha;
        depthWrite_ = false;
        break;
    case ShaderKind::AlphaMask:
        queue_ = kQueueTransparent;
        blend_ = BlendMode::Alpha;
        depthWrite_ = false;
        // No culling: the quads are visible from both sides.
        cull_ = CullMode::None;
        break;
    case ShaderKind::UI:
        queue_ = kQueueOverlay;
        blend_ = BlendMode::Alpha;
        depthTest_ = false;
        depthWrite_ = false;
        cull_ = CullMode::None;
        break;
    }
    stamp_.touch();
}

void Material::setTexture(std::string_view name, std::shared_ptr<const Texture> texture) {
    if (store(textures_, name, std::move(texture))) stamp_.touch();
}

void Material::setColor(std::string_view name, Vec4 color) {
    if (store(colors_, name, color)) stamp_.touch();
}

void Material::setFloat(std::string_view name, float value) {
    if (store(floats_, name, value)) stamp_.touch();
}

// The reference points into the list or to a shared null. Adding a texture under a new name may
// move the list, so copy the pointer to keep it.
const std::shared_ptr<const Texture>& Material::texture(std::string_view name) const noexcept {
    static const std::shared_ptr<const Texture> none;
    auto it = findEntry(textures_, name);
    return it == textures_.end() ? none : it->second;
}

// The fallback is for absent names; a stored zero is returned as it is.
Vec4 Material::color(std::string_view name, Vec4 fallback) const noexcept {
    auto it = findEntry(colors_, name);
    return it == colors_.end() ? fallback : it->second;
}

float Material::floatValue(std::string_view name, float fallback) const noexcept {
    auto it = findEntry(floats_, name);
    return it == floats_.end() ? fallback : it->second;
}

void Material::setRenderQueue(int queue) {
    if (queue_ == queue) return;
    queue_ = queue;
    stamp_.touch();
}

void Material::setBlend(BlendMode blend) {
    if (blend_ == blend) return;
    blend_ = blend;
    stamp_.touch();
}

void Material::setCull(CullMode cull) {
    if (cull_ == cull) return;
    cull_ = cull;
    stamp_.touch();
}

void Material::setDepth(bool test, bool write) {
    // Both flags must match to skip the stamp; a change in either one counts.
    if (depthTest_ == test && depthWrite_ == write) return;
    depthTest_ = test;
    depthWrite_ = write;
    stamp_.touch();
}

} // namespace bailo
