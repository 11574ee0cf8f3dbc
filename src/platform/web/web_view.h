// The web view stand-in: a page shown over the app, inside margins, with a page-to-app
// message channel. A phone build plugs in the platform's native web view (an overlay above
// the engine's surface) behind these same calls.
//
// What it really does: LoadURL fetches the address (http, https or file) through the HTTP
// client, reports "loaded" or an error through the callbacks, and shows the page as an
// overlay layer of its own (a canvas above the app's screens and the stand-in banners) with
// the page's title and its text as plain lines, inside the margins in screen pixels. There
// is no script engine: EvaluateJS answers the one script the app sends, the user-agent probe
// `NAME.call('PREFIX' + navigator.userAgent)`, through the message callback, and logs any
// other script as not run. Layers that must be drawn over the page (close buttons) use a
// higher sorting order than kWebViewSortingOrder.
//
// Threads: main thread only. Callbacks run on the main thread in a later frame.
#pragma once

#include <functional>
#include <string>

#include "platform/core/game_object.h"
#include "platform/net/http_client.h"

namespace bailo::web {

inline constexpr int kWebViewSortingOrder = 1800;

// The user agent the web view sends and reports to pages.
[[nodiscard]] std::string defaultUserAgent();
// Trusts this CA for the pages of every web view started afterwards (local test servers).
void setExtraCaFile(const std::string& path);

class WebViewObject : public Component {
    BAILO_COMPONENT(WebViewObject)
public:
    using Callback = std::function<void(const std::string&)>;
    enum class State { Idle, Loading, Loaded, Failed };

    // cb: messages from the page; err: load errors; ld: the page has loaded (with its address).
    void Init(Callback cb, Callback err, Callback ld, bool transparent = false, bool zoom = true,
              const std::string& ua = "");
    // Screen pixels from each edge of the screen.
    void SetMargins(int left, int top, int right, int bottom);
    void SetVisibility(bool visible);
    [[nodiscard]] bool GetVisibility() const noexcept { return visible_; }
    void LoadURL(const std::string& url);
    void EvaluateJS(const std::string& js);
    // What the view shows while a page loads and when it cannot be loaded: the app's own
    // words, in its language. A failed page never shows its address, which may carry ids.
    struct StatusTexts {
        std::string loading = "Loading…";
        std::string offlineTitle = "Web page not available";
        std::string offlineText = "This page could not be loaded. Check the connection and try again.";
    };
    void SetStatusTexts(StatusTexts texts) { status_ = std::move(texts); }
    [[nodiscard]] const StatusTexts& statusTexts() const noexcept { return status_; }

    [[nodiscard]] State state() const noexcept { return state_; }
    [[nodiscard]] const std::string& url() const noexcept { return url_; }
    [[nodiscard]] const std::string& title() const noexcept { return title_; }
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    [[nodiscard]] const std::string& userAgent() const noexcept { return ua_; }
    struct Margins {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    [[nodiscard]] Margins margins() const noexcept { return margins_; }
    // The overlay that draws the page (for tests and screenshots); empty before Init.
    [[nodiscard]] GameObject* pageObject() const { return page_.get(); }
    // Visible and its object active in the hierarchy: the page is on screen.
    [[nodiscard]] bool pageShown() const;
    // Shows or hides the overlay to match; its own component calls it every frame.
    void applyVisibility();

    void lateUpdate() override;
    void onDestroy() override;

private:
    void buildPage();
    void render();
    void finishLoad(std::uint64_t serial, const net::HttpResponse& r);

    Callback onMessage_, onError_, onLoaded_;
    std::string ua_;
    bool transparent_ = false;
    bool visible_ = false;
    Margins margins_;
    State state_ = State::Idle;
    std::string url_, title_, text_;
    StatusTexts status_;
    std::uint64_t serial_ = 0; // the load in flight; older answers are dropped
    net::CancelToken cancel_;
    Ref<GameObject> page_;
};

} // namespace bailo::web
