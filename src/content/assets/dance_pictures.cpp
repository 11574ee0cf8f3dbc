#include "content/assets/dance_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "content/assets/choreography.h"
#include "platform/core/engine.h"
#include "platform/core/job_worker.h"
#include "platform/core/log.h"
#include "platform/render/scene_renderer.h"
#include "platform/ui/text/font.h"
#include "platform/ui/text/text_render.h"
#include "platform/ui/ui_system.h"
#include "ui/language.h"

namespace bailo::content::pictures {

namespace {

using Draw = std::function<Image(text::FontLibrary&)>;

// Draws pictures on its own thread, with fonts of its own: FreeType faces and glyph atlases
// belong to one thread. Results go to the cache through the main-thread queue.
class PictureWorker {
public:
    struct Job {
        std::string key;
        Draw draw;
        bool mipmaps = false;
    };
    explicit PictureWorker(MainQueueHandle main)
        : main_(std::move(main)), worker_([this](Job& j) { run(j); }) {}
    void push(Job job) { worker_.push(std::move(job)); }

private:
    void run(Job& job);
    MainQueueHandle main_;
    std::unique_ptr<text::FontLibrary> fonts_; // worker thread only
    JobWorker<Job> worker_;                    // last: its thread starts once the rest exists
};

struct DancePictureCache {
    std::map<std::string, std::shared_ptr<Sprite>> sprites;
    std::unique_ptr<PictureWorker> worker; // last: gone (and joined) before the map
};

// Mipmaps only where a picture is drawn much smaller than it is: the page pictures (240 px
// shown at 146 design units, a third of that on a 540-wide screen). Posters and the arrow
// are shown near their own size, where plain linear filtering looks the same; without the
// mip chain they take a quarter less memory and go up without the GPU's mipmap pass.
std::shared_ptr<Sprite> makeSprite(const std::string& key, const Image& img, bool mipmaps) {
    return Sprite::whole(Texture::gpuOnly(img, {TextureFilter::Linear, TextureWrap::Clamp, mipmaps}), key);
}

void PictureWorker::run(Job& job) {
    try {
        if (!fonts_) fonts_ = std::make_unique<text::FontLibrary>();
        auto img = std::make_shared<Image>(job.draw(*fonts_));
        main_.post([key = std::move(job.key), img, mipmaps = job.mipmaps] {
            // Made into its texture now and uploaded a few a frame behind the screens before
            // the selector, whose first frame then only draws.
            auto& sprites = engine().state<DancePictureCache>().sprites;
            if (sprites.contains(key)) return; // asked for first and drawn on the spot
            auto sprite = makeSprite(key, *img, mipmaps);
            sprites.emplace(key, sprite);
            if (sprite) renderSystem().prepareSoon(sprite->texture);
        });
    } catch (const std::exception& e) {
        // The picture is then drawn on the main thread when a scene asks for it.
        log::warn("Drawing the picture ", job.key, " in the background failed: ", e.what());
    }
}

Color32 c32(Color c, float alpha = 1) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a * alpha)};
}

// Straight-alpha "over" of one pixel.
void blend(Image& img, int x, int y, Color32 c) {
    const Color32 d = img.pixel(x, y);
    const float a = static_cast<float>(c.a) / 255.f, da = static_cast<float>(d.a) / 255.f;
    const float oa = a + da * (1 - a);
    if (oa <= 0) return;
    auto mix = [&](std::uint8_t s, std::uint8_t t) {
        return static_cast<std::uint8_t>(
            std::lround((static_cast<float>(s) * a + static_cast<float>(t) * da * (1 - a)) / oa));
    };
    img.setPixel(
        x, y,
        {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), static_cast<std::uint8_t>(std::lround(oa * 255))});
}

// A filled rounded rectangle, edges smoothed over 4 x 4 samples.
void roundRect(Image& img, float x0, float y0, float x1, float y1, float r, Color32 c) {
    for (int y = static_cast<int>(y0); y < static_cast<int>(std::ceil(y1)); ++y)
        for (int x = static_cast<int>(x0); x < static_cast<int>(std::ceil(x1)); ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4;
                    const float qx = std::clamp(px, x0 + r, x1 - r), qy = std::clamp(py, y0 + r, y1 - r);
                    hits += std::hypot(px - qx, py - qy) <= r && px >= x0 && px <= x1 && py >= y0 && py <= y1
                                ? 1
                                : 0;
                }
            if (hits) blend(img, x, y, {c.r, c.g, c.b, static_cast<std::uint8_t>(c.a * hits / 16)});
        }
}

// Centred lettering inside the box (x, y, w, h), shrunk to fit.
void letters(text::FontLibrary& fonts, Image& img, const std::string& text, int px, float x, float y, float w,
             float h, Color32 c, bool bold = true) {
    text::Font& font = bold ? fonts.bold() : fonts.regular();
    text::LayoutOptions o;
    o.boxWidth = w;
    o.boxHeight = h;
    o.hAlign = text::HAlign::Center;
    o.vAlign = text::VAlign::Middle;
    o.wrap = false;
    o.bestFit = true;
    o.minPixelSize = 8;
    o.maxPixelSize = px;
    const text::TextLayout layout = text::layoutText(text, font, px, o);
    text::drawTextLayout(img, layout, font.atlas(), c, static_cast<int>(x), static_cast<int>(y));
}

