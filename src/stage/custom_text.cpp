/*
 * Carries a typed text from the input box to the stage lettering. TextCounter watches the box,
 * enables the forward button and stores the upper-cased text in the preferences, while Bubble
 * mirrors the box each frame. In the stage scene TextInitializer reads the stored text, cuts it to
 * the limit, strips vowel accents and hands it to StageText, which bakes it into a texture on a
 * quad. The preference is the sole link between the two screens, so SetFinalText has to run before
 * the stage loads for a new text to show.
 */
#include "stage/custom_text.h"

#include <algorithm>
#include <cmath>

#include "base/keys.h"
#include "characters/appearance.h"
#include "characters/material_master.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/strings.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/text/font.h"
#include "platform/ui/text/text_layout.h"
#include "platform/ui/text/text_render.h"
#include "platform/ui/text/utf8.h"
#include "platform/ui/ui_system.h"
#include "ui/language.h"

namespace bailo {

namespace {

constexpr const char* kSelectorScene = "4_Selector_Bailes";
constexpr const char* kCharacterScene = "3_Selector_Gen";

// Maps one code point to one code point, so a text never grows in UTF-16 units and one that met
// the typing limit still meets it once upper-cased. Letters whose capital would need two
// characters, such as ß, fall through unchanged.
char32_t upperOf(char32_t c) noexcept {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c < 0x80) return c;
    if (c == 0xB5) return 0x39C;                              // micro sign
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20; // à..þ
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return U'I';
        if (c == 0x17F) return U'S';
        // In this block capitals and small letters alternate, but which of them is even changes by
        // range. 0x101 is odd in an even-upper range and gives 0x100; 0x17E is even in an
        // odd-upper range and gives 0x17D. Code points outside both ranges, such as 0x138, have no
        // neighbour to map to and stay.
        const bool evenUpper = (c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (evenUpper && (c & 1)) return c - 1;
        if (oddUpper && !(c & 1)) return c - 1;
        return c;
    }
    // Final sigma needs its own case: 0x3C2 - 0x20 is 0x3A2, which is no letter, so it shares the
    // capital 0x3A3 with the ordinary sigma.
    if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 0x20; // Greek, final sigma too
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

bool isWhiteSpace(char32_t c) noexcept {
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

using strings::replaceAll;

} // namespace

std::string upperInvariant(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : text::decodeUtf8(utf8)) text::appendUtf8(out, upperOf(c));
    return out;
}

std::string replaceAccents(std::string s) {
    static constexpr std::pair<std::string_view, std::string_view> kPlain[] = {
        {"Á", "A"}, {"É", "E"}, {"Í", "I"}, {"Ó", "O"}, {"Ú", "U"},
        {"á", "a"}, {"é", "e"}, {"í", "i"}, {"ó", "o"}, {"ú", "u"}};
    for (auto [from, to] : kPlain) replaceAll(s, from, to);
    return s;
}

bool hasVisibleText(std::string_view utf8) {
    for (char32_t c : text::decodeUtf8(utf8))
        if (!isWhiteSpace(c)) return true;
    return false;
}

// ---- TextCounter ----

void TextCounter::start() {
    if (InputField* f = mainInputField.get()) {
        // The callback holds a Ref instead of a bare this, so a change that arrives after the
        // component is gone finds null and does nothing.
        Ref<TextCounter> self(this);
        listener_ = f->onValueChanged.add([self](const std::string&) {
            if (TextCounter* t = self.get()) t->ValueChangeCheck();
        });
    }
    // The listener reports changes alone, so the button's first state has to be worked out here.
    CheckButton();
}

void TextCounter::onDestroy() {
    if (InputField* f = mainInputField.get()) f->onValueChanged.remove(listener_);
}

void TextCounter::SetFinalText() {
    InputField* f = mainInputField.get();
    // An empty box leaves the previously stored text in place. Text of spaces alone passes this
    // test; CheckButton is what judges visibility.
    if (!f || f->text().empty()) return;
    prefs().setString(keys::kTextToSet, upperInvariant(f->text()));
    prefs().save();
}

void TextCounter::CheckButton() {
    InputField* f = mainInputField.get();
    // A missing input field counts as no text and turns the button off.
    const bool on = f && hasVisibleText(f->text());
    Button* b = next.get();
    if (!b) return;
    b->setInteractable(on);
    if (auto* img = dynamic_cast<UiImage*>(b->targetGraphic.get())) {
        // A sprite that was not assigned leaves the button's present picture.
        if (const auto& pic = on ? spriteOn : spriteOff) img->sprite = pic;
    }
}

// The count is in UTF-16 units, the unit of kTextCharacterLimit, so a character beyond 0xFFFF,
// such as an emoji, counts as two.
void TextCounter::ValueChangeCheck() {
    InputField* f = mainInputField.get();
    if (Label* l = text.get(); l && f)
        l->text = std::to_string(text::utf16Length(f->text())) + "/" + std::to_string(f->characterLimit);
    CheckButton();
}

// ---- PredefinedMessage, ControladorSceneTextos ----

void PredefinedMessage::setLocalizedMessage() {
    if (InputField* f = textField.get()) f->setText(byLanguage(message_es, message_en));
}

void ControladorSceneTextos::NextStage() { engine().scenes().loadSceneAsync(kSelectorScene); }
void ControladorSceneTextos::BackStage() { engine().scenes().loadScene(kCharacterScene); }

// ---- StageText ----

void StageText::awake() { rebuild(); }

void StageText::setText(std::string value) {
    text = std::move(value);
    rebuild();
}

void StageText::rebuild() {
    auto* r = gameObject().getComponent<MeshRenderer>();
    if (!r) r = gameObject().addComponent<MeshRenderer>();
    // The material is made once and kept across rebuilds; the texture and mesh are replaced each
    // time.
    if (!material_) {
        material_ = Material::create(ShaderKind::UnlitTransparent);
        material_->name = "StageText";
        material_->setCull(CullMode::None);
    }
    text::Font& font = ui().fonts().bold();
    text::LayoutOptions o;
    o.wrap = false;
    o.hAlign = text::HAlign::Center;
    // Characters the font lacks drop out of the layout; the rest still shows.
    int size = pixelSize;
    text::TextLayout layout = text::layoutText(text, font, size, o);
    // The quad is at most maxWidth wide whatever the bake: a text too long for one texture is
    // baked smaller rather than allocated beyond what a texture may hold.
    const double widest = kMaxTextureSide - 64;
    if (layout.width > widest) {
        // Width grows about in step with size: a layout twice as wide as allowed at 96 is laid out
        // again at 48. Glyph rounding may still leave it slightly over, which the side check
        // further down catches.
        size = static_cast<int>(std::floor(size * widest / layout.width));
        if (size < 8) {
            log::error("StageText: a text of ", text.size(), " bytes is too long to show");
            r->setEnabled(false);
            return;
        }
        layout = text::layoutText(text, font, size, o);
    }
    const int ring = std::max(2, size / 14);
    // Two pixels beyond the ring keep the outline off the texture's border, where clamped linear
    // sampling would smear it.
    const int pad = ring + 2;
    const int w = static_cast<int>(std::ceil(layout.width)) + 2 * pad;
    const int h = static_cast<int>(std::ceil(layout.height)) + 2 * pad;
    // With nothing to draw, the renderer is switched off, so a previous text does not stay on
    // show; the last line of this method switches it on again.
    if (layout.quads.empty() || w <= 2 * pad || h <= 2 * pad || w > kMaxTextureSide || h > kMaxTextureSide) {
        r->setEnabled(false);
        return;
    }
    Image img(w, h, PixelFormat::RGBA32);
    auto c32 = [](Color c) {
        auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); };
        return Color32{b(c.r), b(c.g), b(c.b), b(c.a)};
    };
    const int ox = pad - static_cast<int>(layout.x), oy = pad - static_cast<int>(layout.y);
    // The outline is the text stamped 16 times around a circle, 22.5 degrees apart. With a ring of
    // 6, step 2 (45 degrees) shifts it by 4 pixels both ways. The fill goes on last, since a stamp
    // drawn after it would cover the letters.
    for (int a = 0; a < 16; ++a) {
        const float t = static_cast<float>(a) * kPi / 8;
        text::drawTextLayout(img, layout, font.atlas(), c32(outline),
                             ox + static_cast<int>(std::lround(std::cos(t) * ring)),
                             oy + static_cast<int>(std::lround(std::sin(t) * ring)));
    }
    text::drawTextLayout(img, layout, font.atlas(), c32(color), ox, oy);
    texture_ = Texture::gpuOnly(img, {TextureFilter::Linear, TextureWrap::Clamp, true});
    material_->setMainTexture(texture_);
    float qw = height * static_cast<float>(w) / static_cast<float>(h), qh = height;
    // Both sides shrink together to keep the letters' proportions: 1600 by 100 pixels at height
    // 0.4 would be 6.4 wide, so with maxWidth 2.6 the quad becomes 2.6 by 0.1625.
    if (qw > maxWidth) {
        qh *= maxWidth / qw;
        qw = maxWidth;
    }
    auto mesh = std::make_shared<Mesh>(shapes::quad({qw, qh}));
    mesh->name = "StageText";
    r->mesh = mesh;
    r->setSharedMaterial(material_);
    r->setEnabled(true);
}

