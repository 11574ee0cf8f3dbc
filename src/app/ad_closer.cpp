/*
 * Looks for a full-screen ad among a fixed table of layers and gets it closed with a scripted tap
 * or the back key. Each frame beginFrame asks findOpenAd afresh and compares the answer with the
 * layer name it remembers; that difference is how it notices an ad opening, changing or closing.
 */
#include "app/ad_closer.h"

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/widgets.h"

namespace bailo {

namespace {

struct AdLayer {
    const char* layer;
    const char* control;
    const char* blocker; // while this is shown over the control, the control does nothing
};

// The networks' cards (app open, interstitial, rewarded, consent) and the house formats.
constexpr AdLayer kLayers[] = {
    {"AdCard", "AdCloseButton", nullptr},
    {"CapaInter", "BotonCerrarInter", nullptr},
    {"CapaIncentivado", "BotonCerrarIncentivado", "Contador"},
};

// A control without a Selectable counts as usable as soon as it is active.
bool usable(GameObject* control) {
    if (!control || !control->activeInHierarchy()) return false;
    auto* s = control->getComponent<Selectable>();
    return !s || s->isInteractable();
}

} // namespace

OpenAd findOpenAd() {
    // Table order decides when several layers are active: the first one wins.
    for (const AdLayer& a : kLayers) {
        GameObject* layer = findObject(a.layer);
        if (!layer || !layer->activeInHierarchy()) continue;
        OpenAd open{a.layer, {}};
        // The path is tried first, so that a control of the same name under another parent is not
        // preferred.
        GameObject* control = findObject(std::string(a.layer) + "/" + a.control);
        if (!control) control = findObject(a.control);
        GameObject* blocker = a.blocker ? findObject(a.blocker) : nullptr;
        // A layer whose control is blocked is still reported as open, with control empty;
        // beginFrame then waits instead of taking the ad for closed.
        if (usable(control) && !(blocker && blocker->activeInHierarchy())) open.control = a.control;
        return open;
    }
    return {};
}

void AdCloser::beginFrame() {
    const OpenAd ad = findOpenAd();
    const double now = engine().time().time;
    const auto frame = static_cast<int>(engine().time().frameCount);
    if (!ad.open()) {
        // seen_ is non-empty only on the first frame after an ad goes, so each closing is counted
        // once.
        if (!seen_.empty()) {
            log::info("Make: the full-screen ad '", seen_, "' is closed");
            ++closed_;
        }
        seen_.clear();
        return;
    }
    if (ad.layer != seen_) {
        seen_ = ad.layer;
        openSince_ = now;
        log::info("Make: a full-screen ad is open ('", ad.layer, "'); closing it");
    }
    // A tap under way (ours or the script's) lands first; a few frames let the ad react.
    if (input().scriptPlaying() || frame - tappedAtFrame_ < 6) return;
    if (!ad.control.empty()) {
        GameObject* control = findObject(ad.control);
        auto* rt = control ? control->getComponent<RectTransform>() : nullptr;
        if (!rt) return;
        // The tap goes to a computed screen position, so the layout is brought up to date first.
        ui().layoutAll();
        input().play(GestureScript::tap(rt->screenCenter()));
        // After a tap at frame 100, nothing more is done until frame 106.
        tappedAtFrame_ = frame;
        return;
    }
    if (now - openSince_ >= kBackKeyAfterSeconds) {
        log::info("Make: the ad '", ad.layer, "' offers no close control; pressing the back key");
        inject().key(Key::Escape);
        tappedAtFrame_ = frame;
        // Restarting the wait spaces the key presses: an ad first seen at 10 s gets the key at 45
        // s and, if still open without a control, again at about 80 s.
        openSince_ = now;
    }
}

} // namespace bailo