// Made once per run: from the background drawing when it is back, else drawn now.
std::shared_ptr<Sprite> cached(const std::string& key, const Draw& draw, bool mipmaps) {
    auto& c = engine().state<DancePictureCache>().sprites;
    if (auto it = c.find(key); it != c.end()) return it->second;
    auto s = makeSprite(key, draw(ui().fonts()), mipmaps);
    c[key] = s;
    return s;
}

std::string pageKey(int dance, bool on, bool spanish) {
    return "page" + std::to_string(dance) + (on ? "on" : "off") + (spanish ? "es" : "en");
}
std::string posterKey(int dance, bool spanish) {
    return "poster" + std::to_string(dance) + (spanish ? "es" : "en");
}
std::string arrowKey(bool on) { return on ? "nextOn" : "nextOff"; }

Draw pageDrawing(int dance, bool on, bool spanish) {
    return [=](text::FontLibrary& fonts) {
        const dance::DanceLook& l = dance::look(dance);
        Image img(240, 240, PixelFormat::RGBA32);
        const std::string number = std::to_string(dance);
        if (on) {
            roundRect(img, 6, 6, 234, 234, 44, c32(Color::rgb(255, 196, 61)));
            roundRect(img, 16, 16, 224, 224, 36, c32(l.backdropTop));
            letters(fonts, img, number, 120, 16, 22, 208, 130, {255, 255, 255, 255});
            letters(fonts, img, spanish ? "BAILE" : "DANCE", 44, 16, 150, 208, 64, {255, 255, 255, 255});
        } else {
            roundRect(img, 50, 50, 190, 190, 70, c32(Color::rgb(66, 44, 110), 0.95f));
            letters(fonts, img, number, 84, 50, 58, 140, 124, {200, 190, 230, 255});
        }
        return img;
    };
}

Draw posterDrawing(int dance, bool spanish) {
    return [=](text::FontLibrary& fonts) {
        const dance::DanceLook& l = dance::look(dance);
        constexpr int w = 330, h = 600;
        Image img(w, h, PixelFormat::RGBA32);
        for (int y = 0; y < h; ++y) {
            const float t = static_cast<float>(y) / static_cast<float>(h - 1);
            const Color c{lerp(l.backdropTop.r, l.backdropBottom.r, t),
                          lerp(l.backdropTop.g, l.backdropBottom.g, t),
                          lerp(l.backdropTop.b, l.backdropBottom.b, t), 1};
            for (int x = 0; x < w; ++x) img.setPixel(x, y, c32(c));
        }
        // Light panels, as on the stage.
        for (int i = 0; i < 4; ++i)
            roundRect(img, 30.f + 80.f * static_cast<float>(i), 150, 52.f + 80.f * static_cast<float>(i), 470,
                      10, c32(i % 2 ? l.panelB : l.panelA, 0.55f));
        roundRect(img, 0, 470, w, h, 0, c32(l.floor));
        const std::string name = spanish ? l.nameEs : l.nameEn;
        letters(fonts, img, name, 64, 12, 40, w - 24, 90, {30, 10, 50, 200});
        letters(fonts, img, name, 64, 10, 36, w - 24, 90, c32(l.letters));
        letters(fonts, img, std::to_string(dance), 150, 10, 250, w - 20, 200, {255, 255, 255, 230});
        return img;
    };
}

Draw arrowDrawing(bool on) {
    return [=](text::FontLibrary& fonts) {
        Image img(320, 128, PixelFormat::RGBA32);
        roundRect(img, 4, 4, 316, 124, 60, on ? Color32{255, 79, 139, 255} : Color32{120, 110, 140, 200});
        letters(fonts, img, "→", 84, 4, 10, 312, 108,
                on ? Color32{255, 255, 255, 255} : Color32{200, 195, 215, 255});
        return img;
    };
}

} // namespace

std::shared_ptr<Sprite> dancePage(int dance, bool on, bool spanish) {
    return cached(pageKey(dance, on, spanish), pageDrawing(dance, on, spanish), true);
}

std::shared_ptr<Sprite> dancePoster(int dance, bool spanish) {
    return cached(posterKey(dance, spanish), posterDrawing(dance, spanish), false);
}

std::shared_ptr<Sprite> nextArrow(bool on) { return cached(arrowKey(on), arrowDrawing(on), false); }

void drawDancePicturesInBackground() {
    DancePictureCache& cache = engine().state<DancePictureCache>();
    if (cache.worker) return;
    try {
        cache.worker = std::make_unique<PictureWorker>(engine().mainQueueHandle());
    } catch (const std::exception& e) {
        log::warn("No thread for drawing pictures (", e.what(), "): they are drawn when first shown");
        return;
    }
    // In the order the road shows them: the selector's pages and posters in the device's
    // language, the text screen's arrow, then the other language's (the language can change
    // while the app runs, but seldom does), so that what the selector shows first is ready in
    // half the time.
    const bool spanishFirst = deviceIsSpanish();
    for (bool spanish : {spanishFirst, !spanishFirst}) {
        for (int n = 1; n <= dance::kDances; ++n) {
            cache.worker->push({pageKey(n, true, spanish), pageDrawing(n, true, spanish), true});
            cache.worker->push({pageKey(n, false, spanish), pageDrawing(n, false, spanish), true});
        }
        for (int n = 1; n <= dance::kDances; ++n)
            cache.worker->push({posterKey(n, spanish), posterDrawing(n, spanish), false});
        if (spanish == spanishFirst)
            for (bool on : {true, false}) cache.worker->push({arrowKey(on), arrowDrawing(on), false});
    }
}

} // namespace bailo::content::pictures