// ---- TextInitializer, AnimateText ----

void TextInitializer::start() {
    // A stored text longer than anyone could type (a damaged or hand-edited store) is cut
    // where the text screen would have stopped it.
    const std::string stored = std::string(text::truncateUtf16(
        prefs().getString(keys::kTextToSet, ""), static_cast<std::size_t>(kTextCharacterLimit)));
    // With nothing stored, the text StageText baked at awake stays on show.
    if (stored.empty()) return;
    auto* t = gameObject().getComponent<StageText>();
    if (!t) {
        log::error("TextInitializer: no 3D text on '", gameObject().name(), "'");
        return;
    }
    t->setText(replaceAccents(stored));
}

void AnimateText::LoadNextPart(std::string str) {
    if (auto* l = gameObject().getComponent<Label>())
        l->text = std::move(str);
    else
        log::warn("AnimateText: no label on '", gameObject().name(), "'");
}

// Both bodies are set from one flag, so whichever was active in the scene, the stored one shows
// and the other is hidden.
void TextDancer::awake() {
    const bool isBoy = appearance::slotIsBoy(1);
    if (GameObject* g = boy.get()) g->setActive(isBoy);
    if (GameObject* g = girl.get()) g->setActive(!isBoy);
    applyFaceMaterialToTagged("Prota1", 1);
}

// Reading the box each frame needs no listener and also picks up text set by code, such as the
// ready-made message.
void Bubble::update() {
    InputField* f = field.get();
    Label* l = label.get();
    if (!f || !l) return;
    l->text = f->text().empty() ? empty : upperInvariant(f->text());
}

} // namespace bailo
