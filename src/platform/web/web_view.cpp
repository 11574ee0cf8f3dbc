#include "platform/web/web_view.h"
#include "platform/core/strings.h"

#include "platform/device/services.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui_system.h"
#include "platform/web/html_text.h"

namespace bailo::web {

namespace {

// Kept in the engine's state and shared by the web views. The certificate path is stored apart
// from the client because it may be set before the client exists.
struct WebState {
    std::unique_ptr<net::HttpClient> client;
    std::string caFile;
};

// Creates the client on first use and applies a certificate path stored earlier. Later path
// changes reach it through setExtraCaFile.
net::HttpClient& client() {
    auto& s = engine().state<WebState>();
    if (!s.client) {
        s.client = std::make_unique<net::HttpClient>(engine().mainQueueHandle());
        s.client->setUserAgent(defaultUserAgent());
        if (!s.caFile.empty()) s.client->setExtraCaFile(s.caFile);
    }
    return *s.client;
}

using strings::startsWith;

// With a zero sizeDelta the anchors alone set the rectangle, as fractions of the parent.
RectTransform* box(GameObject* parent, const std::string& name, Vec2 aMin, Vec2 aMax) {
    auto* rt = parent->createChild(name)->addComponent<RectTransform>();
    rt->anchorMin = aMin;
    rt->anchorMax = aMax;
    rt->sizeDelta = {0, 0};
    return rt;
}

// The font size may range from a quarter of `size`, but no less than 8, up to `size`: 72 gives 18
// to 72, while 26 gives 8 to 26 because 26 / 4 is 6.
Label* label(GameObject* parent, const std::string& name, Vec2 aMin, Vec2 aMax, int size, bool bold,
             TextAnchor align) {
    auto* l = box(parent, name, aMin, aMax)->gameObject().addComponent<Label>();
    l->fontSize = size;
    l->font = bold ? "bold" : "regular";
    l->color = Color::rgb(30, 30, 30);
    l->alignment = align;
    l->bestFit = true;
    l->minSize = std::max(8, size / 4);
    l->maxSize = size;
    return l;
}

} // namespace

// Lives on the overlay: follows the web view's visibility (also while the web view's own
// object is inactive and runs nothing) and removes the overlay once the web view is gone.
// The overlay is hidden through a canvas group, never deactivated, so that no destroy or
// disable hook of the web view has to change another object.
class WebPageLink : public Component {
    BAILO_COMPONENT(WebPageLink)
public:
    // Becomes empty once the web view is gone, which is the signal to remove the overlay.
    Ref<WebViewObject> owner;
    void lateUpdate() override {
        if (WebViewObject* w = owner.get())
            w->applyVisibility();
        else
            destroy(&gameObject());
    }
};

std::string defaultUserAgent() {
    return "Mozilla/5.0 (Linux; Android 13; Bailoteo desktop) BailoteoWebView/1.0 (stand-in)";
}

// Works before or after the first request: the path is stored for a client still to be created and
// also handed to one that exists.
void setExtraCaFile(const std::string& path) {
    auto& s = engine().state<WebState>();
    s.caFile = path;
    if (s.client) s.client->setExtraCaFile(path);
}

void WebViewObject::Init(Callback cb, Callback err, Callback ld, bool transparent, bool /*zoom*/,
                         const std::string& ua) {
    onMessage_ = std::move(cb);
    onError_ = std::move(err);
    onLoaded_ = std::move(ld);
    transparent_ = transparent;
    ua_ = ua.empty() ? defaultUserAgent() : ua;
    // A repeated Init replaces the callbacks and the user agent but keeps the existing overlay,
    // whose background was chosen when it was built.
    if (!page_) buildPage();
    render();
}

// Builds a root with the canvas, the group and the link, under it "WebPage", and under that the
// three labels. render finds these objects by name, so the names must match there. The root goes
// into the persistent scene, so its removal depends on WebPageLink.
void WebViewObject::buildPage() {
    page_ = engine().instantiate([&]() -> GameObject* {
        GameObject* root = engine().scenes().persistentScene().create("WebView:" + gameObject().name());
        auto* c = root->addComponent<Canvas>();
        c->referenceResolution = {1080, 1920};
        c->sortingOrder = kWebViewSortingOrder;
        RectTransform* pageRect = box(root, "WebPage", {0, 0}, {1, 1});
        auto* bg = pageRect->gameObject().addComponent<UiImage>();
        // A native view takes the touches over it whether or not its page is transparent.
        bg->color = transparent_ ? Color{1, 1, 1, 0.01f} : Color::rgb(255, 255, 255);
        GameObject* p = &pageRect->gameObject();
        label(p, "WebTitle", {0.04f, 0.80f}, {0.96f, 0.97f}, 72, true, TextAnchor::MiddleCenter);
        Label* body = label(p, "WebText", {0.05f, 0.10f}, {0.95f, 0.78f}, 44, false, TextAnchor::UpperLeft);
        // Body text keeps its fixed size however long the page is; the title and address may
        // shrink to fit.
        body->bestFit = false;
        label(p, "WebAddress", {0.02f, 0.005f}, {0.98f, 0.08f}, 26, false, TextAnchor::LowerLeft)->color =
            Color::rgb(120, 120, 120);
        root->addComponent<CanvasGroup>();
        // The owner must be set while the overlay is being built, since the link destroys the
        // overlay when it finds no owner.
        root->addComponent<WebPageLink>()->owner = this;
        return root;
    });
}

void WebViewObject::render() {
    GameObject* root = page_.get();
    if (!root) return;
    GameObject* p = root->find("WebPage");
    if (!p) return;
    auto* rt = p->getComponent<RectTransform>();
    float w = static_cast<float>(std::max(1, ui().screenWidth())),
          h = static_cast<float>(std::max(1, ui().screenHeight()));
    // Margins are pixels from the screen's edges; anchors keep them exact at any canvas scale.
    float l = std::clamp(static_cast<float>(margins_.left) / w, 0.0f, 1.0f);
    float r = std::clamp(1.0f - static_cast<float>(margins_.right) / w, l, 1.0f);
    float b = std::clamp(static_cast<float>(margins_.bottom) / h, 0.0f, 1.0f);
    float t = std::clamp(1.0f - static_cast<float>(margins_.top) / h, b, 1.0f);
    rt->anchorMin = {l, b};
    rt->anchorMax = {r, t};
    rt->sizeDelta = {0, 0};
    rt->anchoredPosition = {0, 0};
    // A strip (a banner) has no room for paragraphs: its title fills it, over the address.
    const bool strip = t - b <= 0.15f;
    auto place = [](GameObject* g, Vec2 aMin, Vec2 aMax) {
        if (auto* box = g->getComponent<RectTransform>()) {
            box->anchorMin = aMin;
            box->anchorMax = aMax;
        }
    };
    if (auto* g = p->find("WebTitle")) {
        g->getComponent<Label>()->text = title_;
        place(g, strip ? Vec2{0.02f, 0.35f} : Vec2{0.04f, 0.80f},
              strip ? Vec2{0.98f, 0.98f} : Vec2{0.96f, 0.97f});
    }
    if (auto* g = p->find("WebText")) {
        g->getComponent<Label>()->text = state_ == State::Loading ? status_.loading : text_;
        if (g->activeSelf() == strip) g->setActive(!strip);
    }
    if (auto* g = p->find("WebAddress")) {
        // Where the page comes from, without its query: tracking parameters carry the device id.
        g->getComponent<Label>()->text =
            state_ == State::Failed ? std::string() : url_.substr(0, url_.find_first_of("?#"));
        place(g, strip ? Vec2{0.02f, 0.02f} : Vec2{0.02f, 0.005f},
              strip ? Vec2{0.98f, 0.33f} : Vec2{0.98f, 0.08f});
    }
}

void WebViewObject::SetMargins(int left, int top, int right, int bottom) {
    // Negative margins count as zero. The values are stored, so margins set before Init take
    // effect when it renders.
    margins_ = {std::max(0, left), std::max(0, top), std::max(0, right), std::max(0, bottom)};
    render();
}

void WebViewObject::SetVisibility(bool visible) {
    visible_ = visible;
    applyVisibility();
}

// The view's own flag is not enough: the page also hides while the view's object or a parent is
// inactive.
bool WebViewObject::pageShown() const {
    return visible_ && !isDestroyed() && gameObject().activeInHierarchy() && !gameObject().isDestroyed();
}

// Hides the page through alpha and also stops it taking touches, since a transparent page would
// otherwise still block what lies under it. The overlay stays active, so WebPageLink keeps running
// and can show it again.
void WebViewObject::applyVisibility() {
    GameObject* root = page_.get();
    auto* group = root ? root->getComponent<CanvasGroup>() : nullptr;
    if (!group) return;
    bool on = pageShown();
    group->alpha = on ? 1.0f : 0.0f;
    group->blocksRaycasts = on;
    group->interactable = on;
}

// Stops a running load; the overlay is left to WebPageLink, which notices the missing owner.
void WebViewObject::onDestroy() { cancel_.cancel(); }

void WebViewObject::lateUpdate() {
    render();
    applyVisibility();
}

void WebViewObject::LoadURL(const std::string& url) {
    cancel_.cancel();
    // The new load needs a fresh token, as the old one has just been cancelled. The serial covers
    // answers that were already on their way when the cancel came.
    cancel_ = net::CancelToken();
    std::uint64_t serial = ++serial_;
    url_ = url;
    title_.clear();
    text_.clear();
    state_ = State::Loading;
    render();
    // The callbacks hold this reference instead of `this`, because the view may be destroyed
    // before they run.
    Ref<WebViewObject> self(this);
    // A page may only come from the web or from the app's own folders (a campaign's address
    // pointing at file:///etc/... shows nothing).
    std::string refusal = addressRefusal(url);
    if (refusal.empty() && !startsWith(url, "http://") && !startsWith(url, "https://") &&
        !startsWith(url, "file://"))
        refusal = "not a page address";
    if (!refusal.empty()) {
        log::warn("WebView: address refused (", refusal, "): ", log::withoutIds(url.substr(0, 200)));
        net::HttpResponse r;
        r.error = "unsupported address: " + url;
        // Posted instead of called directly, so a refused address reports its error later, like a
        // failed request, and not from inside LoadURL.
        engine().mainQueue().post([self, serial, r] {
            if (WebViewObject* w = self.get()) w->finishLoad(serial, r);
        });
        return;
    }
    net::RequestOptions o;
    o.cancel = cancel_;
    o.maxBytes = 2u * 1024u * 1024u; // a page, not a download
    o.timeout = std::chrono::seconds(20);
    // A packaged page's address may carry tracking parameters; the file itself has none.
    std::string fetch = url;
    if (startsWith(url, "file://")) fetch = url.substr(0, url.find_first_of("?#"));
    client().get(fetch, o, [self, serial](net::HttpResponse r) {
        if (WebViewObject* w = self.get()) w->finishLoad(serial, r);
    });
}

void WebViewObject::finishLoad(std::uint64_t serial, const net::HttpResponse& r) {
    if (serial != serial_ || r.cancelled) return;
    if (!r.ok) {
        state_ = State::Failed;
        std::string why = !r.error.empty() ? r.error : "HTTP status " + std::to_string(r.status);
        // The reason goes to the error callback (and so to the log), not onto the screen.
        title_ = status_.offlineTitle;
        text_ = status_.offlineText;
        render();
        if (onError_) onError_(why);
        return;
    }
    PlainPage page = htmlToPlain(r.body);
    title_ = page.title;
    text_ = page.text;
    state_ = State::Loaded;
    render();
    if (onLoaded_) onLoaded_(url_);
}

namespace {

// `NAME.call('PREFIX' + navigator.userAgent)` with an optional ';' and blanks anywhere
// between the tokens: the prefix, or nothing when the script is anything else.
std::optional<std::string> userAgentProbe(std::string_view js) {
    // The position is shared by the lambdas and moves forward only. Example: "cb.call('ua:' +
    // navigator.userAgent);" yields "ua:".
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < js.size() && std::isspace(static_cast<unsigned char>(js[i]))) ++i;
    };
    // Skips blanks before comparing, so the callers need not. `i` never passes the end, which
    // keeps substr from throwing.
    auto word = [&](std::string_view w) {
        blanks();
        if (js.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    };
    blanks();
    std::size_t start = i;
    while (i < js.size() && (std::isalnum(static_cast<unsigned char>(js[i])) || js[i] == '_' || js[i] == '$'))
        ++i;
    // The name must not be empty or begin with a digit. A dotted name such as "a.b" fails at the
    // next step, which expects ".call".
    if (i == start || std::isdigit(static_cast<unsigned char>(js[start]))) return std::nullopt;
    if (!word(".call") || !word("(")) return std::nullopt;
    blanks();
    if (i >= js.size() || (js[i] != '\'' && js[i] != '"')) return std::nullopt;
    char quote = js[i++];
    std::size_t end = js.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    std::string prefix(js.substr(i, end - i));
    // Rejecting backslashes and the other kind of quote means the prefix can be used as written,
    // with no escapes to decode. In 'a\'b' the search stops at the escaped quote, and the
    // backslash left in the prefix rejects the script.
    if (prefix.find_first_of("'\"\\") != std::string::npos) return std::nullopt;
    i = end + 1;
    if (!word("+") || !word("navigator.userAgent") || !word(")")) return std::nullopt;
    blanks();
    if (i < js.size() && js[i] == ';') ++i;
    blanks();
    // The whole script must be used up; a second statement makes it something else.
    if (i != js.size()) return std::nullopt;
    return prefix;
}

} // namespace

// Scripts of 256 bytes or more are not examined, just logged in shortened form.
void WebViewObject::EvaluateJS(const std::string& js) {
    // The only script the app sends: reply with the user agent on the message channel.
    if (std::optional<std::string> prefix = js.size() < 256 ? userAgentProbe(js) : std::nullopt) {
        std::string message = *prefix + ua_;
        Ref<WebViewObject> self(this);
        // The reply is built now but delivered through the queue, so the view and its callback are
        // checked again when it runs.
        engine().mainQueue().post([self, message] {
            WebViewObject* w = self.get();
            if (w && w->onMessage_) w->onMessage_(message);
        });
        return;
    }
    log::info("WebView: script not run (the stand-in has no script engine): ", js.substr(0, 120));
}

} // namespace bailo::web
